// What the scan page shows of a run, whatever draws it: the panels of its areas with their titles
// and states, the live lines, the summary's lines and the captions of its buttons.
#pragma once

#include "desktop/texts.h"
#include "scan/scan_state.h"

#include <array>
#include <map>
#include <string>
#include <string_view>

namespace quorvane::desktop {

/// The title and subtitle of an area's panel, in the order the page shows the panels.
struct AreaText {
  scan::ScanArea area;
  const char* title;
  const char* subtitle;
};
inline constexpr AreaText kAreaTexts[] = {
    {scan::ScanArea::Memory, "System Memory", "Programs loaded in memory"},
    {scan::ScanArea::SystemFolder, "System files/folders", "Files Found in system folder"},
    {scan::ScanArea::Registry, "System Registry", "File existing in system registry"},
    {scan::ScanArea::CustomFolder, "Custom Scan", "Files found in custom path"},
};
/// The title of an area's panel ("System Memory", ...).
std::string_view areaTitle(scan::ScanArea area);

/// How an area's panel looks: waiting for its step, or done with threats or without.
enum class AreaStatus { Pending, Threat, Clean };

/// One panel of the page's area box.
struct AreaPanel {
  std::string title;
  std::string subtitle;
  AreaStatus status = AreaStatus::Pending;
  bool shown = false; ///< the area is one of the run's
  int count = 0;      ///< the threats found in it
};
/// Every area's panel for the state of a run.
std::map<scan::ScanArea, AreaPanel> areaPanels(const scan::ScanState& state);

inline constexpr LanguageText kAreaBoxTitle{"013", "System Scan Area"};
inline constexpr LanguageText kScanInProgress{
    "023", "Scan in progress, Please wait until the scan complete."};
inline constexpr LanguageText kNowCheckingCaption{"018", "Now Checking :"};
inline constexpr LanguageText kSummaryTitle{"197", "Summary"};
/// The summary's lines before their numbers: total, safe, threats, unknown.
inline constexpr std::array<LanguageText, 4> kSummaryCaptions = {
    LanguageText{"019", "Total files scanned :"}, LanguageText{"020", "Safe files scanned:"},
    LanguageText{"021", "Threats Found :"}, LanguageText{"022", "Unknown Files:"}};
inline constexpr LanguageText kPauseCaption{"015", "Pause"};
inline constexpr LanguageText kCancelCaption{"016", "Cancel"};
inline constexpr LanguageText kDangerousFilesCaption{"017", "Check dangerous files"};

/// The live lines while a run goes.
std::string nowCheckingLine(std::string_view path); ///< "Now Checking : PATH"; "" gives the caption
std::string filesScannedLine(long long files);      ///< "Files scanned :N"
inline constexpr std::string_view kCancellingLine = "Cancelling...";
inline constexpr std::string_view kFinishedLine = "Finished scanning";
/// The summary's four lines of a finished run, with their numbers.
std::array<std::string, 4> summaryLines(const scan::ScanSummary& summary);
/// The pause button's caption: "Resume" while the run is paused, else "Pause".
std::string_view pauseCaption(bool paused);

} // namespace quorvane::desktop
