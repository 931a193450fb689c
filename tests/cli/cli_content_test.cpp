// SPDX-License-Identifier: Apache-2.0
// Detection by content end to end: rules, archive members and their limits through `quorvane
// scan`, with the names every output gives and the file every action takes.
#include "support/cli_home_and_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace quorvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kMarker = "planted-marker-7731-not-in-any-real-file";
constexpr const char* kRule = "rule Planted_Marker { strings: $a = \"planted-marker-7731-not-in-any-"
                              "real-file\" condition: $a }\n";

/// A home with the rule file and the keys of the listed contents, and a tree to scan.
class CliContentTest : public CliHomeAndTree {
protected:
  void SetUp() override { home.write("rules/planted.yar", kRule); }
  /// Runs a shell command in the tree (making archives); fails the test when it fails.
  void inTree(const std::string& command) {
    CliResult made = runCommandLine("cd " + shellQuote(tree.path()) + " && (" + command + ")");
    ASSERT_EQ(made.status, 0) << command << "\n" << made.err;
  }
};

TEST_F(CliContentTest, ARuleFindsAProgramByItsContentAndNamesIt) {
  tree.write("tool.exe", std::string("MZ header then ") + kMarker + " and more");
  tree.write("notes.txt", kMarker); // not a program: only --all-files reads it
  tree.write("clean.exe", "nothing to see");
  // Past the keys' size limit, within the rules' own.
  tree.write("large.sh", "#!/bin/sh\n" + std::string(6 << 20, '#') + kMarker);

  CliResult found = quorvane({"scan", "--no-summary", "."});
  EXPECT_EQ(found.status, 1) << found.err;
  EXPECT_THAT(found.out, HasSubstr(tree / "tool.exe: Planted_Marker FOUND"));
  EXPECT_THAT(found.out, HasSubstr(tree / "large.sh: Planted_Marker FOUND"));
  EXPECT_THAT(found.out, Not(HasSubstr("notes.txt")));
  EXPECT_THAT(found.out, Not(HasSubstr("clean.exe")));

  CliResult all = quorvane({"scan", "--all-files", "--json", "."});
  EXPECT_THAT(all.out, HasSubstr("\"name\":\"Planted_Marker\""));
  EXPECT_THAT(all.out, HasSubstr("\"engine\":\"rule\""));
  EXPECT_THAT(all.out, HasSubstr(tree / "notes.txt"));
}

TEST_F(CliContentTest, AFileMarkedSafeIsNoThreatToTheRulesEither) {
  tree.write("tool.exe", std::string("MZ ") + kMarker);
  CliResult digest = quorvane({"key", tree / "tool.exe"});
  ASSERT_EQ(digest.status, 0);
  // `key` prints the key, a tab, the MD5 digest, a tab and the path.
  std::string md5 = digest.out.substr(digest.out.find('\t') + 1, 32);
  home.write("safe.sig", md5 + "\r\n");
  CliResult scanned = quorvane({"scan", "."});
  EXPECT_EQ(scanned.status, 0) << scanned.out;
}

TEST_F(CliContentTest, ABrokenRuleFileIsNamedAndTheOthersStillMatch) {
  home.write("rules/broken.yar", "rule Broken {\n  condition: $missing\n}\n");
  tree.write("tool.exe", std::string("MZ ") + kMarker);
  CliResult found = quorvane({"scan", "."});
  EXPECT_EQ(found.status, 1);
  EXPECT_THAT(found.out, HasSubstr("tool.exe: Planted_Marker FOUND"));
  EXPECT_THAT(found.err, HasSubstr("rules/broken.yar:"));
  EXPECT_THAT(found.err, HasSubstr("undefined string"));
}

TEST_F(CliContentTest, AListedProgramInsideAZipInsideATarballIsFoundAndTheTarballIsActedOn) {
  tree.write("stage/evil.exe", "listed program bytes");
  listKeysOf({"stage/evil.exe"});
  inTree("cd stage && bsdtar -a -cf inner.zip evil.exe && bsdtar -czf ../outer.tar.gz inner.zip");
  std::filesystem::remove_all(tree / "stage");

  CliResult found = quorvane({"scan", "--no-summary", "."});
  EXPECT_EQ(found.status, 1) << found.err;
  EXPECT_THAT(found.out, HasSubstr(tree / "outer.tar.gz//inner.zip//evil.exe: Quorvane.Threat FOUND"));

  CliResult json = quorvane({"scan", "--json", "."});
  EXPECT_THAT(json.out, HasSubstr("\"archive\":\"" + tree / "outer.tar.gz\""));
  EXPECT_THAT(json.out, HasSubstr("\"member\":\"inner.zip//evil.exe\""));

  // The action takes the archive that was checked, whole.
  CliResult quarantined = quorvane({"scan", "--action", "quarantine", "."});
  EXPECT_EQ(quarantined.status, 1);
  EXPECT_FALSE(std::filesystem::exists(tree / "outer.tar.gz"));
  EXPECT_THAT(quorvane({"quarantine", "list"}).out, HasSubstr("outer.tar.gz"));
}

TEST_F(CliContentTest, WithNoArchivesMembersAreLeftUnreadAndAnArchiveIsAFileOfItsOwn) {
  tree.write("stage/evil.exe", "listed program bytes");
  listKeysOf({"stage/evil.exe"});
  inTree("cd stage && bsdtar -a -cf ../inner.zip evil.exe");
  std::filesystem::remove_all(tree / "stage");
  CliResult opened = quorvane({"scan", "--all-files", "--no-summary", "."});
  EXPECT_EQ(opened.status, 1) << opened.err;
  EXPECT_THAT(opened.out, HasSubstr("inner.zip//evil.exe: Quorvane.Threat FOUND"));
  listKeysOf({"inner.zip"}); // from here the archive is listed as a file too

  // The default patterns take archives only to open them.
  CliResult programs = quorvane({"scan", "--no-archives", "--no-summary", "."});
  EXPECT_EQ(programs.status, 0) << programs.out << programs.err;
  EXPECT_THAT(programs.out, Not(HasSubstr("FOUND")));

  CliResult everyFile = quorvane({"scan", "--no-archives", "--all-files", "--no-summary", "."});
  EXPECT_EQ(everyFile.status, 1) << everyFile.err;
  EXPECT_THAT(everyFile.out, HasSubstr(tree / "inner.zip: Quorvane.Threat FOUND"));
  EXPECT_THAT(everyFile.out, Not(HasSubstr("//evil.exe")));
}

TEST_F(CliContentTest, AnArchiveOverALimitIsNotCheckedAndNeverClean) {
  // 200 MiB of zeros in a small gzip stream: past the expansion ratio long before its end.
  inTree("head -c 209715200 /dev/zero | gzip -1 > zeros.gz");
  // A zip whose member is encrypted.
  tree.write("stage/secret.exe", "hidden bytes");
  inTree("cd stage && zip -q -P password ../locked.zip secret.exe");
  std::filesystem::remove_all(tree / "stage");

  CliResult scanned = quorvane({"scan", "--json", "."});
  EXPECT_EQ(scanned.status, 2) << scanned.out << scanned.err;
  EXPECT_THAT(scanned.out, HasSubstr("\"event\":\"not_checked\""));
  EXPECT_THAT(scanned.out, HasSubstr("zeros.gz"));
  EXPECT_THAT(scanned.out, HasSubstr("locked.zip"));
  EXPECT_THAT(scanned.out, HasSubstr("encrypted"));
}

} // namespace
} // namespace quorvane::testing
