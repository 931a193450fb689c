// SPDX-License-Identifier: Apache-2.0
// The page's child window and the routing of its controls' messages.
#include "winui/page.h"

#include "winui/controls.h"
#include "winui/window_class.h"

namespace quorvane::winui {

namespace {

constexpr wchar_t kPageClass[] = L"QuorvanePage";

} // namespace

// Destroying the page's window also takes its child controls with it.
Page::~Page() {
  if (window_)
    ::DestroyWindow(window_);
}

void Page::create(HWND parent) {
  // Every page uses the same class and pageProcedure, with the system window colour as its
  // background.
  registerWindowClass(kPageClass, &Page::pageProcedure, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
  // The parent's dpi is read before build, so the controls are built and given their font at the
  // right scale.
  dpi_ = windowDpi(parent);
  // WS_EX_CONTROLPARENT: Tab moves through the page's controls as through the window's own.
  window_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, kPageClass, L"",
                              WS_CHILD | WS_CLIPCHILDREN, 0, 0, 0, 0, parent, nullptr,
                              ::GetModuleHandleW(nullptr), this);
  // build runs only after CreateWindowExW has returned, so window() is already the page's handle
  // when the controls are made as its children.
  build();
  applyFont(window_, dpi_);
}

void Page::place(const RECT& area, UINT dpi) {
  // The font is applied again only when the dpi changes, but layout runs on every call because the
  // size may change.
  bool fontChanged = dpi != dpi_;
  dpi_ = dpi;
  ::MoveWindow(window_, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
  if (fontChanged)
    applyFont(window_, dpi_);
  layout(area.right - area.left, area.bottom - area.top);
}

void Page::show(bool visible) {
  ::ShowWindow(window_, visible ? SW_SHOW : SW_HIDE);
}

LRESULT CALLBACK Page::pageProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE arrives before the other creation messages. Storing the `this` passed to
  // CreateWindowExW here lets every later message find the Page. Any message that comes earlier
  // finds no page and goes to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(created->lpCreateParams));
  }
  auto* page = reinterpret_cast<Page*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (page) {
    switch (message) {
    case WM_COMMAND:
      if (page->command(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)))
        return 0;
      break;
    case WM_NOTIFY: {
      LRESULT result = 0;
      // `result` starts at 0 and is returned only when the page handles the notification.
      if (page->notify(*reinterpret_cast<const NMHDR*>(lParam), result))
        return result;
      break;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      // A brush from the page decides the control's colours; otherwise the control gets the page's
      // own background.
      if (HBRUSH brush = page->controlColour(reinterpret_cast<HDC>(wParam),
                                             reinterpret_cast<HWND>(lParam)))
        return reinterpret_cast<LRESULT>(brush);
      // Labels on the page's own background rather than the dialog grey.
      ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      // The system colour brush is shared and must not be deleted by whoever receives it.
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
    default:
      break;
    }
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

} // namespace quorvane::winui
