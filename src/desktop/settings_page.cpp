// SPDX-License-Identifier: Apache-2.0
// The settings page's state and switches.
#include "desktop/settings_page.h"

#include "app/text.h"
#include "protect/drive_protect.h"
#include "scan/path_exclusions.h"
#include "schedule/integration.h"

namespace quorvane::desktop {

// Fills the settings page from stored values and carries out its switches. Each call opens the
// integration, threat-action or exclusion store anew through the platform, so nothing is cached
// between calls. The exclusion edits turn the store's outcome into an empty string when the
// exclusion is there or gone, or into a message otherwise.
SettingsPageState SettingsPage::state() {
  schedule::IntegrationState integration = schedule::SystemIntegration(p_).currentState();
  SettingsPageState state;
  state.startWithSystem = integration.startWithSystem;
  state.contextMenu = integration.contextMenu;
  state.autorunDisabled = integration.autorunDisabled;
  // threatAction stays -1 when no action is stored or the stored one is not in kThreatActions;
  // Quarantine, for example, gives 1.
  if (std::optional<threats::ThreatAction> action = threats::threatActionSetting(p_))
    for (std::size_t i = 0; i < kThreatActions.size(); ++i)
      if (kThreatActions[i] == *action)
        state.threatAction = static_cast<int>(i);
  // Exclusions that cannot be read show as an empty list.
  state.exclusions = scan::storedExclusions(p_).value_or(std::vector<std::string>{});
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
  // An index out of range, including -1, stores nothing.
  if (index >= 0 && static_cast<std::size_t>(index) < kThreatActions.size())
    threats::storeThreatActionSetting(p_, kThreatActions[static_cast<std::size_t>(index)]);
}

std::string SettingsPage::addExclusion(std::string_view expression) {
  std::string text(app::trimBlanks(expression));
  std::string problem;
  switch (scan::addStoredExclusion(p_, text, problem)) {
  case scan::ExclusionEdit::Done:
  case scan::ExclusionEdit::Unchanged:
    return {};
  case scan::ExclusionEdit::Refused:
    // The store's own reason follows the fixed text.
    return "Not an expression a scan can use: " + problem;
  case scan::ExclusionEdit::NotStored:
    break;
  }
  return "The exclusion could not be stored in the settings.";
}

std::string SettingsPage::removeExclusion(std::string_view expression) {
  switch (scan::removeStoredExclusion(p_, expression)) {
  case scan::ExclusionEdit::Done:
  case scan::ExclusionEdit::Unchanged:
    return {}; // gone either way (another program's doing)
  case scan::ExclusionEdit::Refused:
  case scan::ExclusionEdit::NotStored:
    break;
  }
  return "The exclusion could not be removed from the settings.";
}

} // namespace quorvane::desktop
