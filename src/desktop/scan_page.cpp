// What the scan page shows of a run.
#include "desktop/scan_page.h"

#include <algorithm>

namespace quorvane::desktop {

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
    panel.shown =
        std::find(state.runAreas.begin(), state.runAreas.end(), text.area) != state.runAreas.end();
    auto count = state.areaCounts.find(text.area);
    panel.count = count == state.areaCounts.end() ? 0 : count->second;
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

} // namespace quorvane::desktop
