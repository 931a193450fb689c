// SPDX-License-Identifier: Apache-2.0
// The check of one file and the recording of a detection.
#include "scan/file_check.h"

#include "engine/filekey.h"
#include "engine/fingerprint.h"
#include "file_checker_fixture.h"
#include "support/signature_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvane::scan {
namespace {

using ::testing::ElementsAre;

/// An application folder with a vir.sig listing the given file contents.
class FileCheckTest : public testing::FileCheckerTest {
protected:
  // Built over the same platform p as the checker, so the test reads the "threats" count the
  // checker writes and sets the "threatfound" value it follows.
  app::SettingsStore settings{p};

  // Each createDirectory call is expected to return a false value here; the folders must exist
  // before files are put into them.
  void SetUp() override {
    EXPECT_FALSE(fake.files.createDirectory("/app"));
    EXPECT_FALSE(fake.files.createDirectory("/data"));
  }

  // Gives the key text the engine computes for this content, which is compared with
  // state.lastKeyText.
  std::string keyOf(const std::string& content) { return testing::keyOfContent(p, content); }
  // Writes the keys of these contents into /app/vir.sig, so any file holding one of them is
  // detected.
  void listAsThreats(const std::vector<std::string>& contents) {
    testing::listContentsAsThreats(p, signatures, "/app/vir.sig", contents);
  }
};

// Four files, of which three hold listed content, so the counts give 4 scanned and 3 rows;
// clean.exe leaves no trace in any of the places checked below.
TEST_F(FileCheckTest, ListedFileIsRecordedEverywhere) {
  listAsThreats({"evil one", "evil two", "evil three"});
  fake.files.put("/data/a.exe", "evil one");
  fake.files.put("/data/clean.exe", "harmless");
  fake.files.put("/data/b.dll", "evil two");
  fake.files.put("/data/c.bat", "evil three");
  // The area decides which areaCounts entry the detections add to.
  state.area = scan::ScanArea::CustomFolder;
  for (const char* path : {"/data/a.exe", "/data/clean.exe", "/data/b.dll", "/data/c.bat"})
    checker.checkFile(path);

  EXPECT_EQ(state.filesScanned, 4);
  ASSERT_EQ(results.rows.size(), 3u);
  EXPECT_EQ(results.rows[1].fileName, "b.dll");
  EXPECT_EQ(results.rows[1].fullPath, "/data/b.dll");
  EXPECT_FALSE(results.rows[1].checked);
  // The digest text is 32 characters, the length of an MD5 digest written in hex.
  EXPECT_EQ(results.rows[0].digest.size(), 32u);
  EXPECT_EQ(results.areaThreats.size(), 3u);
  // Each area entry joins the digest, the bare file name and a trailing 1 with '|'.
  EXPECT_EQ(results.areaThreats[0], results.rows[0].digest + "|a.exe|1");
  EXPECT_EQ(state.folderThreats, 3);
  EXPECT_EQ(state.areaCounts[scan::ScanArea::CustomFolder], 3);
  // The count is stored as text, so three detections read back as "3".
  EXPECT_EQ(settings.setting("threats"), "3");
  EXPECT_EQ(threats::ThreatLog(p, "/app").showScanHistory().size(), 3u);
  // lastKeyText follows the last detected file, which is c.bat because it was checked last.
  EXPECT_EQ(state.lastKeyText, keyOf("evil three"));
}

// At exactly kSizeLimit bytes a file is skipped; one byte less and it is read and checked. Both
// count as scanned.
TEST_F(FileCheckTest, SizeLimitSkipsWithoutReading) {
  std::string below(kSizeLimit - 1, 'x');
  std::string at(kSizeLimit, 'x');
  listAsThreats({below});
  fake.files.put("/data/below.exe", below);
  fake.files.put("/data/at.exe", at);
  // As a walk lists them, their heads read and no archive's.
  auto listedFile = [&](const std::string& path) {
    // Passing the listed size lets the checker rule on size before opening the file, which the
    // read counter for at.exe then proves.
    return ListedFile{fake.files.content(path).size(), fake.files.status(path)->identity(), false};
  };
  checker.checkFile("/data/at.exe", listedFile("/data/at.exe"));
  checker.checkFile("/data/below.exe", listedFile("/data/below.exe"));
  EXPECT_EQ(state.filesScanned, 2);               // both counted
  EXPECT_EQ(fake.files.reads["/data/at.exe"], 0); // the one at the limit never read
  ASSERT_EQ(results.rows.size(), 1u);
  EXPECT_EQ(results.rows[0].fileName, "below.exe");
}

// Names that resemble the program's own files do not exempt anything: a plain file, a file inside
// a folder with such a name, one with an extra suffix, and a setup-like name all give rows.
TEST_F(FileCheckTest, FilesNamedLikeTheProgramsOwnAreChecked) {
  listAsThreats({"same"});
  const char* paths[] = {"/data/quorvaneam.exe", "/data/exeupdt.exe/inside.exe",
                         "/data/zentuserv.exe.old", "/data/nivtamsetup.exe"};
  EXPECT_FALSE(fake.files.createDirectory("/data/exeupdt.exe"));
  for (const char* path : paths) {
    fake.files.put(path, "same");
    checker.checkFile(path);
  }
  ASSERT_EQ(results.rows.size(), 4u);
  // Rows keep the order of the calls, so row 1 is the file inside the folder.
  EXPECT_EQ(results.rows[1].fullPath, "/data/exeupdt.exe/inside.exe");
}

// A zero-byte file is still hashed and looked up, so listing the empty content makes it a threat.
TEST_F(FileCheckTest, EmptyFileIsLookedUpUnderTheEmptyDigest) {
  listAsThreats({""});
  fake.files.put("/data/empty.com", "");
  checker.checkFile("/data/empty.com");
  EXPECT_EQ(state.lastKeyText, "54158459870032046980099864784276.0");
  EXPECT_EQ(results.rows.size(), 1u);
}

// A missing path and an unreadable file each still add to filesScanned, but they give no row and
// leave the threats setting unset.
TEST_F(FileCheckTest, VanishedOrUnreadableFilesAreCountedAndSkipped) {
  listAsThreats({"evil"});
  fake.files.put("/data/locked.exe", "evil");
  fake.files.unreadable.insert("/data/locked.exe");
  checker.checkFile("/data/gone.exe");
  checker.checkFile("/data/locked.exe");
  EXPECT_EQ(state.filesScanned, 2);
  EXPECT_TRUE(results.rows.empty());
  EXPECT_EQ(settings.setting("threats"), "");
}

// One threatfound value, and whether the file is then still at its path and whether a copy appears
// under /app/qrnt.
struct ActionCase {
  std::string setting;
  bool stays;
  bool quarantined;
};

class ThreatFoundTest : public FileCheckTest, public ::testing::WithParamInterface<ActionCase> {};

// The quarantine copy keeps the file's name with its case unchanged, adds .qrt, and holds the
// original bytes.
TEST_P(ThreatFoundTest, ActionFollowsTheSetting) {
  listAsThreats({"evil"});
  fake.files.put("/data/Evil.EXE", "evil");
  settings.setSetting("threatfound", GetParam().setting);
  checker.checkFile("/data/Evil.EXE");
  EXPECT_EQ(fake.files.exists("/data/Evil.EXE"), GetParam().stays);
  EXPECT_EQ(fake.files.exists("/app/qrnt/Evil.EXE.qrt"), GetParam().quarantined);
  if (GetParam().quarantined) {
    EXPECT_EQ(fake.files.content("/app/qrnt/Evil.EXE.qrt"), "evil");
  }
  EXPECT_EQ(results.rows.size(), 1u); // listed whatever happened to the file
}

// "1" removes the file; "2" and " 2" quarantine it; "3", empty and unknown text leave it.
INSTANTIATE_TEST_SUITE_P(
    Settings, ThreatFoundTest,
    ::testing::Values(ActionCase{"1", false, false}, ActionCase{"2", false, true},
                      ActionCase{"3", true, false}, ActionCase{"", true, false},
                      ActionCase{"delete", true, false}, ActionCase{" 2", false, true}));

// Without the override, threatfound "1" would remove the file.
TEST_F(FileCheckTest, OverrideWinsOverTheSetting) {
  listAsThreats({"evil"});
  fake.files.put("/data/x.exe", "evil");
  settings.setSetting("threatfound", "1");
  checker.actionOverride = threats::ThreatAction::Leave;
  checker.checkFile("/data/x.exe");
  EXPECT_TRUE(fake.files.exists("/data/x.exe"));
}

// A plain file at /app/qrnt stands where the quarantine folder must go, so with "2" the file
// stays, nothing is listed as quarantined, and the detection is still a row.
TEST_F(FileCheckTest, FileStaysWhenItCannotBeQuarantined) {
  listAsThreats({"evil"});
  fake.files.put("/data/x.exe", "evil");
  fake.files.put("/app/qrnt", "a file where the quarantine folder should be");
  settings.setSetting("threatfound", "2");
  checker.checkFile("/data/x.exe");
  EXPECT_TRUE(fake.files.exists("/data/x.exe"));
  EXPECT_TRUE(threats::Quarantine(p, "/app").showQuarantine().empty());
  EXPECT_EQ(results.rows.size(), 1u);
}

// Only a process whose executable path equals the detected path byte for byte is ended: 100 is in
// another folder and 300 differs only in case, so only 200 is.
TEST_F(FileCheckTest, OnlyTheProcessRunningTheDetectedFileEnds) {
  listAsThreats({"evil"});
  fake.files.put("/home/alice/Downloads/bash", "evil");
  fake.processes.add(100, "/usr/bin/bash");
  fake.processes.add(200, "/home/alice/Downloads/bash");
  fake.processes.add(300, "/usr/bin/BASH");
  checker.recordThreat("", "/home/alice/Downloads/bash");
  EXPECT_THAT(fake.processes.terminated, ElementsAre(200));
}

} // namespace
} // namespace quorvane::scan

