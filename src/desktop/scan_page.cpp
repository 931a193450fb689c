// SPDX-License-Identifier: Apache-2.0
// What the scan page shows of a run.
#include "desktop/scan_page.h"

#include <algorithm>
#include <climits>

namespace quorvane::desktop {

// Turns a scan run's state into what the scan page shows: panel titles from kAreaTexts, the live
// and summary lines, button captions and area states in words. RunProgress holds one run's clock,
// bar, area states and animation frame. start comes first for each run and marks every area
// pending. Then areaDone or setAreaResult settle areas, showProgress feeds a Quick Scan's bar, and
// tickClock and tickAnimation step every 100 ms. areaTitle gives an empty view for an area that
// kAreaTexts lacks.
std::string_view areaTitle(scan::ScanArea area) {
  for (const AreaText& text : kAreaTexts)
    if (text.area == area)
      return text.title;
  return {};
}

std::map<scan::ScanArea, AreaPanel> areaPanels(const scan::ScanState& state) {
  std::map<scan::ScanArea, AreaPanel> panels;
  for (const AreaText& text : kAreaTexts) {
    AreaPanel& panel = panels[text.area];
    panel.title = text.title;
    panel.subtitle = text.subtitle;
    // A panel is shown only when its area is one of this run's areas.
    panel.shown =
        std::find(state.runAreas.begin(), state.runAreas.end(), text.area) != state.runAreas.end();
    auto count = state.areaCounts.find(text.area);
    panel.count = count == state.areaCounts.end() ? 0 : count->second;
    // The status stays Pending unless the area is both shown and finished; any count above 0 makes
    // it Threat.
    if (panel.shown && state.finishedAreas.count(text.area))
      panel.status = panel.count > 0 ? AreaStatus::Threat : AreaStatus::Clean;
  }
  return panels;
}

std::string nowCheckingLine(std::string_view path) {
  std::string line(kNowCheckingCaption.text);
  if (!path.empty())
    line += " " + std::string(path);
  return line;
}

std::string filesScannedLine(long long files) {
  return "Files scanned :" + std::to_string(files);
}

std::array<std::string, 4> summaryLines(const scan::ScanSummary& summary) {
  const long long numbers[] = {summary.totalFiles, summary.safeFiles, summary.threats,
                               summary.unknownFiles};
  std::array<std::string, 4> lines;
  for (std::size_t i = 0; i < lines.size(); ++i)
    lines[i] = std::string(kSummaryCaptions[i].text) + " " + std::to_string(numbers[i]);
  return lines;
}

std::string_view pauseCaption(bool paused) {
  return paused ? "Resume" : kPauseCaption.text;
}

std::string runStartLine(std::string inProgress, scan::ScanKind kind) {
  // Only one trailing full stop goes, so the Custom line ends in "complete" rather than
  // "complete.".
  if (kind == scan::ScanKind::Custom && !inProgress.empty() && inProgress.back() == '.')
    inProgress.pop_back();
  return inProgress;
}

std::string elapsedLine(const schedule::ElapsedLabels& clock) {
  return clock.minutes + ":" + clock.seconds + "." + clock.tenths;
}

std::string filesPerSecondLine(long long files, long long elapsedMs, bool ended) {
  // While running, anything under 1000 ms gives ""; once ended, only 0 or less does, which also
  // keeps the division off zero. For example, 2500 files in 1250 ms gives 2500*1000/1250 = "2000
  // files/s".
  if (elapsedMs < (ended ? 1 : 1000))
    return {};
  return std::to_string(files * 1000 / elapsedMs) + " files/s";
}

std::string_view areaStatusWord(AreaStatus status) {
  switch (status) {
  case AreaStatus::Threat:
    return "threats found";
  case AreaStatus::Clean:
    return "clean";
  case AreaStatus::Pending:
    break;
  }
  return "pending";
}

void RunProgress::start(scan::ScanKind kind, std::vector<scan::ScanArea> areas) {
  kind_ = kind;
  areas_ = std::move(areas);
  status_.clear();
  for (scan::ScanArea area : areas_)
    status_[area] = AreaStatus::Pending;
  clock_ = {};
  // A Smart Scan over 3 areas starts at {3, 0}; a maximum of 0 keeps the other kinds' bar busy.
  bar_ = {kind == scan::ScanKind::Smart ? static_cast<int>(areas_.size()) : 0, 0};
  areasDone_ = 0;
  frame_ = 0;
}

std::string RunProgress::tickClock() {
  clock_ = schedule::elapsedTick(clock_);
  return elapsed();
}

bool RunProgress::showProgress(long long done, long long total) {
  if (kind_ != scan::ScanKind::Quick || total <= 0)
    return false;
  // Totals beyond INT_MAX are capped so the int cast holds; done is then kept within 0..maximum.
  bar_.maximum = static_cast<int>(std::min<long long>(total, INT_MAX));
  bar_.value = static_cast<int>(std::clamp<long long>(done, 0, bar_.maximum));
  return true;
}

void RunProgress::areaDone(scan::ScanArea area, int count) {
  setAreaResult(area, count);
  // The cap keeps extra area reports from pushing the value past the bar's maximum.
  if (kind_ == scan::ScanKind::Smart)
    bar_.value = std::min(++areasDone_, bar_.maximum);
}

void RunProgress::setAreaResult(scan::ScanArea area, int count) {
  status_[area] = count > 0 ? AreaStatus::Threat : AreaStatus::Clean;
}

AreaStatus RunProgress::status(scan::ScanArea area) const {
  auto found = status_.find(area);
  return found == status_.end() ? AreaStatus::Pending : found->second;
}

std::optional<RunProgress::Animation> RunProgress::tickAnimation() {
  int frame = frame_;
  // The frame returned is the one before this step, so frames run 0 to 7 and then wrap.
  frame_ = (frame_ + 1) % kAnimationFrames;
  for (scan::ScanArea area : areas_)
    if (status(area) == AreaStatus::Pending)
      return Animation{area, frame};
  return std::nullopt;
}

} // namespace quorvane::desktop
