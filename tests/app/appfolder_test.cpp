// SPDX-License-Identifier: Apache-2.0
// Where the application folder is.
#include "app/appfolder.h"

#include "platform/fake/fakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::app {
namespace {

// Works on a fake environment and an in-memory file system. SetUp creates the program's folders
// and the home folder; EXPECT_FALSE checks that each createDirectory returns no error.
class AppFolderTest : public ::testing::Test {
protected:
  platform::fake::FakeEnvironment env;
  platform::fake::MemoryFileSystem files;
  void SetUp() override {
    env.executable = "/opt/quorvane/bin/quorvane";
    env.cwd = "/home/alice";
    env.variables["HOME"] = "/home/alice";
    for (const char* folder : {"/opt", "/opt/quorvane", "/opt/quorvane/bin", "/home", "/home/alice"})
      EXPECT_FALSE(files.createDirectory(folder));
  }
  AppFolderChoice choose(std::optional<std::string> given = std::nullopt) {
    // given stands for the --home value; with none, the choice rests on the variables and the file
    // system.
    return chooseAppFolder(given, env, files);
  }
  /// The installed data beside the program: vir.sig and `shipped` (name below the data folder,
  /// content), each in its subfolder.
  void shipData(const std::vector<std::pair<std::string, std::string>>& shipped) {
    const std::string data = "/opt/quorvane/share/quorvane";
    EXPECT_FALSE(files.createDirectory("/opt/quorvane/share"));
    EXPECT_FALSE(files.createDirectory(data));
    files.put(data + "/vir.sig", "shipped");
    for (const auto& [name, content] : shipped) {
      // Creates only the first folder level of each name (the part before the first '/'), so
      // shipped names must be one level deep.
      EXPECT_FALSE(files.createDirectory(data + "/" + name.substr(0, name.find('/'))));
      files.put(data + "/" + name, content);
    }
  }
};

TEST_F(AppFolderTest, CommandLineThenVariableThenPortableThenPerUser) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::optional<std::string> given;
    std::string folder;
    AppFolderSource source;
  } cases[] = {
      {"an installed program: the user's data folder", [] {}, std::nullopt,
       "/home/alice/.local/share/quorvane", AppFolderSource::PerUser},
      {"XDG_DATA_HOME", [&] { env.variables["XDG_DATA_HOME"] = "/data/alice"; }, std::nullopt,
       "/data/alice/quorvane", AppFolderSource::PerUser},
      {"a relative XDG_DATA_HOME is ignored", [&] { env.variables["XDG_DATA_HOME"] = "rel"; },
       std::nullopt, "/home/alice/.local/share/quorvane", AppFolderSource::PerUser},
      {"a program folder holding vir.sig that cannot be written: still per user",
       [&] {
         // vir.sig beside the program would make it portable, but the folder cannot be written, so
         // the choice falls back to the per-user folder.
         files.put("/opt/quorvane/bin/vir.sig", "");
         files.readOnly.insert("/opt/quorvane/bin");
       },
       std::nullopt, "/home/alice/.local/share/quorvane", AppFolderSource::PerUser},
      {"a portable folder: vir.sig and writable",
       [&] { files.put("/opt/quorvane/bin/vir.sig", ""); }, std::nullopt, "/opt/quorvane/bin",
       AppFolderSource::Portable},
      {"QUORVANE_HOME", [&] { env.variables["QUORVANE_HOME"] = "/srv/qv/"; }, std::nullopt,
       "/srv/qv", AppFolderSource::Variable},
      {"an empty QUORVANE_HOME counts as none", [&] { env.variables["QUORVANE_HOME"] = ""; },
       std::nullopt, "/home/alice/.local/share/quorvane", AppFolderSource::PerUser},
      {"--home, relative", [&] { env.variables["QUORVANE_HOME"] = "/srv/qv"; },
       std::string("data"), "/home/alice/data", AppFolderSource::CommandLine},
      {"--home, absolute", [] {}, std::string("/abs"), "/abs", AppFolderSource::CommandLine},
      {"no HOME, nothing else: none", [&] { env.variables.erase("HOME"); }, std::nullopt, "",
       AppFolderSource::PerUser},
      {"a data folder the system names comes before the variables",
       [&] {
         // Both the system data folder and XDG_DATA_HOME are set, and the expected folder shows
         // which one wins.
         env.dataFolder = "/appdata/alice";
         env.variables["XDG_DATA_HOME"] = "/data/alice";
       },
       std::nullopt, "/appdata/alice/quorvane", AppFolderSource::PerUser},
  };
  // Each case starts from the same state: SetUp again, HOME as the only variable, no system data
  // folder, no read-only folders and no vir.sig beside the program. This way no case's arrangement
  // leaks into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    env.variables = {{"HOME", "/home/alice"}};
    env.dataFolder.reset();
    files.readOnly.clear();
    platform::ignoreError(files.removeFile("/opt/quorvane/bin/vir.sig"),
                          "only that it is gone counts: an earlier case may have removed it");
    c.arrange();
    AppFolderChoice choice = choose(c.given);
    EXPECT_EQ(choice.folder, c.folder);
    EXPECT_EQ(choice.source, c.source);
  }
}

