// SPDX-License-Identifier: Apache-2.0
// The desktop program's navigation, whatever draws it: its links in order and their captions.
#pragma once

#include "desktop/texts.h"

namespace quorvane::desktop {

/// Where a link leads. The four pages of records and the main page open only while no scan
/// runs; the schedule and the settings are prepared before they show; the last link hides the
/// window to the notification area.
enum class NavigationTarget { Home, History, Quarantine, About, Schedule, Settings, HideToTray };

/// The record pages' links, which head the pages too.
inline constexpr LanguageText kHistoryTitle{"025", "Recent scan"};
inline constexpr LanguageText kQuarantineTitle{"026", "Quarantine"};

struct NavigationLink {
  NavigationTarget target;
  LanguageText caption;
};
/// The links from the top; the last stands apart at the bottom.
inline constexpr NavigationLink kNavigationLinks[] = {
    {NavigationTarget::Home, {"024", "Main Page"}},
    {NavigationTarget::History, kHistoryTitle},
    {NavigationTarget::Quarantine, kQuarantineTitle},
    {NavigationTarget::About, {"028", "About"}},
    {NavigationTarget::Schedule, {"031", "Schedule Scan"}},
    {NavigationTarget::Settings, {"032", "Settings"}},
    {NavigationTarget::HideToTray, {"029", "Hide to tray"}},
};

} // namespace quorvane::desktop
