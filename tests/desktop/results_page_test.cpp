// SPDX-License-Identifier: Apache-2.0
#include "desktop/results_page.h"

#include "app/language.h"
#include "app/text.h"
#include "platform/fake/fakes.h"

#include <gtest/gtest.h>

namespace quorvane::desktop {
namespace {

// Four unticked rows, f1.exe to f4.exe under /d, with no threat name and no member.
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

// rowColour is empty until a row's tick has been changed. After that it follows the tick.
TEST(ResultsPageTest, ARowTakesItsTicksColourOnceTheUserChangedIt) {
  threats::ScanResults results = fourRows();
  threats::tickThreatRow(results, 1, true);
  EXPECT_EQ(rowColour(results.rows[1]), kTickedColour);
  EXPECT_EQ(rowColour(results.rows[0]), std::nullopt) << "the list's own colours";
  threats::tickThreatRow(results, 1, false);
  EXPECT_EQ(rowColour(results.rows[1]), kUntickedColour);
  // No row is ticked, so nothing is removed and row 1 keeps its unticked colour.
  threats::removeCheckedRows(results);
  EXPECT_EQ(rowColour(results.rows[1]), kUntickedColour) << "the colour stays with its row";
}

// Each press ticks or unticks every row and flips the caption.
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
  // An empty list still flips the caption.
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

  // The fourth argument false means no scan is running; the last test shows that true refuses. The
  // work holds a copy of the list.
  std::shared_ptr<ResultsCommandRun::Work> work =
      run.begin(ResultsCommand::MarkSafe, shown, {}, false);
  ASSERT_TRUE(work);
  EXPECT_TRUE(run.busy());
  // While a command is running, begin returns an empty pointer.
  EXPECT_FALSE(run.begin(ResultsCommand::Delete, shown, {}, false)) << "one command at a time";
  ResultsCommandRun::carryOut(*work, fake.platform, "/app");
  EXPECT_EQ(shown.rows.size(), 4u) << "the list shown stays as it is while the work goes";
  // MarkSafe writes one CRLF-ended upper-case line to safe.sig for the ticked f2.exe.
  EXPECT_EQ(fake.files.content("/app/safe.sig"), "900150983CD24FB0D6963F7D28E17F72\r\n");

  // finish hands the work's list over to the shown list. The ticked row is gone, so f3.exe moves
  // up to index 1.
  run.finish(*work, shown);
  EXPECT_FALSE(run.busy());
  ASSERT_EQ(shown.rows.size(), 3u);
  EXPECT_EQ(shown.rows[1].fileName, "f3.exe");
  EXPECT_TRUE(run.begin(ResultsCommand::Delete, shown, {}, false)) << "the next may begin";
}

TEST(ResultsPageTest, OnlyTheRowsHighlightedNowAreHighlighted) {
  threats::ScanResults results = fourRows();
  results.rows[0].selected = true; // an earlier highlight
  // Row 0's earlier highlight is cleared, rows 2 and 3 are set, and index 9 is past the end and
  // ignored.
  highlightRows(results, {2, 3, 9});
  const bool expected[] = {false, false, true, true};
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(results.rows[i].selected, expected[i]) << "row " << i;
  highlightRows(results, {});
  for (const threats::ThreatRow& row : results.rows)
    EXPECT_FALSE(row.selected);
}

// Each row gives three texts: the file name, the path with any member appended after //, and the
// threat name or the default.
TEST(ResultsPageTest, ARowShowsItsFileItsPathAndWhatWasFoundThere) {
  platform::fake::FakePlatform fake;
  app::Language language(fake.platform, "/app");
  language.loadLanguage(); // no lang folder: the built-in captions
  EXPECT_EQ(threatListHeadings(language), (std::vector<std::string>{"File", "Path", "Threat"}));

  auto rowOf = [](std::string path, std::string name, std::string member) {
    threats::ThreatRow row;
    row.fileName = std::string(app::fileNameOf(path));
    row.fullPath = std::move(path);
    row.threatName = std::move(name);
    row.member = std::move(member);
    return row;
  };
  // These are the UTF-8 bytes of U+FFFD. Each CR or LF in a member or name becomes one of them.
  const std::string kReplacement = "\xEF\xBF\xBD";
  struct Case {
    threats::ThreatRow row;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {fourRows().rows[0], {"f1.exe", "/d/f1.exe", "Quorvane.Threat"}},
      {rowOf("/d/a.exe", "", ""), {"a.exe", "/d/a.exe", "Quorvane.Threat"}},
      {rowOf("/d/mail.zip", "tools:Dropper", "in.tar//run.exe"),
       {"mail.zip", "/d/mail.zip//in.tar//run.exe", "tools:Dropper"}},
      // A member's and a list's names are others' choice: one line each, whatever they hold.
      {rowOf("/d/c.zip", "A list\nname", "x\r\n/d/forged.exe"),
       {"c.zip", "/d/c.zip//x" + kReplacement + kReplacement + "/d/forged.exe",
        "A list" + kReplacement + "name"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(threatRowTexts(c.row), c.texts) << c.row.fullPath;
}

// A running scan refuses the command and leaves the run not busy.
TEST(ResultsPageTest, NoCommandBeginsWhileAScanRuns) {
  ResultsCommandRun run;
  threats::ScanResults shown = fourRows();
  EXPECT_FALSE(run.begin(ResultsCommand::Quarantine, shown, {}, true));
  EXPECT_FALSE(run.busy());
}

} // namespace
} // namespace quorvane::desktop