TEST_F(AppFolderTest, ANewFolderIsPrivateAndSeededWithoutOverwriting) {
  shipData({{"lang/english.ini", "[001]"}, {"keys/publisher.pub", "PUBLIC KEY"}});
  AppFolderChoice choice = choose();
  EXPECT_EQ(choice.dataFolder, "/opt/quorvane/share/quorvane");
  // The first preparation copies vir.sig and every shipped file into the new per-user folder.
  ASSERT_FALSE(prepareAppFolder(choice, files));
  EXPECT_EQ(files.content("/home/alice/.local/share/quorvane/vir.sig"), "shipped");
  EXPECT_EQ(files.content("/home/alice/.local/share/quorvane/lang/english.ini"), "[001]");
  // The publisher's keys: from here on, updates must be signed by them.
  EXPECT_EQ(files.content("/home/alice/.local/share/quorvane/keys/publisher.pub"), "PUBLIC KEY");

  // An updated vir.sig and a user's own language file stay as they are.
  files.put("/home/alice/.local/share/quorvane/vir.sig", "updated");
  files.put("/home/alice/.local/share/quorvane/lang/english.ini", "mine");
  files.put("/opt/quorvane/share/quorvane/lang/french.ini", "[001]");
  // The second preparation must keep the changed vir.sig and english.ini, yet still copy
  // french.ini, which is new in the shipped data.
  ASSERT_FALSE(prepareAppFolder(choice, files));
  EXPECT_EQ(files.content("/home/alice/.local/share/quorvane/vir.sig"), "updated");
  EXPECT_EQ(files.content("/home/alice/.local/share/quorvane/lang/english.ini"), "mine");
  EXPECT_EQ(files.content("/home/alice/.local/share/quorvane/lang/french.ini"), "[001]");
}

TEST_F(AppFolderTest, RulesAreSeededIntoAFolderThatHasNoneYet) {
  shipData({{"rules/test_file.yar", "rule a { condition: true }"},
            {"rules/packers.yar", "rule b { condition: true }"}});
  AppFolderChoice choice = choose();
  ASSERT_FALSE(prepareAppFolder(choice, files));
  const std::string rules = "/home/alice/.local/share/quorvane/rules/";
  EXPECT_EQ(files.content(rules + "test_file.yar"), "rule a { condition: true }");
  EXPECT_EQ(files.content(rules + "packers.yar"), "rule b { condition: true }");
  // A rule file the user removed or changed stays so when the folder is prepared again.
  EXPECT_FALSE(files.removeFile(rules + "packers.yar"));
  files.put(rules + "test_file.yar", "rule mine { condition: false }");
  // Preparing again must neither bring back the removed rule file nor overwrite the changed one.
  ASSERT_FALSE(prepareAppFolder(choice, files));
  EXPECT_FALSE(files.exists(rules + "packers.yar"));
  EXPECT_EQ(files.content(rules + "test_file.yar"), "rule mine { condition: false }");
}

TEST(StaleTemporariesTest, OnlyTemporariesOfProcessesThatAreGoneAreRemoved) {
  platform::fake::FakePlatform fake;
  EXPECT_FALSE(fake.files.createDirectory("/app"));
  fake.processes.add(4242, "/usr/bin/quorvane");
  for (const char* name : {"vir.sig.tmp-99999", "qrntfiles.sig.tmp-4242", "notes.tmp-abc", "vir.sig",
                           ".tmp-1"})
    fake.files.put(std::string("/app/") + name, "x");
  // Only vir.sig.tmp-99999 belongs to a process that is not running. 4242 is running, and the
  // other names end in no process number or have no name before .tmp-, so the count is 1.
  EXPECT_EQ(removeStaleTemporaries(fake.platform, "/app"), 1);
  EXPECT_FALSE(fake.files.exists("/app/vir.sig.tmp-99999"));
  for (const char* kept : {"qrntfiles.sig.tmp-4242", "notes.tmp-abc", "vir.sig", ".tmp-1"})
    EXPECT_TRUE(fake.files.exists(std::string("/app/") + kept)) << kept;
}

TEST(PathTextTest, PathsAreMadeAbsoluteAndNormalized) {
  EXPECT_EQ(absolutePath(".", "/home/a"), "/home/a");
  EXPECT_EQ(absolutePath("./x/../y//z/", "/home/a"), "/home/a/y/z");
  // Going up past the root stops at the root.
  EXPECT_EQ(absolutePath("../../../..", "/home/a"), "/");
  EXPECT_EQ(absolutePath("/abs/./p", "/home/a"), "/abs/p");
  // An empty path stays empty rather than becoming the base folder.
  EXPECT_EQ(absolutePath("", "/home/a"), "");
}

TEST(PathTextTest, TheFolderOfAPathKeepsItsRoot) {
  EXPECT_EQ(folderOf("/opt/q/quorvane"), "/opt/q");
  EXPECT_EQ(folderOf("/quorvane"), "/");
  // A bare name has no folder, so the result is empty.
  EXPECT_EQ(folderOf("quorvane"), "");
#ifdef _WIN32
  // The program's own path as Windows gives it.
  EXPECT_EQ(folderOf("C:\\Program Files\\Quorvane\\quorvane.exe"), "C:\\Program Files\\Quorvane");
  EXPECT_EQ(folderOf("C:\\quorvane.exe"), "C:\\");
  // A network path keeps the separator after the share, as a drive root keeps its backslash.
  EXPECT_EQ(folderOf("\\\\server\\share\\q.exe"), "\\\\server\\share\\");
#endif
}

} // namespace
} // namespace quorvane::app
