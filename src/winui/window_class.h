// SPDX-License-Identifier: Apache-2.0
// The top-level windows of the Win32 view (the main window, the alert, the engine check): their
// classes, registered once, and the procedure that hands each message to the object that owns
// the window.
#pragma once

#include <windows.h>

namespace quorvane::winui {

/// Registers the window class `name` with `procedure` the first time it is asked for; the
/// background brush and icons are the class's.
void registerWindowClass(const wchar_t* name, WNDPROC procedure, HBRUSH background,
                         HCURSOR cursor = nullptr, HICON icon = nullptr,
                         HICON smallIcon = nullptr);

/// The procedure of a window made with its owner (an `Owner*`) as the creation parameter: every
/// message goes to the owner's `handle(message, wParam, lParam)` while the owner holds the
/// window (`window()` not null), to the default procedure before and after.
template <typename Owner>
LRESULT CALLBACK ownedWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE)
    ::SetWindowLongPtrW(
        window, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
  auto* owner = reinterpret_cast<Owner*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!owner || !owner->window())
    return ::DefWindowProcW(window, message, wParam, lParam);
  return owner->handle(message, wParam, lParam);
}

} // namespace quorvane::winui
