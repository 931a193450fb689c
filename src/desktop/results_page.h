// SPDX-License-Identifier: Apache-2.0
// What the results page shows of the detected threats and what its buttons do, whatever draws
// it: the rows' colours by their ticks, "Select All", and the commands on the ticked rows.
#pragma once

#include "desktop/texts.h"
#include "platform/platform.h"
#include "threats/threat_list.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::desktop {

/// The page's title, which names its list.
inline constexpr std::string_view kResultsTitle = "Scan Results";
inline constexpr LanguageText kFileHeading{"165", "File"};
inline constexpr LanguageText kQuarantineSelectedCaption{"163", "Quarantine"};
inline constexpr LanguageText kMarkSafeSelectedCaption{"164", "Mark Selected as safe"};
inline constexpr LanguageText kRemoveFromMemoryCaption{"169", "Remove Threat from memory"};
/// The heading of the column that tells what was found in each file.
inline constexpr std::string_view kThreatHeading = "Threat";

/// The headings of the detected-threat list's columns, in their order: the file name, the path,
/// what was found.
std::vector<std::string> threatListHeadings(const app::Language& language);
/// What a row shows in those columns: the file name, the path as it was checked (a detection
/// inside an archive as ARCHIVE//MEMBER) and the detection's name, each on one line.
std::vector<std::string> threatRowTexts(const threats::ThreatRow& row);

/// Text colours of a row (blue-green-red values): a row keeps the list's own colours until its
/// tick is changed, then shows ticked in red and unticked in light grey.
inline constexpr std::uint32_t kTickedColour = 255;
inline constexpr std::uint32_t kUntickedColour = 12632256;
std::optional<std::uint32_t> rowColour(const threats::ThreatRow& row);
/// The same rule for any list with ticks (the quarantine's too): nothing while the tick is as the
/// row came, else red when ticked and grey when not.
std::optional<std::uint32_t> tickColour(bool ticked, bool tickChanged);

/// "Select All" ticks every row and becomes "Select none", which unticks them again.
class SelectAllButton {
public:
  std::string_view caption() const { return ticksAll_ ? "Select All" : "Select none"; }
  /// Ticks or unticks every row, as the caption says.
  void press(threats::ScanResults& results);

private:
  bool ticksAll_ = true;
};

/// The rows the user highlighted (indices into the list; others are ignored), which "Remove
/// Threat from memory" acts on; every other row loses its highlight.
void highlightRows(threats::ScanResults& results, const std::vector<std::size_t>& rows);

/// The commands on the ticked rows.
enum class ResultsCommand { Delete, Quarantine, MarkSafe, RemoveFromMemory };
/// Carries out a command on `results` (the page hands it a copy, away from the window's thread):
/// the ticked rows' files are deleted or quarantined (the autostart entries that name them cut),
/// marked safe, or the processes running the selected rows' files are ended.
void carryOutResultsCommand(ResultsCommand command, platform::Platform& platform,
                            const std::string& appFolder, threats::ScanResults& results,
                            const std::vector<std::string>& autostartReferences);

/// The results page's commands in the background, whatever draws it: one at a time and never
/// while a scan runs. The work changes a copy of the list; the list shown stays as it is until
/// the work is done and then takes the copy over.
class ResultsCommandRun {
public:
  /// A command begun, with the copy it works on.
  struct Work {
    ResultsCommand command;
    threats::ScanResults results;
    std::vector<std::string> autostartReferences;
  };
  /// Begins `command` on a copy of `shown`: nothing while a command runs or `scanRunning`.
  std::shared_ptr<Work> begin(ResultsCommand command, const threats::ScanResults& shown,
                              std::vector<std::string> autostartReferences, bool scanRunning);
  /// From begin until finish: no scan may start meanwhile.
  bool busy() const { return busy_; }
  /// Carries the work out, on a worker's thread.
  static void carryOut(Work& work, platform::Platform& platform, const std::string& appFolder);
  /// Back on the window's thread: `shown` takes the work's copy over.
  void finish(Work& work, threats::ScanResults& shown);

private:
  bool busy_ = false;
};

} // namespace quorvane::desktop
