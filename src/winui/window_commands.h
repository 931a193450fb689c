// SPDX-License-Identifier: Apache-2.0
// The main window's commands: what its menus, its icon in the notification area and other
// programs (a script, a test) ask of it with WM_COMMAND. The window's class and title let them
// find it.
#pragma once

#include <windows.h>

namespace quorvane::winui {

/// The main window's class name and title.
inline constexpr wchar_t kMainWindowClass[] = L"QuorvaneMainWindow";
inline constexpr wchar_t kMainWindowTitle[] = L"Quorvane Antimalware";
/// The alert's class name.
inline constexpr wchar_t kAlertWindowClass[] = L"QuorvaneAlertWindow";

/// WM_COMMAND identifiers (wParam's low word) the main window carries out, from its own menus or
/// posted by another program. Their values are kept: scripts post them.
enum WindowCommand : WORD {
  kShowHomePage = 40001,
  kShowHistoryPage = 40002,
  kShowQuarantinePage = 40003,
  kShowAboutPage = 40004,
  kShowSchedulePage = 40005,
  kShowSettingsPage = 40006,
  kHideToTray = 40007,
  kStartQuickScan = 40008,
  kStartSmartScan = 40009,
  kShowCustomScanPage = 40010,
  kShowResultsPage = 40011,
  kOpenWindow = 40012, ///< back from the notification area
  kRunLiveUpdate = 40013,
  kToggleAutoProtect = 40014,
  kExitProgram = 40015,
  kShowScanPage = 40016,
};

} // namespace quorvane::winui
