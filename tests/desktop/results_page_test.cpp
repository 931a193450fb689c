#include "desktop/results_page.h"

#include "platform/fake/fakes.h"

#include <gtest/gtest.h>

namespace quorvane::desktop {
namespace {

threats::ScanResults fourRows() {
  threats::ScanResults results;
  for (int i = 1; i <= 4; ++i) {
    threats::ThreatRow row;
    row.fileName = "f" + std::to_string(i) + ".exe";
    row.fullPath = "/d/" + row.fileName;
    results.rows.push_back(row);
  }
  return results;
}

TEST(ResultsPageTest, ARowTakesItsTicksColourOnceTheUserChangedIt) {
  threats::ScanResults results = fourRows();
  threats::tickThreatRow(results, 1, true);
  EXPECT_EQ(rowColour(results.rows[1]), kTickedColour);
  EXPECT_EQ(rowColour(results.rows[0]), std::nullopt) << "the list's own colours";
  threats::tickThreatRow(results, 1, false);
  EXPECT_EQ(rowColour(results.rows[1]), kUntickedColour);
  threats::removeCheckedRows(results);
  EXPECT_EQ(rowColour(results.rows[1]), kUntickedColour) << "the colour stays with its row";
}

TEST(ResultsPageTest, SelectAllTicksAndColoursEveryRowThenUnticksThem) {
  threats::ScanResults results = fourRows();
  SelectAllButton button;
  EXPECT_EQ(button.caption(), "Select All");
  button.press(results);
  EXPECT_EQ(button.caption(), "Select none");
  for (const threats::ThreatRow& row : results.rows) {
    EXPECT_TRUE(row.checked);
    EXPECT_EQ(rowColour(row), kTickedColour);
  }
  button.press(results);
  EXPECT_EQ(button.caption(), "Select All");
  EXPECT_EQ(rowColour(results.rows[3]), kUntickedColour);
  threats::ScanResults empty;
  SelectAllButton another;
  another.press(empty);
  EXPECT_EQ(another.caption(), "Select none");
}

TEST(ResultsPageTest, ACommandWorksOnACopyThatTheListTakesOverWhenDone) {
  platform::fake::FakePlatform fake;
  ASSERT_FALSE(fake.files.createDirectory("/app"));
  fake.files.put("/d/f2.exe", "abc");
  threats::ScanResults shown = fourRows();
  shown.rows[1].checked = true;
  ResultsCommandRun run;

  std::shared_ptr<ResultsCommandRun::Work> work =
      run.begin(ResultsCommand::MarkSafe, shown, {}, false);
  ASSERT_TRUE(work);
  EXPECT_TRUE(run.busy());
  EXPECT_FALSE(run.begin(ResultsCommand::Delete, shown, {}, false)) << "one command at a time";
  ResultsCommandRun::carryOut(*work, fake.platform, "/app");
  EXPECT_EQ(shown.rows.size(), 4u) << "the list shown stays as it is while the work goes";
  EXPECT_EQ(fake.files.content("/app/safe.sig"), "900150983CD24FB0D6963F7D28E17F72\r\n");

  run.finish(*work, shown);
  EXPECT_FALSE(run.busy());
  ASSERT_EQ(shown.rows.size(), 3u);
  EXPECT_EQ(shown.rows[1].fileName, "f3.exe");
  EXPECT_TRUE(run.begin(ResultsCommand::Delete, shown, {}, false)) << "the next may begin";
}

TEST(ResultsPageTest, OnlyTheRowsHighlightedNowAreHighlighted) {
  threats::ScanResults results = fourRows();
  results.rows[0].selected = true; // an earlier highlight
  highlightRows(results, {2, 3, 9});
  const bool expected[] = {false, false, true, true};
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(results.rows[i].selected, expected[i]) << "row " << i;
  highlightRows(results, {});
  for (const threats::ThreatRow& row : results.rows)
    EXPECT_FALSE(row.selected);
}

TEST(ResultsPageTest, NoCommandBeginsWhileAScanRuns) {
  ResultsCommandRun run;
  threats::ScanResults shown = fourRows();
  EXPECT_FALSE(run.begin(ResultsCommand::Quarantine, shown, {}, true));
  EXPECT_FALSE(run.busy());
}

} // namespace
} // namespace quorvane::desktop
