// SPDX-License-Identifier: Apache-2.0
// The top-level windows' classes.
#include "winui/window_class.h"

#include <mutex>
#include <set>
#include <string>

namespace quorvane::winui {

// Names are recorded under a mutex, so each class is registered at most once per process. A failed
// RegisterClassExW leaves the name out, so a later call tries again.
void registerWindowClass(const wchar_t* name, WNDPROC procedure, HBRUSH background,
                         HCURSOR cursor, HICON icon, HICON smallIcon) {
  static std::mutex mutex;
  static std::set<std::wstring> registered;
  std::lock_guard lock(mutex);
  if (registered.count(name))
    return;
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = procedure;
  type.hInstance = ::GetModuleHandleW(nullptr);
  // Falls back to the standard arrow cursor when none is given.
  type.hCursor = cursor ? cursor : ::LoadCursorW(nullptr, IDC_ARROW);
  type.hbrBackground = background;
  type.hIcon = icon;
  type.hIconSm = smallIcon;
  type.lpszClassName = name;
  if (::RegisterClassExW(&type) != 0)
    registered.insert(name);
}

} // namespace quorvane::winui
