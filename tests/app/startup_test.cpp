// SPDX-License-Identifier: Apache-2.0
#include "app/startup.h"

#include "platform/fake/fakes.h"
#include "platform/linux/linux_platform.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace quorvane::app {
namespace {

// One letter s or m, in any case and with spaces around it, starts silently, but "sm" does not. An
// absolute Unix path, a quoted path with spaces or a drive-letter path is a folder request; a
// relative path is not.
TEST(StartupArgumentsTest, ModeAndFolderRequestOfTheArgumentText) {
  struct Case {
    const char* arguments;
    StartMode mode;
    bool folder;
  } cases[] = {
      {"", StartMode::Normal, false},
      {"s", StartMode::Silent, false},
      {"S ", StartMode::Silent, false},
      {"  m", StartMode::Silent, false},
      {"sm", StartMode::Normal, false},
      {"/home/u/Data", StartMode::Normal, true},
      {"\"/home/u/My Data\"", StartMode::Normal, true},
      {"D:\\Data", StartMode::Normal, true},
      {"relative/path", StartMode::Normal, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(startModeOf(c.arguments), c.mode) << c.arguments;
    EXPECT_EQ(isFolderRequest(c.arguments), c.folder) << c.arguments;
  }
  // The arguments after the program name are joined with single spaces. With only the program
  // name, the text is empty.
  const char* argv[] = {"quorvaneam", "/home/u/My", "Data"};
  EXPECT_EQ(argumentText(3, argv), "/home/u/My Data");
  EXPECT_EQ(argumentText(1, argv), "");
}

// The first start holds the instance lock, and with no folder request it writes no signal file.
// While that lock is held, a second start writes its argument text as given, quotes and all, plus
// CRLF, and reports another instance.
TEST(RunStartupTest, ASecondInstanceLeavesItsRequestAndEnds) {
  platform::fake::FakePlatform fake;
  EXPECT_FALSE(fake.files.createDirectory("/app"));
  StartupResult first = runStartup(fake.platform, "/app", "S ");
  EXPECT_FALSE(first.anotherInstance);
  EXPECT_EQ(first.mode, StartMode::Silent);
  EXPECT_FALSE(fake.files.exists("/app/folderscan.sig"));

  StartupResult second = runStartup(fake.platform, "/app", "\"/home/u/Data\"");
  EXPECT_TRUE(second.anotherInstance);
  EXPECT_TRUE(second.requestWritten);
  EXPECT_EQ(fake.files.content("/app/folderscan.sig"), "\"/home/u/Data\"\r\n");

  // Once the lock is released, the next start goes on normally. It still writes its folder
  // request, replacing the earlier content.
  first.instanceLock.reset(); // the first instance ends
  StartupResult third = runStartup(fake.platform, "/app", "/home/u/Other");
  EXPECT_FALSE(third.anotherInstance) << "no instance runs: this one goes on";
  EXPECT_EQ(third.mode, StartMode::Normal);
  EXPECT_EQ(fake.files.content("/app/folderscan.sig"), "/home/u/Other\r\n");
}

// On the real file system, a second tryLock of the same file in one process fails with
// resource_unavailable_try_again.
TEST(RunStartupTest, TheLockIsARealFileLockBetweenProcesses) {
  testing::TempDir home;
  platform::LinuxFileSystem files;
  auto held = files.tryLock(home / kInstanceLockFile);
  ASSERT_TRUE(held);
  EXPECT_EQ(files.tryLock(home / kInstanceLockFile).error(),
            std::errc::resource_unavailable_try_again);
  // Another process sees the lock too.
  std::string command = "flock -n " + home / kInstanceLockFile + " true";
  // flock -n exits nonzero when it cannot take the lock at once, so this shows the lock is visible
  // to another process.
  EXPECT_NE(std::system(command.c_str()), 0);
  held->reset();
  // Once the held lock is reset, the file can be locked again.
  EXPECT_TRUE(files.tryLock(home / kInstanceLockFile));
}

TEST(RunStartupTest, TheInstanceLockIsNeverTakenThroughALink) {
  // The lock file is a link to another user's file, or to a name not taken yet: neither is
  // created, opened or locked, and this start does not go on as the one instance.
  testing::TempDir home, other;
  std::string taken = other.write("theirs", "their file\n");
  // One round uses an existing target and the other a name that does not exist. Each round removes
  // the previous link first.
  for (std::string target : {taken, other / "new"}) {
    SCOPED_TRACE(target);
    std::filesystem::remove(home / kInstanceLockFile);
    std::filesystem::create_symlink(target, home / kInstanceLockFile);
    // The platform is a real one rooted at the temporary home, so the link is met on disk.
    platform::SystemPlatform system(home.path());
    StartupResult start = runStartup(system.get(), home.path(), "");
    EXPECT_FALSE(start.instanceLock);
    EXPECT_EQ(other.read("theirs"), "their file\n");
    EXPECT_FALSE(std::filesystem::exists(other / "new"));
    // flock -n exiting 0 shows the existing target was left unlocked.
    EXPECT_EQ(std::system(("flock -n " + taken + " true").c_str()), 0) << "not locked";
  }
}

} // namespace
} // namespace quorvane::app
