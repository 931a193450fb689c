// SPDX-License-Identifier: Apache-2.0
// The program's menu in the notification area, whatever draws it: its entries in order, their
// captions, and the icon and entry that say whether auto-protect is on.
#pragma once

#include "platform/platform.h"

#include <string_view>

namespace quorvane::desktop {

/// What an entry of the menu does; Separator is the line between groups.
enum class TrayCommand {
  Open,
  LiveUpdate,
  QuickScan,
  SmartScan,
  ScanAtStartup, ///< a mark: the companion scanner's Run value
  History,
  AutoProtect, ///< its caption says what choosing it does
  About,
  Exit,
  Separator,
};

struct TrayEntry {
  TrayCommand command;
  std::string_view caption; ///< empty for a separator
};
/// The menu's entries in order. Trays that draw menus themselves have no double click: the first
/// entry brings the window back.
inline constexpr TrayEntry kTrayMenu[] = {
    {TrayCommand::Open, "Open Quorvane Antimalware"},
    {TrayCommand::Separator, {}},
    {TrayCommand::LiveUpdate, "Run Live update"},
    {TrayCommand::QuickScan, "Quick Scan Now"},
    {TrayCommand::SmartScan, "Start Smart Scan Now"},
    {TrayCommand::Separator, {}},
    {TrayCommand::ScanAtStartup, "Start Scanning when windows starts"},
    {TrayCommand::Separator, {}},
    {TrayCommand::History, "View Recent History"},
    {TrayCommand::AutoProtect, "Disable Auto Protect"},
    {TrayCommand::Separator, {}},
    {TrayCommand::About, "About Quorvane Anti Malware"},
    {TrayCommand::Exit, "Exit"},
};

/// The icon's tip.
inline constexpr std::string_view kTrayTip = "Quorvane Antimalware";
/// The auto-protect entry's caption: what choosing it does.
std::string_view autoProtectCaption(bool enabled);
/// The icon's name: the shield, greyed while auto-protect is off.
std::string_view trayIconName(bool autoProtectEnabled);

/// Whether the companion scanner starts with the session (the mark of ScanAtStartup).
bool scanAtStartupMarked(platform::Platform& platform);
/// Choosing ScanAtStartup: switches the companion's Run value from the mark the entry had; the
/// new mark.
bool switchScanAtStartup(platform::Platform& platform, bool marked);

} // namespace quorvane::desktop
