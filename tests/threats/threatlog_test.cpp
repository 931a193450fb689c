// SPDX-License-Identifier: Apache-2.0
// The threat log and the threat counter.
#include "threats/threatlog.h"

#include "app_folder_fixture.h"

#include <gtest/gtest.h>

namespace quorvane::threats {
namespace {

class ThreatLogTest : public testing::AppFolderTest {
protected:
  // The log's file is /app/threatlog.sig, and its counter is the "threats" setting, read back
  // through the store.
  ThreatLog log{fake.platform, "/app"};
  app::SettingsStore settings{fake.platform};
};

TEST_F(ThreatLogTest, RecordsCountAndAppendOneLineEach) {
  EXPECT_TRUE(log.logThreat("evil.exe", "/data/evil.exe"));
  EXPECT_EQ(settings.setting("threats"), "1"); // absent counted as 0
  // With the clock standing at midnight, the next record's date carries no time part.
  fake.clock.now = {2026, 12, 10, 0, 0, 0, 4};
  EXPECT_TRUE(log.logThreat("b.dll", "/data/b.dll"));
  EXPECT_EQ(settings.setting("threats"), "2");
  // Each record is name, date and path joined by '|' and ended by CR LF, with the date written day
  // first. A later record is appended after the earlier one.
  EXPECT_EQ(fake.files.content("/app/threatlog.sig"),
            "evil.exe|09/12/2026 14:30:05|/data/evil.exe\r\n"
            "b.dll|10/12/2026|/data/b.dll\r\n");
  auto rows = log.showScanHistory();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].name, "b.dll");
  EXPECT_EQ(rows[1].date, "10/12/2026");
  EXPECT_EQ(rows[1].path, "/data/b.dll");
}

TEST_F(ThreatLogTest, ClearingKeepsTheCounterAndTheNextDetectionStartsANewLog) {
  EXPECT_TRUE(log.logThreat("a", "/a"));
  // Clearing removes the log file itself but leaves the counter, which goes on from its old value.
  EXPECT_TRUE(log.clearScanHistory());
  EXPECT_FALSE(fake.files.exists("/app/threatlog.sig"));
  EXPECT_TRUE(log.showScanHistory().empty());
  EXPECT_EQ(settings.setting("threats"), "1");
  EXPECT_TRUE(log.logThreat("b", "/b"));
  EXPECT_EQ(log.showScanHistory().size(), 1u);
  EXPECT_EQ(settings.setting("threats"), "2");
}

TEST(ParseThreatRecordsTest, ToleratesBlankLinesMixedEndsAndMissingFields) {
  // Blank and space-only lines are skipped, and LF and CR LF endings both work. Missing fields
  // come back empty, and a fourth and a fifth field fill copy and mode.
  auto rows = parseThreatRecords("a|d1|/a\r\n\r\n   \nb|d2\nc\r\nd|d4|/x|y|z\n");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].path, "/a");
  EXPECT_EQ(rows[1].name, "b");
  EXPECT_EQ(rows[1].date, "d2");
  EXPECT_EQ(rows[1].path, "");
  EXPECT_EQ(rows[2].name, "c");
  EXPECT_EQ(rows[3].path, "/x");
  EXPECT_EQ(rows[3].copy, "y");
  EXPECT_EQ(rows[3].mode, "z");
}

TEST(RecordFieldTest, AnyNameRoundTripsAndPlainFieldsStayAsTheyAre) {
  // Names holding '|', CR, LF, '%' sequences, non-UTF-8 bytes or nothing at all must come back
  // unchanged through recordLine and parseThreatRecords, and so must the paths built from them.
  for (std::string field : {std::string("plain name.exe"), std::string("a|b.exe"),
                            std::string("x\nevil.exe|yesterday|"), std::string("100% \r\n%7C"),
                            std::string("\xff\xfe bytes"), std::string()}) {
    ThreatRecord record{field, "d", "/dir/" + field, {}, {}};
    std::string line = recordLine(record);
    // The only CR or LF is the final pair, so no field can start a second line.
    EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 2) << "one line, CR LF at its end";
    auto back = parseThreatRecords(line);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], record);
  }
  // A field with none of the special characters is written as it is.
  EXPECT_EQ(recordLine({"a.exe", "09/12/2026 14:30:05", "/d/a.exe", {}, {}}),
            "a.exe|09/12/2026 14:30:05|/d/a.exe\r\n");
  // Other "%" texts of older files read as they always did.
  EXPECT_EQ(decodeRecordField("50%off %4 %zz %"), "50%off %4 %zz %");
}

TEST_F(ThreatLogTest, ARecordThatCannotBeWrittenIsToldToTheCaller) {
  ThreatLog elsewhere{fake.platform, "/gone"}; // no such folder: nothing can be appended there
  platform::Outcome logged = elsewhere.logThreat("evil.exe", "/data/evil.exe");
  EXPECT_FALSE(logged);
  // notLoggedText puts the log file's name before the outcome's own message.
  EXPECT_EQ(notLoggedText(logged), "not recorded in threatlog.sig: " + logged.message());
  EXPECT_FALSE(fake.files.exists("/gone/threatlog.sig"));
  EXPECT_TRUE(elsewhere.clearScanHistory()) << "a log that is not there is cleared already";
}

TEST_F(ThreatLogTest, AForgedLineInAFolderNameStaysOneRecord) {
  std::string path = "/home/mallory/x\nevil.exe|yesterday|/etc/passwd/t.exe";
  // The newline in the path is encoded, so the text after it cannot become a record of its own.
  EXPECT_TRUE(log.logThreat("t.exe", path));
  auto rows = log.showScanHistory();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "t.exe");
  EXPECT_EQ(rows[0].path, path);
}

} // namespace
} // namespace quorvane::threats
