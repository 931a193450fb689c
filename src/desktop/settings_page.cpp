// The settings page's state and switches.
#include "desktop/settings_page.h"

#include "app/settings.h"
#include "app/text.h"
#include "protect/drive_protect.h"
#include "schedule/integration.h"

namespace quorvane::desktop {

SettingsPageState SettingsPage::state() {
  schedule::IntegrationState integration = schedule::SystemIntegration(p_).currentState();
  SettingsPageState state;
  state.startWithSystem = integration.startWithSystem;
  state.contextMenu = integration.contextMenu;
  state.autorunDisabled = integration.autorunDisabled;
  long long action = app::leadingInteger(app::SettingsStore(p_).setting("threatfound"));
  if (action >= 1 && action <= static_cast<long long>(kThreatActionOptions.size()))
    state.threatAction = static_cast<int>(action - 1);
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
  app::SettingsStore(p_).setSetting("threatfound", std::to_string(index + 1));
}

} // namespace quorvane::desktop