namespace quorvane::scan {
namespace {

// In safe.sig, the line made of 32 'a' characters followed by the file's digest exempts the file;
// the file is still counted as scanned but gives no row.
TEST_F(FileCheckTest, FilesMarkedSafeAreNotThreats) {
  listAsThreats({"evil"});
  fake.files.put("/data/x.exe", "evil");
  std::string digest = engine::getFileMD5HashCode(p, "/data/x.exe");
  fake.files.put("/app/safe.sig", "junk\r\n" + std::string(32, 'a') + digest + "\r\n");
  checker.checkFile("/data/x.exe");
  EXPECT_TRUE(results.rows.empty());
  EXPECT_EQ(state.filesScanned, 1);
  fake.files.put("/app/safe.sig", std::string(32, 'a') + "\r\n"); // the line is gone again
  // With the digest gone from safe.sig the same file is found, so the checker does not keep the
  // earlier safe list.
  checker.checkFile("/data/x.exe");
  EXPECT_EQ(results.rows.size(), 1u);
}

} // namespace
} // namespace quorvane::scan

namespace quorvane::scan {
namespace {

TEST_F(FileCheckTest, TheInstalledProgramsAreKnownByIdentityNotByName) {
  fake.environment.executable = "/opt/q/bin/quorvane";
  for (const char* folder : {"/opt", "/opt/q", "/opt/q/bin"})
    EXPECT_FALSE(fake.files.createDirectory(folder));
  fake.files.put("/opt/q/bin/quorvaneam", "the desktop program's bytes", true);
  listAsThreats({"the desktop program's bytes"}); // as a careless signature list might
  // Built after environment.executable and the installed file exist, which the fixture's checker
  // predates, so this one knows the installed program.
  FileChecker withOwn{p, "/app", signatures, state, results};
  withOwn.checkFile("/opt/q/bin/quorvaneam");
  EXPECT_TRUE(results.rows.empty()) << "the installed program is never a threat";
  fake.files.put("/data/renamed", "the desktop program's bytes");
  withOwn.checkFile("/data/renamed");
  EXPECT_EQ(results.rows.size(), 1u) << "another file with the same bytes is";
}

} // namespace
} // namespace quorvane::scan

