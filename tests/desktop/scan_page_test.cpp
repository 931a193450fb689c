// SPDX-License-Identifier: Apache-2.0
#include "desktop/scan_page.h"

#include <gtest/gtest.h>

#include <climits>

namespace quorvane::desktop {
namespace {

using scan::ScanArea;

// A Smart Scan runs Memory, SystemFolder and Registry. Panels are built for those and for
// CustomFolder too, which is not shown.
TEST(ScanPageTest, PanelsShowTheRunsAreasPendingUntilTheirStepEnds) {
  scan::ScanState state;
  state.runAreas = scan::areasOf(scan::ScanKind::Smart);
  for (ScanArea area : state.runAreas)
    state.areaCounts[area] = 0;
  state.areaCounts[ScanArea::SystemFolder] = 2;
  // Only a finished area leaves Pending. A finished count of 0 gives Clean and a count above 0
  // gives Threat. Registry stays Pending because it is not finished.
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
  // Four panels: the three areas of the run plus the custom one.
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
  // An empty path leaves the caption with nothing after the colon.
  EXPECT_EQ(nowCheckingLine(""), "Now Checking :");
  EXPECT_EQ(nowCheckingLine("/data/a b.exe"), "Now Checking : /data/a b.exe");
  // The spacing around each colon differs from line to line and is kept exactly.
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

// Only a Custom scan drops the last character, and only when that character is a full stop.
TEST(ScanPageTest, TheStartLineLosesItsFullStopForACustomScanOnly) {
  const std::string line = "Scan in progress, Please wait until the scan complete.";
  EXPECT_EQ(runStartLine(line, scan::ScanKind::Quick), line);
  EXPECT_EQ(runStartLine(line, scan::ScanKind::Smart), line);
  EXPECT_EQ(runStartLine(line, scan::ScanKind::Custom), line.substr(0, line.size() - 1));
  EXPECT_EQ(runStartLine("", scan::ScanKind::Custom), "") << "an empty language text stays empty";
  EXPECT_EQ(runStartLine("Bitte warten", scan::ScanKind::Custom), "Bitte warten");
}

TEST(ScanPageTest, TheClockCountsTenthsAndThePaceWaitsForAWholeSecond) {
  RunProgress run;
  run.start(scan::ScanKind::Quick, scan::areasOf(scan::ScanKind::Quick));
  EXPECT_EQ(run.elapsed(), "0:00.0");
  std::string line;
  // Each tick adds a tenth of a second, so 600 ticks make 1:00.0.
  for (int tick = 0; tick < 600; ++tick)
    line = run.tickClock();
  EXPECT_EQ(line, "1:00.0");
  run.tickClock();
  EXPECT_EQ(run.elapsed(), "1:00.1");
  // start resets the clock to zero.
  run.start(scan::ScanKind::Quick, scan::areasOf(scan::ScanKind::Quick));
  EXPECT_EQ(run.elapsed(), "0:00.0") << "a new run starts its clock again";

  struct Case {
    long long files, ms;
    bool ended;
    const char* line;
  } cases[] = {
      {500, 999, false, ""},           {500, 1000, false, "500 files/s"},
      {7, 2000, false, "3 files/s"},   {3, 500, true, "6 files/s"},
      {3, 0, true, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(filesPerSecondLine(c.files, c.ms, c.ended), c.line) << c.files << " in " << c.ms;
}

// Bar reads as {maximum, value}. For a Smart Scan it runs from 0 to the number of areas, and it
// moves as each area is done.
TEST(ScanPageTest, TheBarCountsASmartScansAreasAndAQuickScansSteps) {
  RunProgress smart;
  smart.start(scan::ScanKind::Smart, scan::areasOf(scan::ScanKind::Smart));
  EXPECT_EQ(smart.bar(), (RunProgress::Bar{3, 0}));
  EXPECT_FALSE(smart.showProgress(5, 10)) << "a Smart Scan's bar counts areas, not steps";
  smart.areaDone(ScanArea::Memory, 0);
  smart.areaDone(ScanArea::SystemFolder, 1);
  EXPECT_EQ(smart.bar(), (RunProgress::Bar{3, 2}));
  smart.areaDone(ScanArea::Registry, 0);
  smart.areaDone(ScanArea::Registry, 0);
  // A repeated areaDone for Registry does not push the value past the maximum.
  EXPECT_EQ(smart.bar(), (RunProgress::Bar{3, 3})) << "never beyond its end";

  RunProgress quick;
  quick.start(scan::ScanKind::Quick, scan::areasOf(scan::ScanKind::Quick));
  // A Quick Scan's bar stays {0, 0} until showProgress reports a total above zero.
  EXPECT_EQ(quick.bar(), (RunProgress::Bar{0, 0})) << "busy until the length is known";
  EXPECT_FALSE(quick.showProgress(3, 0));
  EXPECT_TRUE(quick.showProgress(3, 40));
  EXPECT_EQ(quick.bar(), (RunProgress::Bar{40, 3}));
  // A count above the total is cut to the total, so 50 of 40 shows as 40.
  EXPECT_TRUE(quick.showProgress(50, 40));
  EXPECT_EQ(quick.bar(), (RunProgress::Bar{40, 40}));
  // 5,000,000,000 exceeds the range of int, so the maximum is held at INT_MAX.
  EXPECT_TRUE(quick.showProgress(1, 5'000'000'000LL));
  EXPECT_EQ(quick.bar().maximum, INT_MAX) << "a length beyond the bar's range is cut";

  RunProgress custom;
  custom.start(scan::ScanKind::Custom, {ScanArea::CustomFolder});
  // A Custom scan's bar ignores progress and stays at zero.
  EXPECT_FALSE(custom.showProgress(1, 2));
  EXPECT_EQ(custom.bar(), (RunProgress::Bar{0, 0}));
}

TEST(ScanPageTest, ThePictureOfTheFirstPendingAreaTurnsThroughEightFrames) {
  RunProgress run;
  run.start(scan::ScanKind::Smart, scan::areasOf(scan::ScanKind::Smart));
  // The first pending area is animated. The frame is the tick modulo 8, so the ninth tick shows
  // frame 0 again.
  for (int tick = 0; tick < 9; ++tick) {
    std::optional<RunProgress::Animation> shown = run.tickAnimation();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->area, ScanArea::Memory);
    EXPECT_EQ(shown->frame, tick % 8);
  }
  // An area done with two threats is marked Threat, and the picture moves on to the next pending
  // area.
  run.areaDone(ScanArea::Memory, 2);
  EXPECT_EQ(run.status(ScanArea::Memory), AreaStatus::Threat);
  EXPECT_EQ(areaStatusWord(run.status(ScanArea::Memory)), "threats found");
  EXPECT_EQ(run.tickAnimation()->area, ScanArea::SystemFolder);
  run.areaDone(ScanArea::SystemFolder, 0);
  // setAreaResult gives Registry its status but leaves the bar at the two areas from areaDone.
  run.setAreaResult(ScanArea::Registry, 0);
  EXPECT_EQ(areaStatusWord(run.status(ScanArea::Registry)), "clean");
  EXPECT_FALSE(run.tickAnimation()) << "nothing turns once every area is done";
  EXPECT_EQ(run.bar().value, 2) << "the end's results do not move the bar";

  // A new start puts every area back to Pending, including areas not in the new run.
  run.start(scan::ScanKind::Custom, {ScanArea::CustomFolder});
  EXPECT_EQ(areaStatusWord(run.status(ScanArea::CustomFolder)), "pending");
  EXPECT_EQ(run.tickAnimation()->area, ScanArea::CustomFolder) << "a new run starts pending";
  EXPECT_EQ(run.status(ScanArea::Memory), AreaStatus::Pending);
}

} // namespace
} // namespace quorvane::desktop
