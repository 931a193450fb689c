// SPDX-License-Identifier: Apache-2.0
#include "desktop/settings_page.h"

#include "app/settings.h"
#include "platform/fake/fakes.h"

#include <gtest/gtest.h>

namespace quorvane::desktop {
namespace {

using platform::Hive;

class SettingsPageTest : public ::testing::Test {
protected:
  platform::fake::FakePlatform fake;
  app::SettingsStore settings{fake.platform};
  SettingsPage page{fake.platform, "/app"};
};

TEST_F(SettingsPageTest, ShowsTheStoredActionAndThePolicyForAutorun) {
  settings.setSetting("threatfound", "2");
  settings.setSetting("usbautorun", "0");
  std::string policy = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
  fake.registry.createKey(Hive::LocalMachine, policy);
  settings.regWriteNumber("HKEY_LOCAL_MACHINE\\" + policy, "NoDriveTypeAutoRun", 255);
  SettingsPageState state = page.state();
  EXPECT_EQ(state.threatAction, 1);
  EXPECT_TRUE(state.autorunDisabled);
  EXPECT_FALSE(state.startWithSystem);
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

} // namespace
} // namespace quorvane::desktop
