#include "desktop/results_page.h"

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

} // namespace
} // namespace quorvane::desktop
