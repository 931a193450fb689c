// SPDX-License-Identifier: Apache-2.0
#include "schedule/integration.h"

#include "app/settings.h"
#include "platform/fake/fakes.h"
#include "platform/linux/linux_platform.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace quorvane::schedule {
namespace {

using platform::Hive;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class IntegrationTest : public ::testing::Test {
protected:
  // The expected task, run-value and verb paths below all sit in /opt/Q, the folder of this
  // executable, for example "/opt/Q/quorvaneam" and "/opt/Q/infoexe".
  IntegrationTest() { fake.environment.executable = "/opt/Q/quorvane"; }
  // Reads the named value under kRunKey in the current-user hive and returns only its text;
  // callers that need to know whether the value exists use `.first` of regReadText instead.
  std::string runValue(const std::string& name) {
    return settings.regReadText(Hive::CurrentUser, kRunKey, name).second;
  }
  platform::fake::FakePlatform fake;
  app::SettingsStore settings{fake.platform};
  SystemIntegration integration{fake.platform};
};

TEST_F(IntegrationTest, StartWithSystemMakesTheTaskAndTheRunValue) {
  ASSERT_FALSE(integration.setStartWithSystem(true));
  ASSERT_EQ(fake.integration.tasks.count(std::string(kLogonTaskName)), 1u);
  const platform::LogonTask& task = fake.integration.tasks.begin()->second;
  EXPECT_EQ(task.program, "/opt/Q/quorvaneam");
  EXPECT_THAT(task.arguments, ElementsAre("s"));
  // The run value joins the program and its argument with a single space, matching the task's
  // program and arguments.
  EXPECT_EQ(runValue("Quorvane Anti Malware"), "/opt/Q/quorvaneam s");
  EXPECT_EQ(settings.setting("start Quorvane Antimalware"), "1");
  EXPECT_TRUE(integration.currentState().startWithSystem);

  ASSERT_FALSE(integration.setStartWithSystem(false));
  EXPECT_THAT(fake.integration.tasks, IsEmpty());
  // `.first` being false shows that the value was removed, not merely emptied.
  EXPECT_FALSE(settings.regReadText(Hive::CurrentUser, kRunKey, "Quorvane Anti Malware").first);
  EXPECT_EQ(settings.setting("start Quorvane Antimalware"), "0");
}

TEST_F(IntegrationTest, AFailedSwitchIsReportedAndChangesNothing) {
  // With the fake failing, the switch reports true and neither the run value nor the stored
  // setting is written; the setting stays "" because it was never stored.
  fake.integration.failing = true;
  EXPECT_TRUE(integration.setStartWithSystem(true));
  EXPECT_FALSE(settings.regReadText(Hive::CurrentUser, kRunKey, "Quorvane Anti Malware").first);
  EXPECT_EQ(settings.setting("start Quorvane Antimalware"), "");
  EXPECT_TRUE(integration.setContextMenu(true));
  EXPECT_EQ(settings.setting("addmenu"), "");
  // The verb keys must be absent from the local-machine hive after the failed call, so a failure
  // leaves no partial context-menu entry.
  EXPECT_FALSE(settings.regKeyExists(Hive::LocalMachine, kFolderVerbKey)) << "no verb half made";
  EXPECT_FALSE(settings.regKeyExists(Hive::LocalMachine, kDriveVerbKey));
}

TEST_F(IntegrationTest, ScanAtStartupTogglesTheCompanionsRunValue) {
  // The argument is the current state: false means off, so the call turns scanning at startup on
  // and returns true, writing the companion's run value with argument "a".
  EXPECT_TRUE(integration.toggleScanAtStartup(false));
  EXPECT_EQ(runValue("infoexe.exe"), "/opt/Q/infoexe a");
  // The switch is read back as a number under the full local-machine path of kSettingsKey, and it
  // reads as "1".
  EXPECT_EQ(settings.regReadNumber("HKEY_LOCAL_MACHINE\\" + std::string(app::kSettingsKey),
                                   "start Quorvane Antimalware"),
            "1");
  // Passing true turns it off and returns false, removing the run value and storing "0".
  EXPECT_FALSE(integration.toggleScanAtStartup(true));
  EXPECT_FALSE(settings.regReadText(Hive::CurrentUser, kRunKey, "infoexe.exe").first);
  EXPECT_EQ(settings.setting("start Quorvane Antimalware"), "0");
}

TEST_F(IntegrationTest, ContextMenuOnWritesBothVerbsAndOffLeavesNoKey) {
  ASSERT_FALSE(integration.setContextMenu(true));
  // Both the folder verb key and the drive verb key get the same three entries: a default value
  // holding the verb name, a command subkey holding the program and a quoted "%1", and an icon
  // holding the program.
  for (std::string_view key : {kFolderVerbKey, kDriveVerbKey}) {
    EXPECT_EQ(settings.regReadText(Hive::LocalMachine, key, "").second, kVerbName);
    EXPECT_EQ(settings.regReadText(Hive::LocalMachine, std::string(key) + "\\command", "").second,
              "/opt/Q/quorvaneam \"%1\"");
    EXPECT_EQ(settings.regReadText(Hive::LocalMachine, key, "icon").second, "/opt/Q/quorvaneam");
  }
  EXPECT_EQ(fake.integration.actions.count(std::string(kVerbName)), 1u);
  EXPECT_EQ(settings.setting("addmenu"), "1");
  EXPECT_TRUE(integration.currentState().contextMenu);

  // Turning the menu off deletes both whole keys, not just their values, and removes the fake
  // action registered under the verb name.
  ASSERT_FALSE(integration.setContextMenu(false));
  EXPECT_FALSE(settings.regKeyExists(Hive::LocalMachine, kFolderVerbKey));
  EXPECT_FALSE(settings.regKeyExists(Hive::LocalMachine, kDriveVerbKey));
  EXPECT_THAT(fake.integration.actions, IsEmpty());
  EXPECT_EQ(settings.setting("addmenu"), "0");
}

TEST_F(IntegrationTest, TheAutorunStateFollowsThePolicy) {
  settings.setSetting("usbautorun", "1");
  // autorunDisabled comes from the NoDriveTypeAutoRun policy value, not from the "usbautorun"
  // setting, so a stored "1" alone leaves it false.
  EXPECT_FALSE(integration.currentState().autorunDisabled) << "the stored switch is not the policy";
  std::string policy = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
  EXPECT_FALSE(fake.registry.createKey(Hive::LocalMachine, policy));
  settings.regWriteNumber("HKEY_LOCAL_MACHINE\\" + policy, "NoDriveTypeAutoRun", 255);
  settings.setSetting("usbautorun", "0");
  // With the policy value written as 255, the state reads as disabled even though the stored
  // setting now says "0".
  EXPECT_TRUE(integration.currentState().autorunDisabled);
  EXPECT_FALSE(integration.currentState().startWithSystem);
}

// The .desktop file name is the entry name lowercased with spaces turned into hyphens, for example
// "Quorvane Anti Malware" becomes "quorvane-anti-malware.desktop".
TEST(LinuxIntegrationTest, AutostartEntryAndFolderActionFiles) {
  testing::TempDir dir;
  platform::LinuxIntegration integration(dir / "config/autostart", dir / "data/applications");
  ASSERT_FALSE(
      integration.createLogonTask({"Quorvane Anti Malware", "/opt/My Apps/quorvaneam", {"s"}, {}}));
  std::string entry = dir.read("config/autostart/quorvane-anti-malware.desktop");
  EXPECT_THAT(entry, HasSubstr("[Desktop Entry]\nType=Application\nName=Quorvane Anti Malware\n"));
  // The program path contains a space, so it is quoted in Exec, while the argument "s" is not.
  EXPECT_THAT(entry, HasSubstr("\nExec=\"/opt/My Apps/quorvaneam\" s\n"));
  ASSERT_FALSE(integration.installFolderAction(
      {"Scan with Quorvane Antimalware", "/opt/q/quorvaneam", "/opt/q/quorvaneam", {}}));
  std::string action = dir.read("data/applications/scan-with-quorvane-antimalware.desktop");
  // The folder action passes the chosen folder as %f and registers for the inode/directory MIME
  // type.
  EXPECT_THAT(action, HasSubstr("\nExec=/opt/q/quorvaneam %f\n"));
  EXPECT_THAT(action, HasSubstr("\nMimeType=inode/directory;\n"));

  ASSERT_FALSE(integration.deleteLogonTask("Quorvane Anti Malware"));
  // Deleting an entry that is already gone still returns false, so a missing entry is not treated
  // as an error.
  ASSERT_FALSE(integration.deleteLogonTask("Quorvane Anti Malware")); // gone already: fine
  ASSERT_FALSE(integration.removeFolderAction("Scan with Quorvane Antimalware"));
  // std::filesystem::is_empty throws for a path that does not exist, so this also checks that the
  // folders remain after their files are removed.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "config/autostart"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "data/applications"));
}

TEST(LinuxIntegrationTest, EntriesCarryTheApplicationFolderTheyNeed) {
  testing::TempDir dir;
  platform::LinuxIntegration integration(dir / "config/autostart", dir / "data/applications");
  ASSERT_FALSE(integration.createLogonTask(
      {"Quorvane Anti Malware", "/usr/bin/quorvaneam", {"s"}, {"QUORVANE_HOME=/srv/my q"}}));
  EXPECT_THAT(dir.read("config/autostart/quorvane-anti-malware.desktop"),
              HasSubstr("\nExec=env \"QUORVANE_HOME=/srv/my q\" /usr/bin/quorvaneam s\n"));
  ASSERT_FALSE(integration.installFolderAction({"Scan with Quorvane Antimalware",
                                                "/usr/bin/quorvaneam",
                                                "/usr/bin/quorvaneam",
                                                {"QUORVANE_HOME=/srv/q"}}));
  EXPECT_THAT(dir.read("data/applications/scan-with-quorvane-antimalware.desktop"),
              HasSubstr("\nExec=env \"QUORVANE_HOME=/srv/q\" /usr/bin/quorvaneam %f\n"));
}

TEST_F(IntegrationTest, OnlyAFolderTheProgramsWouldNotChooseThemselvesIsCarried) {
  // HOME decides the default data folder "/home/alice/.local/share/quorvane", so that folder
  // carries no QUORVANE_HOME.
  fake.environment.variables["HOME"] = "/home/alice";
  for (const char* folder : {"/home", "/home/alice"})
    EXPECT_FALSE(fake.files.createDirectory(folder));
  struct Case {
    std::string folder;
    std::vector<std::string> carried;
  } cases[] = {{"/home/alice/.local/share/quorvane", {}}, // the default: nothing to carry
               {"/srv/quorvane", {"QUORVANE_HOME=/srv/quorvane"}},
               {"", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // The second constructor argument is the data folder; "/srv/quorvane" is carried as
    // QUORVANE_HOME, while the default and "" carry nothing.
    SystemIntegration withFolder(fake.platform, c.folder);
    ASSERT_FALSE(withFolder.setStartWithSystem(true));
    ASSERT_FALSE(withFolder.setContextMenu(true));
    // The fake is shared across the cases, and each case enables both features again before
    // reading the first task and the first action.
    EXPECT_EQ(fake.integration.tasks.begin()->second.environment, c.carried);
    EXPECT_EQ(fake.integration.actions.begin()->second.environment, c.carried);
  }
}

TEST(LinuxIntegrationTest, AnAutostartFolderThatCannotBeWrittenIsReported) {
  testing::TempDir dir;
  // A regular file named "config" stands where the autostart folder's parent must be created, so
  // writing the entry fails.
  dir.write("config", "a file where the folder should be");
  platform::LinuxIntegration integration(dir / "config/autostart", dir / "apps");
  EXPECT_TRUE(
      integration.createLogonTask({"Quorvane Anti Malware", "/opt/q/quorvaneam", {"s"}, {}}));
  // The blocking file is left untouched by the failed attempt.
  EXPECT_EQ(dir.read("config"), "a file where the folder should be");
}

} // namespace
} // namespace quorvane::schedule
