// SPDX-License-Identifier: Apache-2.0
// The Win32 program's message boxes: shown on the window's thread, and forwarded there from
// other threads. Their texts often carry names and paths read from outside; a message box shows
// them as they stand.
#pragma once

#include "platform/notifier.h"
#include "winui/window_calls.h"

#include <windows.h>

namespace quorvane::winui {

/// Questions and messages as modal message boxes, owned by the window given (none: the desktop).
class DialogNotifier final : public platform::Notifier {
public:
  using Notifier::ask;
  using Notifier::messageBox;
  void setOwner(HWND owner) { owner_ = owner; }
  void messageBox(const std::string& text, const platform::MessageStyle& style) override;
  bool ask(const std::string& text, const platform::MessageStyle& style) override;
  // The window's own alert shows them.
  void showThreatAlert(const std::string&, const std::string&) override {}

private:
  HWND owner_ = nullptr;
};

/// Forwards every message box and question to another notifier on the window's thread; a caller
/// on another thread waits for the answer. Once the window's calls are closed nothing is shown
/// and every question is answered no. Threat alerts are not forwarded: the window shows those
/// itself from the guard's reports.
class ForwardingNotifier final : public platform::Notifier {
public:
  ForwardingNotifier(platform::Notifier& target, WindowCalls& calls)
      : target_(target), calls_(calls) {}
  using Notifier::ask;
  using Notifier::messageBox;
  void messageBox(const std::string& text, const platform::MessageStyle& style) override;
  bool ask(const std::string& text, const platform::MessageStyle& style) override;
  void showThreatAlert(const std::string&, const std::string&) override {}

private:
  platform::Notifier& target_;
  WindowCalls& calls_;
};

} // namespace quorvane::winui
