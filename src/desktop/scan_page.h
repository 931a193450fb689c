// SPDX-License-Identifier: Apache-2.0
// What the scan page shows of a run, whatever draws it: the panels of its areas with their titles
// and states, the live lines, the summary's lines and the captions of its buttons.
#pragma once

#include "desktop/texts.h"
#include "scan/scan_state.h"
#include "schedule/scheduler.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// The status line a run starts with: the language's "Scan in progress" line as it is, without
/// its final full stop for a Custom Scan.
std::string runStartLine(std::string inProgress, scan::ScanKind kind);
/// The elapsed time as "M:SS.T".
std::string elapsedLine(const schedule::ElapsedLabels& clock);
/// The pace of a run, "N files/s": while it goes, once it has gone a whole second; once it has
/// ended, for any time at all. "" otherwise.
std::string filesPerSecondLine(long long files, long long elapsedMs, bool ended);
/// An area's state in words, for those who do not see its picture: "pending", "threats found",
/// "clean".
std::string_view areaStatusWord(AreaStatus status);

/// The run the scan page shows while it goes, whatever draws it: the elapsed time, the activity
/// bar, each area's state and the area whose picture turns. The view ticks it every 100 ms.
class RunProgress {
public:
  /// The activity bar: `maximum` 0 is a busy bar whose length is not known.
  struct Bar {
    int maximum = 0;
    int value = 0;
    bool operator==(const Bar&) const = default;
  };
  /// The picture of the area that turns: one of eight frames.
  struct Animation {
    scan::ScanArea area;
    int frame;
  };
  static constexpr int kAnimationFrames = 8;

  /// A run of `kind` over `areas` starts: every area pending, the clock at nought. A Smart Scan's
  /// bar counts its areas; the others' is busy until a step of known length reports.
  void start(scan::ScanKind kind, std::vector<scan::ScanArea> areas);
  scan::ScanKind kind() const { return kind_; }
  const std::vector<scan::ScanArea>& areas() const { return areas_; }

  /// The clock's 100-ms step (the view ticks it only while the run goes unpaused); the line it
  /// shows now.
  std::string tickClock();
  std::string elapsed() const { return elapsedLine(clock_); }

  const Bar& bar() const { return bar_; }
  /// A step of known length reached `done` of `total`: only a Quick Scan's bar shows it; false
  /// when the bar stays as it was.
  bool showProgress(long long done, long long total);

  /// An area's step ended with `count` threats: its state, and a Smart Scan's bar one step on.
  void areaDone(scan::ScanArea area, int count);
  /// An area's state as the run's end tells it (the bar stays).
  void setAreaResult(scan::ScanArea area, int count);
  AreaStatus status(scan::ScanArea area) const;

  /// The animation's 100-ms step: the first of the run's areas still pending, with its frame;
  /// nothing once none is pending.
  std::optional<Animation> tickAnimation();

private:
  scan::ScanKind kind_ = scan::ScanKind::Quick;
  std::vector<scan::ScanArea> areas_;
  std::map<scan::ScanArea, AreaStatus> status_;
  schedule::ElapsedLabels clock_;
  Bar bar_;
  int areasDone_ = 0;
  int frame_ = 0;
};

} // namespace quorvane::desktop
