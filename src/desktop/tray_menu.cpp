// SPDX-License-Identifier: Apache-2.0
// The program's menu in the notification area.
#include "desktop/tray_menu.h"

#include "app/settings.h"
#include "app/text.h"
#include "schedule/integration.h"

namespace quorvane::desktop {

// The caption names what choosing the entry does, so it is the opposite of the current state:
// enabled gives "Disable Auto Protect".
std::string_view autoProtectCaption(bool enabled) {
  return enabled ? "Disable Auto Protect" : "Enable Auto Protect";
}

std::string_view trayIconName(bool autoProtectEnabled) {
  return autoProtectEnabled ? "quorvane" : "quorvane-off";
}

// The entry is marked only when the setting's leading integer is exactly 1; any other value reads
// as unmarked.
bool scanAtStartupMarked(platform::Platform& platform) {
  return app::leadingInteger(app::SettingsStore(platform).setting("start Quorvane Antimalware")) ==
         1;
}

// Returns the new mark that the system integration reports after switching from `marked`.
bool switchScanAtStartup(platform::Platform& platform, bool marked) {
  return schedule::SystemIntegration(platform).toggleScanAtStartup(marked);
}

} // namespace quorvane::desktop
