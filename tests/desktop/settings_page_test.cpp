// SPDX-License-Identifier: Apache-2.0
#include "desktop/settings_page.h"

#include "app/settings.h"
#include "platform/fake/fakes.h"
#include "scan/path_exclusions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvane::desktop {
namespace {

using platform::Hive;

// The store and the page share one fake platform, so what the test writes through the store the
// page reads back, and the reverse.
class SettingsPageTest : public ::testing::Test {
protected:
  platform::fake::FakePlatform fake;
  app::SettingsStore settings{fake.platform};
  SettingsPage page{fake.platform, "/app"};
};

TEST_F(SettingsPageTest, ShowsTheStoredActionAndThePolicyForAutorun) {
  // The stored action is one above the page's option index: "2" shows as option 1, and choosing
  // option 2 at the next test stores "3".
  settings.setSetting("threatfound", "2");
  settings.setSetting("usbautorun", "0");
  std::string policy = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
  fake.registry.createKey(Hive::LocalMachine, policy);
  // The Explorer policy value under the machine hive is what ticks the autorun box here, though
  // usbautorun holds "0".
  settings.regWriteNumber("HKEY_LOCAL_MACHINE\\" + policy, "NoDriveTypeAutoRun", 255);
  SettingsPageState state = page.state();
  EXPECT_EQ(state.threatAction, 1);
  EXPECT_TRUE(state.autorunDisabled);
  EXPECT_FALSE(state.startWithSystem);
  // Any text naming no option, whether not a number, empty or out of range like "0" and "4", shows
  // as -1.
  for (const char* none : {"x", "0", "4", ""}) {
    settings.setSetting("threatfound", none);
    EXPECT_EQ(page.state().threatAction, -1) << "\"" << none << "\" marks no option";
  }
}

TEST_F(SettingsPageTest, EachSwitchIsStoredAndShownAgain) {
  page.chooseThreatAction(2);
  EXPECT_EQ(settings.setting("threatfound"), "3");
  EXPECT_EQ(page.state().threatAction, 2);
  ASSERT_FALSE(page.setStartWithSystem(true));
  ASSERT_FALSE(page.setContextMenu(true));
  // Ticking the autorun box writes both usbautorun and the policy; unticking below only turns
  // usbautorun back to "0".
  page.setAutorunDisabled(true);
  SettingsPageState state = page.state();
  EXPECT_TRUE(state.startWithSystem);
  EXPECT_TRUE(state.contextMenu);
  EXPECT_TRUE(state.autorunDisabled);
  ASSERT_FALSE(page.setStartWithSystem(false));
  page.setAutorunDisabled(false);
  EXPECT_FALSE(page.state().startWithSystem);
  EXPECT_EQ(settings.setting("usbautorun"), "0");
  EXPECT_TRUE(page.state().autorunDisabled) << "unticking leaves the policy, which the box shows";
}

TEST_F(SettingsPageTest, TheExclusionsRowStoresWhatAScanCanUseAndSaysWhyNotOtherwise) {
  EXPECT_TRUE(page.state().exclusions.empty());
  // An empty answer means the expression was taken; it is stored without the blanks at its ends.
  EXPECT_EQ(page.addExclusion("  ^/home/me/builds$\t"), "") << "blanks at the ends dropped";
  EXPECT_EQ(page.addExclusion("\\.iso$"), "");
  EXPECT_EQ(page.addExclusion("\\.iso$"), "") << "there already: nothing to tell";
  EXPECT_EQ(page.state().exclusions, (std::vector<std::string>{"^/home/me/builds$", "\\.iso$"}));
  // Each is refused with the message and not stored: an unclosed group, blanks that leave nothing
  // once trimmed, and a repeat bound of 2000; the list below holds only the one left after
  // removal.
  for (const char* refused : {"(a", "   ", "a{1,2000}"})
    EXPECT_THAT(page.addExclusion(refused),
                ::testing::StartsWith("Not an expression a scan can use: "))
        << refused;
  EXPECT_EQ(page.removeExclusion("^/home/me/builds$"), "");
  EXPECT_EQ(page.removeExclusion("^/home/me/builds$"), "") << "gone already: nothing to tell";
  EXPECT_EQ(page.state().exclusions, (std::vector<std::string>{"\\.iso$"}));
  // value() fails the test if nothing is stored, so this also checks that the list was written
  // where scans read it.
  EXPECT_EQ(scan::storedExclusions(fake.platform).value(), page.state().exclusions)
      << "what every scan and guard reads";
}

} // namespace
} // namespace quorvane::desktop
