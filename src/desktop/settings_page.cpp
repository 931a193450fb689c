// SPDX-License-Identifier: Apache-2.0
// The settings page's state and switches.
#include "desktop/settings_page.h"

#include "protect/drive_protect.h"
#include "schedule/integration.h"

namespace quorvane::desktop {

SettingsPageState SettingsPage::state() {
  schedule::IntegrationState integration = schedule::SystemIntegration(p_).currentState();
  SettingsPageState state;
  state.startWithSystem = integration.startWithSystem;
  state.contextMenu = integration.contextMenu;
  state.autorunDisabled = integration.autorunDisabled;
  if (std::optional<threats::ThreatAction> action = threats::threatActionSetting(p_))
    for (std::size_t i = 0; i < kThreatActions.size(); ++i)
      if (kThreatActions[i] == *action)
        state.threatAction = static_cast<int>(i);
  return state;
}

std::error_code SettingsPage::setStartWithSystem(bool on) {
  return schedule::SystemIntegration(p_, folder_).setStartWithSystem(on);
}

std::error_code SettingsPage::setContextMenu(bool on) {
  return schedule::SystemIntegration(p_, folder_).setContextMenu(on);
}

void SettingsPage::setAutorunDisabled(bool on) {
  protect::setDisableAutoRun(p_, on);
}

void SettingsPage::chooseThreatAction(int index) {
  if (index >= 0 && static_cast<std::size_t>(index) < kThreatActions.size())
    threats::storeThreatActionSetting(p_, kThreatActions[static_cast<std::size_t>(index)]);
}

} // namespace quorvane::desktop
