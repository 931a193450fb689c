// SPDX-License-Identifier: Apache-2.0
// The Win32 program's message boxes.
#include "winui/notifiers.h"

#include "winui/controls.h"

namespace quorvane::winui {
namespace {

UINT iconOf(platform::MessageIcon icon) {
  using platform::MessageIcon;
  switch (icon) {
  case MessageIcon::Information:
    return MB_ICONINFORMATION;
  case MessageIcon::Question:
    return MB_ICONQUESTION;
  case MessageIcon::Warning:
    return MB_ICONWARNING;
  case MessageIcon::Critical:
    return MB_ICONERROR;
  case MessageIcon::None:
    break;
  }
  return 0;
}

// Both DialogNotifier calls go through here: `kind` is MB_OK or MB_YESNO, and the return value is
// MessageBoxW's button id, which ask compares with IDYES. An empty style title falls back to the
// program's name.
int showBox(HWND owner, const std::string& text, const platform::MessageStyle& style, UINT kind) {
  std::wstring title = wideText(style.title.empty() ? "Quorvane Antimalware" : style.title);
  // Older messages end their lines with a lone carriage return; a message box wants CR LF.
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    lines += text[i];
    // An LF is added after a CR only when the CR is the last character or is not already followed
    // by LF, so "a\rb" becomes "a\r\nb" while "a\r\nb" stays as it is.
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
      lines += '\n';
  }
  // The owner is used only while it is visible; with no owner, or a hidden one, the box opens
  // without an owner, and MB_SETFOREGROUND brings it to the front.
  return ::MessageBoxW(owner && ::IsWindowVisible(owner) ? owner : nullptr,
                       wideText(lines).c_str(), title.c_str(),
                       kind | iconOf(style.icon) | MB_SETFOREGROUND);
}

} // namespace

void DialogNotifier::messageBox(const std::string& text, const platform::MessageStyle& style) {
  showBox(owner_, text, style, MB_OK);
}

bool DialogNotifier::ask(const std::string& text, const platform::MessageStyle& style) {
  return showBox(owner_, text, style, MB_YESNO) == IDYES;
}

void ForwardingNotifier::messageBox(const std::string& text,
                                    const platform::MessageStyle& style) {
  // Whether the call ran is dropped on purpose: a plain message has no answer to fall back on.
  static_cast<void>(calls_.send([&] { target_.messageBox(text, style); }));
}

bool ForwardingNotifier::ask(const std::string& text, const platform::MessageStyle& style) {
  // Stays false unless the forwarded call runs and stores the target's answer.
  bool answer = false;
  // Not run (the window is closing): no.
  if (!calls_.send([&] { answer = target_.ask(text, style); }))
    return false;
  return answer;
}

} // namespace quorvane::winui
