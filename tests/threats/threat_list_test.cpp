// SPDX-License-Identifier: Apache-2.0
// The detected-threat list's commands.
#include "threats/threat_list.h"

#include "engine/fingerprint.h"
#include "platform/fake/fakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvane::threats {
namespace {

using ::testing::ElementsAre;

// Four unticked rows, f1.exe to f4.exe under /d, each holding the text digestN as its digest, so a
// result shows whether a row's own digest text was kept or another one was taken from the file.
ScanResults fourRows() {
  ScanResults results;
  for (int i = 1; i <= 4; ++i) {
    std::string name = "f" + std::to_string(i) + ".exe";
    results.rows.push_back({name, "/d/" + name, false, false, {}, 0, "digest" + std::to_string(i)});
  }
  return results;
}

TEST(ThreatListTest, TickingMarksOnlyThatRowAsTickedByTheUser) {
  ScanResults results = fourRows();
  // Ticking sets both checked and tickChanged. Unticking clears checked but leaves tickChanged
  // true, so the flag records that the user touched the row, not which way.
  tickThreatRow(results, 1, true);
  EXPECT_TRUE(results.rows[1].checked);
  EXPECT_TRUE(results.rows[1].tickChanged);
  EXPECT_FALSE(results.rows[0].tickChanged);
  tickThreatRow(results, 1, false);
  EXPECT_FALSE(results.rows[1].checked);
  EXPECT_TRUE(results.rows[1].tickChanged);
  tickThreatRow(results, 99, true); // no such row: nothing happens
}

TEST(ThreatListTest, TickingAllTicksEveryRow) {
  ScanResults results = fourRows();
  tickAllThreats(results, true);
  for (const ThreatRow& row : results.rows)
    EXPECT_TRUE(row.checked && row.tickChanged);
  tickAllThreats(results, false);
  EXPECT_FALSE(results.rows[3].checked);
}

TEST(ThreatListTest, MarkSafeRemovesTickedRowsWithTheirDigests) {
  platform::fake::FakePlatform fake;
  EXPECT_FALSE(fake.files.createDirectory("/app"));
  fake.files.put("/d/f2.exe", "abc");
  ScanResults results = fourRows();
  results.rows[1].checked = results.rows[2].checked = true; // f3 is gone from disk
  // Both ticked rows leave the list, yet safe.sig gets one line, and it is not the row's digest
  // text: it is taken from f2's content on disk. So f3, gone from disk, adds no line, but its row
  // still goes. The line is in capitals and ends with CR LF.
  EXPECT_EQ(markSelectedAsSafe(fake.platform, "/app", results), 2u);
  ASSERT_EQ(results.rows.size(), 2u);
  EXPECT_EQ(results.rows[0].fileName, "f1.exe");
  EXPECT_EQ(results.rows[1].fileName, "f4.exe");
  EXPECT_EQ(results.rows[0].digest, "digest1");
  EXPECT_EQ(results.rows[1].digest, "digest4");
  EXPECT_EQ(fake.files.content("/app/safe.sig"), "900150983CD24FB0D6963F7D28E17F72\r\n");
}

} // namespace
} // namespace quorvane::threats
