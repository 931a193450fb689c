// SPDX-License-Identifier: Apache-2.0
// `quorvane` on an application folder that someone else could change: a folder of another
// user's, or one others may write to, is refused however it is named; links in the places of
// the registry store, the quarantine index and the threat log are never followed.
#include "platform/registry_store.h"
#include "support/run_cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unistd.h>

namespace quorvane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

/// A file of root's, shaped as records: shown anywhere, it would be read through a link.
constexpr const char* kSecretText = "root-only.exe|12/12/2026|/root/private/plans.txt\r\n"
                                    "second.exe|12/12/2026|/root/private/keys.txt\r\n";

class CliAppFolderTest : public ::testing::Test {
protected:
  TempDir home, tree;
  std::string secret; ///< a file of root's, readable by root alone, shaped as a record

  void SetUp() override {
    fs::copy_file(std::string(QUORVANE_DATA_DIR) + "/vir.sig", home / "vir.sig");
    secret = tree.write("secret", kSecretText);
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
  }
  CliResult q(std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home.path()});
    return runCli(args, "", tree.path());
  }
};

TEST_F(CliAppFolderTest, AFolderOthersCouldChangeIsRefusedHoweverItIsNamed) {
  struct Shape {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* why;
  };
  const Shape shapes[] = {
      {"another user's",
       [](const std::string& folder) { ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0); },
       "it is owned by neither this user nor root"},
      {"writable by everyone",
       [](const std::string& folder) {
         fs::permissions(folder, fs::perms::all, fs::perm_options::replace);
       },
       "others (its group or everyone) may write to it"},
      {"writable by everyone, sticky",
       [](const std::string& folder) {
         fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
       },
       "others (its group or everyone) may write to it"},
      {"writable by its group",
       [](const std::string& folder) {
         fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all,
                         fs::perm_options::replace);
       },
       "others (its group or everyone) may write to it"},
  };
  struct Naming {
    const char* how;
    std::function<CliResult(const std::string& user)> run; ///< `user`: the folder HOME names
    std::string folderBelow;                               ///< the application folder in it
  };
  const Naming namings[] = {
      {"--home",
       [&](const std::string& user) {
         return runCli({"--home", user, "history"}, "", tree.path());
       },
       ""},
      {"QUORVANE_HOME",
       [&](const std::string& user) {
         return runCli({"history"}, "", tree.path(), {"QUORVANE_HOME=" + user});
       },
       ""},
      {"HOME",
       [&](const std::string& user) {
         // A copy of the program, in a folder of its own that is no portable one.
         TempDir programs;
         fs::copy_file(QUORVANE_BIN, programs / "quorvane");
         return runCommandLine("cd " + shellQuote(tree.path()) +
                               " && env -u QUORVANE_HOME XDG_DATA_HOME= HOME=" + shellQuote(user) +
                               " " + shellQuote(programs / "quorvane") + " history");
       },
       "/.local/share/quorvane"},
  };
  bool root = ::geteuid() == 0;
  for (const Naming& naming : namings) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(std::string(naming.how) + ", a folder " + shape.what);
      if (std::string(shape.what) == "another user's" && !root)
        continue; // giving a folder away needs root
      TempDir user;
      std::string folder = user.path() + naming.folderBelow;
      fs::create_directories(folder);
      shape.make(folder);
      CliResult refused = naming.run(user.path());
      EXPECT_EQ(refused.status, 2) << refused.out;
      EXPECT_THAT(refused.err,
                  HasSubstr("cannot use the application folder " + folder + ": " + shape.why));
      EXPECT_EQ(treeListing(folder), "") << "nothing is made in it";
    }
  }
  // A folder the program makes itself is this user's and closed to others, whatever the creation
  // mask: it is used, now and at the next start.
  TempDir user;
  std::string made = user / "new/quorvane";
  for (int start = 0; start < 2; ++start) {
    CliResult used =
        runCommandLine("umask 002 && cd " + shellQuote(tree.path()) + " && " +
                       shellQuote(QUORVANE_BIN) + " --home " + shellQuote(made) + " history");
    EXPECT_EQ(used.status, 0) << used.err;
  }
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(CliAppFolderTest, ARegistryStoreLinkMakesNothingThroughIt) {
  // A link to a file of root's, to a name not taken yet, and to another program's database.
  std::string database = tree / "other.db";
  {
    platform::SqliteRegistry other(database); // another program's database
  }
  std::string databaseBefore = tree.read("other.db");
  for (std::string target : {secret, tree / "new.db", database}) {
    SCOPED_TRACE(target);
    fs::remove(home / "registry.db");
    fs::create_symlink(target, home / "registry.db");
    CliResult refused = q({"history"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.err, HasSubstr("registry.db"));
    EXPECT_THAT(refused.err, HasSubstr("link"));
    EXPECT_EQ(tree.read("secret"), kSecretText);
    EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(tree / "new.db"));
    EXPECT_EQ(tree.read("other.db"), databaseBefore);
    EXPECT_FALSE(fs::exists(tree / "other.db-wal"));
  }
}