namespace quorvane::scan {
namespace {

// Collects each reported problem as "path: what".
struct Problems final : scan::ScanObserver {
  std::vector<std::string> lines;
  void problem(const std::string& path, const std::string& what) override {
    lines.push_back(path + ": " + what);
  }
};

// A failed read and a too-slow read both go to filesNotChecked and give no row.
TEST_F(FileCheckTest, AFileThatCouldNotBeCheckedIsNeverCountedClean) {
  listAsThreats({"evil one"});
  Problems problems;
  checker.observer = &problems;
  fake.files.put("/data/locked.exe", "evil one");
  fake.files.unreadable.insert("/data/locked.exe");
  checker.checkFile("/data/locked.exe");

  // Read too slowly: the 3-second limit makes it "not checked", not clean.
  fake.files.put("/data/slow.exe", "evil one");
  // Each read advances the fake clock past the 3-second limit that the second message names.
  fake.clock.ticksPerRead = 4000;
  checker.checkFile("/data/slow.exe");
  EXPECT_EQ(state.filesNotChecked, 2);
  EXPECT_TRUE(results.rows.empty());
  EXPECT_THAT(
      problems.lines,
      ElementsAre("/data/locked.exe: cannot be checked: Input/output error",
                  "/data/slow.exe: cannot be checked: reading it took longer than 3 seconds"));

  // The same slow read while the process was stopped and continued (Ctrl-Z, fg): that time
  // is not the file's, and the threat is found.
  fake.clock.resumesPerRead = 1;
  // One stop-and-continue per read takes the paused time out of the count, so the read is within
  // the limit; filesNotChecked stays 2.
  checker.checkFile("/data/slow.exe");
  EXPECT_EQ(results.rows.size(), 1u);
  EXPECT_EQ(state.filesNotChecked, 2);
}

} // namespace
} // namespace quorvane::scan
