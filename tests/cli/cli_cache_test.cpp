// SPDX-License-Identifier: Apache-2.0
// The file-key cache end to end: a second scan answers unchanged files without reading them and
// finds what an update lists; a file rewritten with its times set back, replaced by a rename or
// made anew in a freed inode is read again; --no-cache and `cache clear`.
#include "platform/linux/linux_platform.h"
#include "support/cli_home_and_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace quorvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class CliCacheTest : public CliHomeAndTree {
protected:
  void SetUp() override {
    struct stat st {};
    ASSERT_EQ(::stat(tree.path().c_str(), &st), 0);
    if (!platform::LinuxFileSystem().keepsStableIdentities(st.st_dev))
      GTEST_SKIP() << "the test folder's file system is not one the cache trusts";
  }
  /// Waits until what was just written has settled: a file changed less than 2 s before it is
  /// read is not kept (a write in the same tick of the file system's clock could keep its times).
  static void letSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(2100)); }
  std::string lastRun() {
    std::string out = quorvane({"cache", "stats"}).out;
    std::size_t at = out.find("last run: ");
    return at == std::string::npos ? out : out.substr(at, out.find('\n', at) - at);
  }
};

TEST_F(CliCacheTest, ASecondScanReadsNoUnchangedFileAndFindsWhatAnUpdateListsWithoutReading) {
  tree.write("a.exe", "first program");
  tree.write("b.exe", "other program");
  tree.write("c.exe", "third program");
  tree.write("listed.exe", "listed bytes!");
  listKeysOf({"listed.exe"}); // every file has the listed length
  letSettle();

  CliResult first = quorvane({"scan", "--no-summary", "."});
  EXPECT_EQ(first.status, 1) << first.err;
  EXPECT_EQ(lastRun(), "last run: 0 of 4 files answered without reading (0%)");
  std::string stats = quorvane({"cache", "stats"}).out;
  EXPECT_THAT(stats, HasSubstr("entries: 4\n"));
  struct stat st {};
  ASSERT_EQ(::stat((home / "filekeys.cache").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  CliResult second = quorvane({"scan", "--no-summary", "."});
  EXPECT_EQ(second.status, 1);
  EXPECT_THAT(second.out, HasSubstr("listed.exe: Quorvane.Threat FOUND"));
  EXPECT_EQ(lastRun(), "last run: 4 of 4 files answered without reading (100%)");

  listKeysOf({"b.exe"}); // reads b.exe once, to make its key
  CliResult updated = quorvane({"scan", "--no-summary", "."});
  EXPECT_EQ(updated.status, 1);
  EXPECT_THAT(updated.out, HasSubstr("b.exe: Quorvane.Threat FOUND"));
  EXPECT_EQ(lastRun(), "last run: 4 of 4 files answered without reading (100%)");

  CliResult uncached = quorvane({"scan", "--no-cache", "--no-summary", "."});
  EXPECT_THAT(uncached.out, HasSubstr("b.exe: Quorvane.Threat FOUND"));
  EXPECT_EQ(lastRun(), "last run: 4 of 4 files answered without reading (100%)")
      << "--no-cache leaves the cache as it was";

  EXPECT_EQ(quorvane({"cache", "clear"}).status, 0);
  EXPECT_THAT(quorvane({"cache", "stats"}).out, HasSubstr("entries: 0\n"));
  EXPECT_FALSE(std::filesystem::exists(home / "filekeys.cache"));
}

TEST_F(CliCacheTest, AnUpdateOfTenThousandKeysMakesOnlyFilesOfTheLengthsItBroughtRead) {
  for (const char* name : {"a1.bin", "a2.bin", "a3.bin"})
    tree.write(name, std::string("listed length") + name); // 19 bytes, a listed length
  for (const char* name : {"b1.bin", "b2.bin", "b3.bin"})
    tree.write(name, std::string("a length the update brings ") + name);
  for (const char* name : {"c1.bin", "c2.bin"})
    tree.write(name, std::string("a length no key ever has, not even after it ") + name);
  listKeysOf({"a1.bin"});
  letSettle();
  ASSERT_EQ(quorvane({"scan", "--all-files", "--no-summary", "."}).status, 1);
  // Every file is read: the listed ones whole, the others as far as their heads show that they
  // are no archives.
  ASSERT_EQ(lastRun(), "last run: 0 of 8 files answered without reading (0%)");

  // The update: vir.sig with 10,000 keys, one of them a file of the second length; no other key
  // carries a length of the tree.
  std::string keys;
  std::uint64_t state = 20261213;
  for (int i = 0; i < 9999; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    char digest[33];
    std::snprintf(digest, sizeof digest, "%016llx%016llx", static_cast<unsigned long long>(state),
                  static_cast<unsigned long long>(state * 31));
    keys += std::string(digest) + ":" + std::to_string(1000 + state % 4'000'000) + "\n";
  }
  CliResult planted = quorvane({"key", tree / "b2.bin"}); // KEY, tab, DIGEST, tab, PATH
  ASSERT_EQ(planted.status, 0) << planted.err;
  std::size_t tab = planted.out.find('\t');
  ASSERT_NE(tab, std::string::npos) << planted.out;
  keys += planted.out.substr(tab + 1, 32) + ":" +
          std::to_string(std::filesystem::file_size(tree / "b2.bin")) + "\n";
  home.write("keys.txt", keys);
  CliResult built = quorvane({"sig", "build", home / "keys.txt", "-o", home / "vir.sig"});
  ASSERT_EQ(built.status, 0) << built.err;

  CliResult next = quorvane({"scan", "--all-files", "--no-summary", "."});
  EXPECT_EQ(next.status, 1);
  EXPECT_THAT(next.out, HasSubstr("b2.bin: Quorvane.Threat FOUND"));
  EXPECT_THAT(next.out, HasSubstr("a1.bin: Quorvane.Threat FOUND")) << "user.sig still holds it";
  // The three files of the new length are read whole; no other file is read.
  EXPECT_EQ(lastRun(), "last run: 5 of 8 files answered without reading (63%)");
}

TEST_F(CliCacheTest, AFileChangedInAnyWayIsReadAgainWhateverItsSizeAndModificationTime) {
  for (const char* name : {"inplace.exe", "renamed.exe", "reused.exe"})
    tree.write(name, "clean program");
  tree.write("evil.bin", "evil programs");
  listKeysOf({"evil.bin"});
  std::filesystem::remove(tree / "evil.bin");
  letSettle();
  ASSERT_EQ(quorvane({"scan", "--no-summary", "."}).status, 0);
  ASSERT_THAT(quorvane({"cache", "stats"}).out, HasSubstr("entries: 3\n"));

  auto timesOf = [&](const std::string& name) {
    return std::filesystem::last_write_time(tree / name);
  };
  // Rewritten in place, the same size, its modification time set back.
  auto old = timesOf("inplace.exe");
  tree.write("inplace.exe", "evil programs");
  std::filesystem::last_write_time(tree / "inplace.exe", old);
  // Replaced by a rename of another file of the same size and times.
  old = timesOf("renamed.exe");
  tree.write("stage.tmp", "evil programs");
  std::filesystem::last_write_time(tree / "stage.tmp", old);
  std::filesystem::rename(tree / "stage.tmp", tree / "renamed.exe");
  // Deleted, and a new file made (its inode may well be the one freed) with the same times.
  old = timesOf("reused.exe");
  std::filesystem::remove(tree / "reused.exe");
  tree.write("reused.exe", "evil programs");
  std::filesystem::last_write_time(tree / "reused.exe", old);

  CliResult scanned = quorvane({"scan", "--no-summary", "."});
  EXPECT_EQ(scanned.status, 1) << scanned.err;
  for (const char* name : {"inplace.exe", "renamed.exe", "reused.exe"})
    EXPECT_THAT(scanned.out, HasSubstr(tree / std::string(name) + ": Quorvane.Threat FOUND"));
}

TEST_F(CliCacheTest, AHeadAWalkReadPartlyNeverRulesOutAnArchiveWhoseMarkLiesDeeper) {
  tree.write("stage/evil.exe", "listed program bytes");
  listKeysOf({"stage/evil.exe"});
  // An ISO 9660 image under another name: its mark lies 32 KiB in, past the walk's 512 bytes.
  CliResult made = runCommandLine("cd " + shellQuote(tree.path()) +
                                  " && bsdtar --format iso9660 -cf image.bin -C stage evil.exe");
  ASSERT_EQ(made.status, 0) << made.err;
  std::filesystem::remove_all(tree / "stage");
  letSettle();
  ASSERT_EQ(quorvane({"scan", "--no-summary", "."}).status, 0) << "no program, no .iso name";
  CliResult every = quorvane({"scan", "--all-files", "--no-summary", "."});
  EXPECT_EQ(every.status, 1) << every.err;
  EXPECT_THAT(every.out, HasSubstr("image.bin//evil.exe: Quorvane.Threat FOUND"));
}

TEST_F(CliCacheTest, WhatAnArchivesMembersCameToIsKeptUntilTheSafeListOrTheLimitsChangeIt) {
  tree.write("stage/evil.exe", "listed program bytes");
  tree.write("stage/notes.txt", "a clean member");
  tree.write("stage/big.bin", std::string(20000, 'z'));
  listKeysOf({"stage/evil.exe"});
  std::string md5 = quorvane({"key", tree / "stage/evil.exe"}).out;
  md5 = md5.substr(md5.find('\t') + 1, 32); // the key, a tab, the MD5 digest
  CliResult made = runCommandLine(
      "cd " + shellQuote(tree.path()) + "/stage && bsdtar -a -cf inner.zip notes.txt evil.exe" +
      " && bsdtar -czf ../outer.tar.gz inner.zip && bsdtar -czf ../big.tgz big.bin");
  ASSERT_EQ(made.status, 0) << made.err;
  std::filesystem::remove_all(tree / "stage");
  ASSERT_EQ(quorvane({"settings", "max file size", "16K"}).status, 0);
  letSettle();
  const std::string found = tree / "outer.tar.gz//inner.zip//evil.exe: Quorvane.Threat FOUND";
  const std::string tooLarge =
      "big.tgz//data: cannot be checked: a member is larger than 16384 bytes";

  CliResult first = quorvane({"scan", "--no-summary", "."});
  EXPECT_EQ(first.status, 1) << first.err;
  EXPECT_THAT(first.out, HasSubstr(found));
  EXPECT_THAT(first.err, HasSubstr(tooLarge));
  CliResult second = quorvane({"scan", "--no-summary", "."});
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(second.err, first.err);
  EXPECT_EQ(lastRun(), "last run: 2 of 2 files answered without reading (100%)");

  // The member marked safe: the archive is read again, and nothing else in it is listed.
  home.write("safe.sig", md5 + "\r\n");
  CliResult marked = quorvane({"scan", "--no-summary", "."});
  EXPECT_EQ(marked.status, 2) << marked.out;
  EXPECT_THAT(marked.out, Not(HasSubstr("FOUND")));
  EXPECT_EQ(lastRun(), "last run: 1 of 2 files answered without reading (50%)");
  // Clean only for the safe list's sake: never kept as clean.
  quorvane({"scan", "--no-summary", "."});
  EXPECT_EQ(lastRun(), "last run: 1 of 2 files answered without reading (50%)");
  home.write("safe.sig", "");
  CliResult unmarked = quorvane({"scan", "--no-summary", "."});
  EXPECT_THAT(unmarked.out, HasSubstr(found));

  // Another limit: another outcome, read anew (the gzip stream is the member too large).
  ASSERT_EQ(quorvane({"settings", "max file size", "32K"}).status, 0);
  CliResult raised = quorvane({"scan", "--no-summary", "."});
  EXPECT_EQ(raised.status, 1);
  EXPECT_THAT(raised.out, HasSubstr(found));
  EXPECT_THAT(raised.err, Not(HasSubstr("big.tgz")));
  EXPECT_EQ(lastRun(), "last run: 0 of 2 files answered without reading (0%)");
}

TEST_F(CliCacheTest, ScansKilledAtAnyMomentNeverLeaveACacheThatGivesAWrongAnswer) {
  for (int i = 0; i < 300; ++i)
    tree.write("f" + std::to_string(i) + ".exe", "clean file " + std::to_string(1000 + i));
  tree.write("evil.bin", "evil file 9999");
  listKeysOf({"evil.bin"}); // every file has the listed length
  std::filesystem::remove(tree / "evil.bin");
  letSettle();
  const std::string scan = "cd " + shellQuote(tree.path()) + " && timeout -s KILL ";
  for (int round = 0; round < 12; ++round) {
    // Killed after 10 to 230 ms: while listing, reading, saving, renaming, or not at all.
    std::string after = "0.0" + std::to_string(1 + round % 9) + (round % 2 ? "" : "5");
    if (round % 4 == 3)
      after = "0.2" + std::to_string(round % 4);
    runCommandLine(scan + after + " " + shellQuote(QUORVANE_BIN) + " --home " +
                   shellQuote(home.path()) + " scan --all-files --no-summary .");
    EXPECT_EQ(quorvane({"cache", "stats"}).status, 0);
    if (round == 5) // a file becomes the listed one between two killed runs
      tree.write("f7.exe", "evil file 9999");
  }
  CliResult last = quorvane({"scan", "--all-files", "--no-summary", "."});
  EXPECT_EQ(last.status, 1) << last.err;
  EXPECT_THAT(last.out, HasSubstr(tree / "f7.exe: Quorvane.Threat FOUND\n"));
  std::size_t found = 0;
  for (std::size_t at = last.out.find("FOUND"); at != std::string::npos;
       at = last.out.find("FOUND", at + 1))
    ++found;
  EXPECT_EQ(found, 1u) << last.out;
}

TEST_F(CliCacheTest, TwoScansAtOnceKeepTheEntriesOfBoth) {
  for (int i = 0; i < 100; ++i) {
    tree.write("one/f" + std::to_string(i) + ".exe", "first tree " + std::to_string(1000 + i));
    tree.write("two/f" + std::to_string(i) + ".exe", "other tree " + std::to_string(1000 + i));
  }
  listKeysOf({"one/f0.exe"}); // one listed file, and every file of the listed length
  letSettle();
  std::string run = shellQuote(QUORVANE_BIN) + " --home " + shellQuote(home.path()) +
                    " scan --all-files --no-summary ";
  CliResult both = runCommandLine("cd " + shellQuote(tree.path()) + " && (" + run + "one & " + run +
                                  "two & wait)");
  EXPECT_THAT(both.out, HasSubstr("one/f0.exe: Quorvane.Threat FOUND"));
  EXPECT_THAT(quorvane({"cache", "stats"}).out, HasSubstr("entries: 200\n"));
  CliResult again = quorvane({"scan", "--all-files", "--no-summary", "."});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(lastRun(), "last run: 200 of 200 files answered without reading (100%)");
}

TEST_F(CliCacheTest, TheSettingTurnsTheCacheOffAndATornCacheIsSetAsideWhole) {
  tree.write("a.exe", "some program");
  tree.write("b.exe", "some listing");
  listKeysOf({"b.exe"});
  letSettle();
  ASSERT_EQ(quorvane({"settings", "file key cache", "off"}).status, 0);
  quorvane({"scan", "."});
  EXPECT_FALSE(std::filesystem::exists(home / "filekeys.cache"));

  ASSERT_EQ(quorvane({"settings", "file key cache", "on"}).status, 0);
  quorvane({"scan", "."});
  ASSERT_TRUE(std::filesystem::exists(home / "filekeys.cache"));
  std::filesystem::resize_file(home / "filekeys.cache",
                               std::filesystem::file_size(home / "filekeys.cache") - 10);
  EXPECT_THAT(quorvane({"cache", "stats"}).out, HasSubstr("entries: 0\n"));
  CliResult again = quorvane({"scan", "--no-summary", "."});
  EXPECT_THAT(again.out, HasSubstr("b.exe: Quorvane.Threat FOUND"));
  EXPECT_EQ(lastRun(), "last run: 0 of 2 files answered without reading (0%)");
}

} // namespace
} // namespace quorvane::testing