TEST_F(CliAppFolderTest, AnIndexOrLogLinkShowsNothingOfItsTargetAndSaysWhy) {
  struct Case {
    const char* file;
    std::vector<std::string> command;
  };
  const Case cases[] = {
      {"qrntfiles.sig", {"quarantine", "list"}},
      {"qrntfiles.sig", {"quarantine", "list", "--json"}},
      {"threatlog.sig", {"history"}},
      {"threatlog.sig", {"history", "--json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.front() + " " + c.command.back());
    fs::remove(home / c.file);
    fs::create_symlink(secret, home / c.file);
    CliResult shown = q(c.command);
    EXPECT_EQ(shown.status, 2);
    EXPECT_EQ(shown.out, "");
    EXPECT_THAT(shown.err, HasSubstr(std::string("cannot read ") + c.file +
                                     ": a link on the way was not followed"));
    EXPECT_THAT(shown.err, ::testing::Not(HasSubstr("root-only.exe")));
  }
}

TEST_F(CliAppFolderTest, DeletingThroughAnIndexLinkWritesNothingThroughOrBesideIt) {
  fs::create_directories(home / "qrnt");
  fs::create_symlink(secret, home / "qrntfiles.sig");
  std::string before = treeListing(home.path());
  CliResult removed = q({"quarantine", "delete", "1"});
  EXPECT_EQ(removed.status, 2);
  EXPECT_THAT(removed.err, HasSubstr("cannot read qrntfiles.sig"));
  EXPECT_TRUE(fs::is_symlink(home / "qrntfiles.sig"));
  EXPECT_EQ(tree.read("secret"), kSecretText);
  // What the run itself keeps (its registry store) aside, no file came next to the link.
  std::string after = treeListing(home.path());
  for (const char* own :
       {"datafiles.lock\n", "registry.db\n", "registry.db-shm\n", "registry.db-wal\n"})
    if (auto at = after.find(own); at != std::string::npos && before.find(own) == std::string::npos)
      after.erase(at, std::string(own).size());
  EXPECT_EQ(after, before);
}

TEST_F(CliAppFolderTest, ARewrittenIndexKeepsItsMode) {
  for (const char* name : {"a.exe", "b.exe", "c.exe"})
    tree.write(name, eicarText());
  ASSERT_EQ(q({"scan", "--action", "quarantine", "."}).status, 1);
  for (fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read}) {
    SCOPED_TRACE(static_cast<int>(mode));
    fs::permissions(home / "qrntfiles.sig", mode, fs::perm_options::replace);
    CliResult removed = q({"quarantine", "delete", "1"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(fs::status(home / "qrntfiles.sig").permissions() & fs::perms::all, mode);
  }
  EXPECT_EQ(q({"quarantine", "list"}).out.find("2. "), std::string::npos) << "two went, one left";
}

} // namespace
} // namespace quorvane::testing
