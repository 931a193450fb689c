// SPDX-License-Identifier: Apache-2.0
// What the settings page shows and what its switches do, whatever draws it: start with the
// system, the file manager's scan entry, drive AutoRun, the action on a threat and "Restore
// System Default Settings".
#pragma once

#include "desktop/texts.h"
#include "platform/platform.h"
#include "threats/threat_response.h"

#include <array>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quorvane::desktop {

inline constexpr LanguageText kSettingsTitle{"032", "Settings"};
inline constexpr LanguageText kStartWithSystemCaption{
    "181", "Start Quorvane Anti Malware on system startup"};
inline constexpr LanguageText kContextMenuCaption{
    "182", "Add scan option to windows right click context menu"};
inline constexpr LanguageText kAutorunCaption{"183", "Disable AutoRun for drives"};
inline constexpr LanguageText kThreatActionTitle{"184", "When a threat is found"};
/// The options of the action on a threat, with what each chooses.
inline constexpr std::array<threats::ThreatAction, 3> kThreatActions = {
    threats::ThreatAction::Delete, threats::ThreatAction::Quarantine, threats::ThreatAction::Leave};
inline constexpr std::array<LanguageText, 3> kThreatActionOptions = {
    LanguageText{"173", "Delete the threat file immediately."},
    LanguageText{"174", "Quarantine threat file."}, LanguageText{"175", "Leave threat file."}};
inline constexpr LanguageText kLanguageCaption{"043", "Language:"};
inline constexpr LanguageText kRestoreDefaultsCaption{"185", "Restore System Default Settings"};
/// The row of exclusions that last.
inline constexpr LanguageText kExclusionsCaption{
    "300", "Leave alone (every scan and the guards skip paths that hold a match):"};
inline constexpr LanguageText kAddExclusionCaption{"301", "Add"};
inline constexpr LanguageText kRemoveExclusionCaption{"302", "Remove"};

/// What the page shows: the stored values (filling the page changes nothing).
struct SettingsPageState {
  bool startWithSystem = false;
  bool contextMenu = false;
  bool autorunDisabled = false; ///< as the system's AutoRun policy says
  int threatAction = -1;        ///< index into kThreatActionOptions; -1 when none was chosen
  /// The stored exclusions, in the order they were added, as they are to be shown and given back
  /// to removeExclusion.
  std::vector<std::string> exclusions;
};

class SettingsPage {
public:
  SettingsPage(platform::Platform& platform, std::string appFolder)
      : p_(platform), folder_(std::move(appFolder)) {}

  SettingsPageState state();

  /// The switches, each on the user's click. An error leaves the stored state as it was, and
  /// the view shows the switch as it was.
  std::error_code setStartWithSystem(bool on);
  std::error_code setContextMenu(bool on);
  void setAutorunDisabled(bool on);
  /// Stores option `index` of kThreatActionOptions.
  void chooseThreatAction(int index);
  /// Stores an exclusion typed in the row (blanks at either end dropped); empty when it was
  /// stored (or was there already), else why not, for a message box.
  std::string addExclusion(std::string_view expression);
  /// Forgets an exclusion as state() listed it; empty when done, else why not.
  std::string removeExclusion(std::string_view expression);

private:
  platform::Platform& p_;
  std::string folder_;
};

} // namespace quorvane::desktop
