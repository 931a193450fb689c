// SPDX-License-Identifier: Apache-2.0
// The program's icon in the notification area (shell32's notify icon): its shield and tip (kept
// in the tray record, app/tray.h), the menu it offers ("file"), and what a click on it does.
#pragma once

#include "app/tray.h"
#include "desktop/tray_menu.h"
#include "platform/platform.h"
#include "platform/tray.h"

#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <memory>

namespace quorvane::winui {

/// The message the notification area sends the window for the icon's mouse and keyboard events.
inline constexpr UINT kTrayCallback = WM_APP + 2;

/// The shield of the program: green while auto-protect is on, grey while it is off, `size`
/// pixels square. Kept for the program's life, one per kind and size.
HICON shieldIcon(bool autoProtectOn, int size);

/// The notification area of the Windows shell, one icon per record.
class ShellTray final : public platform::Tray {
public:
  explicit ShellTray(HWND window) : window_(window) {}
  bool available() override;
  bool notify(platform::TrayCall call, const platform::TrayIconRecord& record) override;
  /// Whether the icon is in the notification area now.
  bool shown() const { return shown_; }
  /// Whether the shell speaks the newer callback (NOTIFYICON_VERSION_4).
  bool newerCallback() const { return newerCallback_; }
  /// The shell (Explorer) started again: the icon shown is added anew.
  void addAgain();

private:
  /// Adds the icon `sent` describes and asks for the newer callback; whether it was added.
  bool add(NOTIFYICONDATAW sent);

  HWND window_;
  NOTIFYICONDATAW data_{};
  bool shown_ = false;
  bool newerCallback_ = false;
};

/// The icon and its menu. It does nothing to the window itself: what the window must do (come
/// back, run a scan, show a page) it asks for through `chosen`.
class TrayIcon {
public:
  /// The icon of `window`, not yet shown.
  TrayIcon(platform::Platform& platform, HWND window);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  bool available() { return shell_.available(); }
  /// Shows the icon with its tip; false when the notification area refused it.
  bool showIcon();
  void hideIcon();
  bool shown() const { return shell_.shown(); }
  /// Shows whether auto-protect is on: the shield on or off, and the menu entry's caption.
  void showAutoProtect(bool enabled);
  /// The window's messages for the icon: its callback and the shell's restart. True when taken.
  bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  /// Pops the menu up at `at` (screen pixels) and carries out the entry chosen.
  void popUpMenu(POINT at);

  /// An entry chosen, or a click on the icon (Open). ScanAtStartup is carried out here.
  std::function<void(desktop::TrayCommand)> chosen;

private:
  platform::Platform& p_;
  HWND window_;
  ShellTray shell_;
  std::unique_ptr<app::TrayArea> area_; ///< shown in `shell_`, and taken out of it first
  bool autoProtectOn_ = true;
  UINT taskbarCreated_ = 0;
};

} // namespace quorvane::winui
