// SPDX-License-Identifier: Apache-2.0
// The window's scheduled scan: the shutdown waits for the end of the scan it started.
#include "desktop/window_schedule.h"

#include "app/settings.h"
#include "platform/fake/fakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvane::desktop {
namespace {

using ::testing::ElementsAre;

class WindowScheduleTest : public ::testing::Test {
protected:
  // Every week is set with the start at the fake clock's current hour and minute and a shutdown
  // after the scan, so the first tick falls in the scheduled minute.
  void SetUp() override {
    app::SettingsStore settings(fake.platform);
    settings.setSetting("everyweek_all", "1");
    settings.setSetting("starthour", std::to_string(fake.clock.now.hour));
    settings.setSetting("startmin", std::to_string(fake.clock.now.minute));
    settings.setSetting("shutdown", "1");
  }
  // A mode of "1" starts the quick scan and "2" the smart one, as the cases below pair them.
  void scheduleScan(const char* mode) {
    app::SettingsStore(fake.platform).setSetting("scanmode", mode);
  }

  platform::fake::FakePlatform fake;
  // Records the order in which the schedule calls its callbacks.
  std::vector<std::string> calls;
  // What both scan starters return; false stands for a scan that did not begin.
  bool scanBegins = true;
};

TEST_F(WindowScheduleTest, TheShutdownWaitsForTheEndOfTheScanItStarted) {
  struct Case {
    const char* mode;
    const char* scan;
  } cases[] = {{"1", "quick"}, {"2", "smart"}};
  for (const Case& c : cases) {
    scheduleScan(c.mode);
    calls.clear();
    fake.power.shutdowns = 0;
    // The callbacks show the main page and start a quick or a smart scan; each starter returns
    // whether its scan began.
    WindowSchedule schedule(
        fake.platform, [&] { calls.push_back("main page"); },
        [&] { return calls.push_back("quick"), scanBegins; },
        [&] { return calls.push_back("smart"), scanBegins; });
    schedule.tick();
    EXPECT_THAT(calls, ElementsAre("main page", c.scan));
    EXPECT_EQ(fake.power.shutdowns, 0) << "not while the " << c.scan << " scan runs";
    schedule.tick(); // the same minute fires once
    EXPECT_EQ(calls.size(), 2u);
    // Only the end of the scan the schedule itself started brings the shutdown, and just once.
    schedule.scanFinished();
    EXPECT_EQ(fake.power.shutdowns, 1) << "after the " << c.scan << " scan";
    schedule.scanFinished(); // a later scan of the user's own
    EXPECT_EQ(fake.power.shutdowns, 1);
  }
}

TEST_F(WindowScheduleTest, WithoutAScanTheShutdownComesAtOnceAndAnUnscheduledScanNeverShutsDown) {
  scheduleScan("1");
  scanBegins = false; // another run goes
  // The started scan did not begin, so the tick shuts down at once instead of waiting for
  // scanFinished.
  WindowSchedule schedule(
      fake.platform, [] {}, [&] { return scanBegins; }, [&] { return scanBegins; });
  schedule.tick();
  EXPECT_EQ(fake.power.shutdowns, 1);

  // A schedule that started no scan shuts nothing down when a scan ends.
  WindowSchedule unscheduled(
      fake.platform, [] {}, [] { return true; }, [] { return true; });
  unscheduled.scanFinished();
  EXPECT_EQ(fake.power.shutdowns, 1);
}

} // namespace
} // namespace quorvane::desktop
