#include "desktop/scan_page.h"

#include <gtest/gtest.h>

namespace quorvane::desktop {
namespace {

using scan::ScanArea;

TEST(ScanPageTest, PanelsShowTheRunsAreasPendingUntilTheirStepEnds) {
  scan::ScanState state;
  state.runAreas = scan::areasOf(scan::ScanKind::Smart);
  for (ScanArea area : state.runAreas)
    state.areaCounts[area] = 0;
  state.areaCounts[ScanArea::SystemFolder] = 2;
  state.finishedAreas = {ScanArea::Memory, ScanArea::SystemFolder};

  std::map<ScanArea, AreaPanel> panels = areaPanels(state);
  struct Case {
    ScanArea area;
    bool shown;
    AreaStatus status;
    int count;
    const char* title;
  } cases[] = {
      {ScanArea::Memory, true, AreaStatus::Clean, 0, "System Memory"},
      {ScanArea::SystemFolder, true, AreaStatus::Threat, 2, "System files/folders"},
      {ScanArea::Registry, true, AreaStatus::Pending, 0, "System Registry"},
      {ScanArea::CustomFolder, false, AreaStatus::Pending, 0, "Custom Scan"},
  };
  ASSERT_EQ(panels.size(), std::size(cases));
  for (const Case& c : cases) {
    const AreaPanel& panel = panels.at(c.area);
    EXPECT_EQ(panel.shown, c.shown) << c.title;
    EXPECT_EQ(panel.status, c.status) << c.title;
    EXPECT_EQ(panel.count, c.count) << c.title;
    EXPECT_EQ(panel.title, c.title);
    EXPECT_EQ(areaTitle(c.area), c.title);
  }
}

TEST(ScanPageTest, LinesCarryTheirNumbersAfterTheCaptions) {
  EXPECT_EQ(nowCheckingLine(""), "Now Checking :");
  EXPECT_EQ(nowCheckingLine("/data/a b.exe"), "Now Checking : /data/a b.exe");
  EXPECT_EQ(filesScannedLine(12), "Files scanned :12");
  scan::ScanSummary summary{10, 7, 2, 1};
  std::array<std::string, 4> lines = summaryLines(summary);
  EXPECT_EQ(lines[0], "Total files scanned : 10");
  EXPECT_EQ(lines[1], "Safe files scanned: 7");
  EXPECT_EQ(lines[2], "Threats Found : 2");
  EXPECT_EQ(lines[3], "Unknown Files: 1");
  EXPECT_EQ(pauseCaption(true), "Resume");
  EXPECT_EQ(pauseCaption(false), "Pause");
}

} // namespace
} // namespace quorvane::desktop
