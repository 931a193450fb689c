// SPDX-License-Identifier: Apache-2.0
#include "desktop/home_page.h"

#include "app/settings.h"
#include "platform/fake/fakes.h"

#include <gtest/gtest.h>

namespace quorvane::desktop {
namespace {

using app::SettingsStore;

TEST(HomePageTest, StatusLinesFromTheSettingsAndVirSig) {
  platform::fake::FakePlatform fake;
  EXPECT_FALSE(fake.files.createDirectory("/app"));
  app::Language language(fake.platform, "/app");
  language.loadLanguage(); // no lang folder: the built-in captions
  // With no settings and no vir.sig, each line shows its built-in default.
  HomePageInfo blank = homePageStatus(fake.platform, "/app", language);
  EXPECT_EQ(blank.lastScan, "First Time Scan");
  EXPECT_EQ(blank.threats, "Threats Found  0");
  EXPECT_EQ(blank.lastUpdate, "-");
  EXPECT_EQ(blank.database, "Database version: ");

  SettingsStore settings(fake.platform);
  settings.setSetting("last scan", "09/12/2026 10:00:00");
  settings.setSetting("threats", "12");
  settings.setSetting("last update", "08-12-2026");
  // The database line takes its date from the file's time stamp, not from its content.
  fake.files.put("/app/vir.sig", "1\r\n");
  HomePageInfo filled = homePageStatus(fake.platform, "/app", language);
  EXPECT_EQ(filled.lastScan, "09/12/2026 10:00:00");
  // The threat count is put after the caption with two spaces, as in the blank case.
  EXPECT_EQ(filled.threats, "Threats Found  12");
  EXPECT_EQ(filled.lastUpdate, "08-12-2026");
  // The fake file system stamps files at 1 ns after the epoch and onwards.
  EXPECT_EQ(filled.database, "Database version: 01/01/1970");
}

TEST(FakeClockTest, EpochSecondsToCivilTime) {
  platform::fake::FakeClock clock;
  // 3661 seconds is 1 h + 1 min + 1 s after midnight, which gives 01:01:01.
  platform::LocalDateTime when = clock.localTimeOf(1796860800 + 3661); // 2026-12-10 01:01:01
  EXPECT_EQ(when.year, 2026);
  EXPECT_EQ(when.month, 12);
  EXPECT_EQ(when.day, 10);
  EXPECT_EQ(when.hour, 1);
  EXPECT_EQ(when.minute, 1);
  EXPECT_EQ(when.second, 1);
  EXPECT_EQ(when.weekday, 4); // a Thursday
}

// The third argument says whether real-time protection is on. The fourth is the number of keys in
// the database.
TEST(ProtectionOverviewTest, EachLineSaysItsStateAndWhatToDo) {
  platform::fake::FakePlatform fake;
  EXPECT_FALSE(fake.files.createDirectory("/app"));
  SettingsStore settings(fake.platform);
  // Two keys or fewer count as no database (the engine check's rule); the mirror is named.
  settings.setSetting("update server", "https://mirror.example");
  // With protection off and two keys, both the protection and database lines are Problem. With no
  // last scan setting, that line is Attention.
  ProtectionOverview fresh = protectionOverview(fake.platform, "/app", false, 2);
  EXPECT_EQ(fresh.protection.level, StatusLevel::Problem);
  EXPECT_EQ(fresh.protection.title, "Real-time protection: off");
  EXPECT_EQ(fresh.database.level, StatusLevel::Problem);
  // The database problem's detail names the update server taken from the settings.
  EXPECT_NE(fresh.database.detail.find("https://mirror.example"), std::string::npos);
  EXPECT_EQ(fresh.lastScan.level, StatusLevel::Attention);

  fake.files.put("/app/vir.sig", "keys");
  settings.setSetting("last scan", "09/12/2026 10:00:00");
  settings.setSetting("threats", "4");
  ProtectionOverview ready = protectionOverview(fake.platform, "/app", true, 3);
  EXPECT_EQ(ready.protection.level, StatusLevel::Good);
  EXPECT_EQ(ready.database.level, StatusLevel::Good);
  // The count in the title comes from the argument, 3, not from vir.sig's content.
  EXPECT_EQ(ready.database.title, "Malware database: 3 signatures");
  EXPECT_EQ(ready.lastScan.title, "Last scan: 09/12/2026 10:00:00");
  // The detail repeats the threats setting as written.
  EXPECT_EQ(ready.lastScan.detail, "Threats found so far: 4.");
}

} // namespace
} // namespace quorvane::desktop
