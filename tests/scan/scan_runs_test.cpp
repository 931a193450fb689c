// SPDX-License-Identifier: Apache-2.0
// The custom scan run over folders and files.
#include "scan/scan_runs.h"

#include "engine/filekey.h"
#include "engine/fingerprint.h"
#include "platform/fake/fakes.h"
#include "threats/removal.h"
#include "threats/threat_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace quorvane::scan {
namespace {

using ::testing::ElementsAre;

// Keeps checks and detections in one list, in the order they arrive, so a test can compare the
// exact sequence of files read and threats reported; problems go to a separate list so they never
// disturb that sequence.
class RecordingObserver final : public ScanObserver {
public:
  std::vector<std::string> events;
  // Records "check <n> <path>"; in these runs n counts from 0 within each run, so the first file
  // checked reads "check 0 ...".
  void checking(const std::string& path, long long n) override {
    events.push_back("check " + std::to_string(n) + " " + path);
  }
  // Only the row's full path is kept; the second argument is ignored.
  void detected(const threats::ThreatRow& row, const std::string&) override {
    events.push_back("threat " + row.fullPath);
  }
  std::vector<std::string> problems;
  void problem(const std::string& path, const std::string& what) override {
    problems.push_back(path + ": " + what);
  }
};

// Members are built in declaration order, so the platform exists before the signature database,
// the runner rooted at "/app" and the settings store use it. All of them share the same fake
// files, registry and processes.
class ScanRunsTest : public ::testing::Test {
protected:
  platform::fake::FakePlatform fake;
  platform::Platform& p = fake.platform;
  engine::SignatureDatabase signatures{fake.files, "/app/vir.sig"};
  ScanRunner runner{p, "/app", signatures};
  RecordingObserver observer;
  app::SettingsStore settings{p};

  // Builds a signature table with one known key, so a file whose content is "evil" is a detection
  // and files holding "fine" or "x" are not.
  void SetUp() override {
    for (const char* f : {"/app", "/data", "/data/sub"})
      EXPECT_FALSE(fake.files.createDirectory(f));
    fake.files.put("/tmp-key", "evil");
    // The digest is taken through the same platform reader the scan uses, so the key matches what
    // a scan computes for "evil".
    std::string digest = engine::getFileMD5HashCode(p, "/tmp-key");
    // The temporary file is removed before any scan, so it can never turn up as a detection of its
    // own.
    EXPECT_FALSE(fake.files.removeFile("/tmp-key"));
    fake.files.put("/app/vir.sig", "0\r\n" + engine::fileKeyText(digest, 4) + "\r\n");
    // The table must be written before it is loaded; loading first would leave the database
    // without the key and every scan would find nothing.
    signatures.loadSignatureTable();
    // Every test starts with this recorder attached to the checker; tests that need other
    // reactions replace it.
    runner.checker().observer = &observer;
  }
};

// Four files under "/data", with b.txt left out for its extension. Three are read (a.exe, d.exe,
// c.DLL); two hold "evil". The stored counter moves from 5 to 7, and holdFlag 1 marks the runner
// as idle once the run is over.
TEST_F(ScanRunsTest, CustomScanCountsRecordsOnceAndStoresLastScan) {
  fake.files.put("/data/a.exe", "evil");
  fake.files.put("/data/b.txt", "evil"); // not a program: not handed over
  fake.files.put("/data/sub/c.DLL", "evil");
  fake.files.put("/data/sub/d.exe", "fine");
  settings.setSetting("threats", "5");
  int found = runner.startCustomScan({"/data"});
  EXPECT_EQ(found, 2);
  EXPECT_THAT(observer.events,
              ElementsAre("check 0 /data/a.exe", "threat /data/a.exe", "check 1 /data/sub/d.exe",
                          "check 2 /data/sub/c.DLL", "threat /data/sub/c.DLL"));
  EXPECT_EQ(runner.state().filesScanned, 3);
  EXPECT_EQ(runner.state().folderThreats, 2);
  EXPECT_EQ(runner.state().holdFlag, 1);
  EXPECT_EQ(runner.state().status, "Finished scanning");
  EXPECT_EQ(settings.setting("threats"), "7"); // each detection counted once
  EXPECT_EQ(settings.setting("last scan"), "09/12/2026 14:30:05");
}

// Three detections and one running program, process 7 on b.exe. The process table is listed once
// per run, not once per detection, and that single snapshot is still enough to end process 7.
TEST_F(ScanRunsTest, ARunReadsTheProcessTableOnceForAllItsDetections) {
  for (const char* f : {"/data/a.exe", "/data/b.exe", "/data/sub/c.exe"})
    fake.files.put(f, "evil");
  fake.processes.add(7, "/data/b.exe");
  EXPECT_EQ(runner.startCustomScan({"/data"}), 3);
  EXPECT_EQ(fake.processes.listCalls, 1);
  EXPECT_THAT(fake.processes.terminated, ElementsAre(7u)) << "the snapshot still ends it";
  // Nothing removed the files, so the second run finds the same three and lists the process table
  // a second time.
  EXPECT_EQ(runner.startCustomScan({"/data"}), 3); // left in place: found again
  EXPECT_EQ(fake.processes.listCalls, 2) << "a new run, a new snapshot";
}

// A file named alone is checked even with a ".txt" name that a folder walk would skip; both
// detections count in the custom folder area, 1 + 1 = 2.
TEST_F(ScanRunsTest, SingleFilesAreCheckedWhateverTheirNameAndFoldersAdd) {
  fake.files.put("/data/notes.txt", "evil");
  fake.files.put("/data/sub/x.exe", "evil");
  EXPECT_EQ(runner.startCustomScan({"/data/notes.txt", "/data/sub"}), 2);
  EXPECT_EQ(runner.results().rows.size(), 2u);
  EXPECT_EQ(runner.state().areaCounts[ScanArea::CustomFolder], 2);
}

// The second run sees no threat, so its rows are empty and filesScanned is 1, not the 2 that
// carrying over the first run would give.
TEST_F(ScanRunsTest, ANewRunStartsFromZero) {
  fake.files.put("/data/a.exe", "evil");
  runner.startCustomScan({"/data"});
  fake.files.put("/data/a.exe", "fine now");
  EXPECT_EQ(runner.startCustomScan({"/data"}), 0);
  EXPECT_TRUE(runner.results().rows.empty());
  EXPECT_EQ(runner.state().filesScanned, 1);
}

// "^/data/skip$" matches only the folder's own path, yet everything inside it is left out,
// including the folder and the file named directly as roots. "/d\.exe$" takes out
// /data/keep/d.exe. That leaves e.exe and keep/c.exe: 2 detections and 2 files read.
TEST_F(ScanRunsTest, StoredExclusionsLeaveAloneWhatTheyNameInEveryWayACustomScanMeetsIt) {
  for (const char* f : {"/data/skip", "/data/skip/deep", "/data/keep"})
    EXPECT_FALSE(fake.files.createDirectory(f));
  for (const char* f : {"/data/skip/a.exe", "/data/skip/deep/b.exe", "/data/keep/c.exe",
                        "/data/keep/d.exe", "/data/e.exe"})
    fake.files.put(f, "evil");
  std::string problem;
  ASSERT_EQ(addStoredExclusion(p, "^/data/skip$", problem), ExclusionEdit::Done);
  ASSERT_EQ(addStoredExclusion(p, "/d\\.exe$", problem), ExclusionEdit::Done);
  // A folder met in the walk, a file met in the walk, a folder named inside an excluded one and a
  // file named alone inside it: none is read.
  EXPECT_EQ(runner.startCustomScan({"/data", "/data/skip/deep", "/data/skip/a.exe"}), 2);
  EXPECT_THAT(observer.events, ElementsAre("check 0 /data/e.exe", "threat /data/e.exe",
                                           "check 1 /data/keep/c.exe", "threat /data/keep/c.exe"));
  EXPECT_EQ(runner.state().filesScanned, 2);
  // The command's own exclusions go with the stored ones.
  runner.excludedFile = [](const std::string& path) { return path == "/data/e.exe"; };
  observer.events.clear();
  EXPECT_EQ(runner.startCustomScan({"/data"}), 1);
  EXPECT_THAT(observer.events, ElementsAre("check 0 /data/keep/c.exe", "threat /data/keep/c.exe"));
  // Read anew as each run starts: removed, the folder is scanned again.
  runner.excludedFile = nullptr;
  ASSERT_EQ(removeStoredExclusion(p, "^/data/skip$"), ExclusionEdit::Done);
  EXPECT_EQ(runner.startCustomScan({"/data"}), 4);
  // Both stored patterns compiled, so no run reported a problem.
  EXPECT_THAT(observer.problems, testing::IsEmpty());
}

// "(a.exe" has an unclosed group and cannot be compiled. The run still reads /data/a.exe and finds
// it, and it reports the expression once as a problem, with the expression itself given as the
// path.
TEST_F(ScanRunsTest, AStoredExclusionThatCannotBeUsedIsToldAndNothingIsLeftOut) {
  fake.files.put("/data/a.exe", "evil");
  // Written by hand: the command refuses it, another build or tool may not have.
  ASSERT_FALSE(fake.registry.createKey(platform::Hive::LocalMachine, app::kPolicyKey));
  ASSERT_FALSE(fake.registry.setValue(platform::Hive::LocalMachine, app::kPolicyKey,
                                      kExclusionsSetting, platform::ValueType::String, "(a.exe"));
  EXPECT_EQ(runner.startCustomScan({"/data"}), 1);
  ASSERT_EQ(observer.problems.size(), 1u);
  EXPECT_THAT(observer.problems[0],
              testing::StartsWith("(a.exe: a stored exclusion that is not used"));
}

TEST_F(ScanRunsTest, RelativeFolderMeansTheApplicationFolder) {
  fake.files.put("/app/tool.exe", "evil");
  runner.scanFolderTree("somewhere", ScanArea::CustomFolder);
  ASSERT_EQ(runner.results().rows.size(), 1u);
  EXPECT_EQ(runner.results().rows[0].fullPath, "/app/tool.exe");
}

// The observer cancels on the first file it is told about. That one file is still read, the two
// later roots are not walked, and the run still ends: holdFlag returns to 1 and the last-scan time
// is stored.
TEST_F(ScanRunsTest, CancelStopsTheRunButItStillEnds) {
  for (const char* f : {"/data/1.exe", "/data/2.exe", "/data/sub/3.exe"})
    fake.files.put(f, "x");
  struct CancelOnFirst final : ScanObserver {
    ScanRunner* runner;
    void checking(const std::string&, long long) override { runner->cancelScan(); }
  } cancelling;
  cancelling.runner = &runner;
  runner.checker().observer = &cancelling;
  runner.startCustomScan({"/data", "/data/sub"});
  EXPECT_EQ(runner.state().filesScanned, 1); // the file reported with the cancel is checked
  EXPECT_EQ(runner.state().holdFlag, 1);
  EXPECT_FALSE(settings.setting("last scan").empty());
}

} // namespace
} // namespace quorvane::scan

namespace quorvane::scan {
namespace {

// Adds system-like folders, empties the unit folder list and points the crontab locations at
// nothing, so the startup step collects nothing from them; "/win" is given as the system folder
// scanned by the smart scan.
class CandidateScanTest : public ScanRunsTest {
protected:
  void SetUp() override {
    ScanRunsTest::SetUp();
    for (const char* f : {"/usr", "/usr/bin", "/usr/lib", "/opt", "/win"})
      EXPECT_FALSE(fake.files.createDirectory(f));
    runner.startup().unitFolders = {};
    runner.startup().userCrontab = "";
    runner.startup().systemCrontab = "/none";
    runner.startup().cronFolder = "/none";
    settings.setSetting("windows folder", "/win");
  }
};

// The program file is read and safe; the unreadable library counts as one file not checked and as
// unknown. Totals: 2 files = 1 safe + 1 unknown.
TEST_F(CandidateScanTest, AModuleThatCannotBeReadIsUnknownNotSafe) {
  fake.files.put("/usr/bin/tool", "good");
  fake.files.put("/usr/lib/libc.so.6", "fine");
  fake.files.unreadable = {"/usr/lib/libc.so.6"};
  fake.processes.add(1, "/usr/bin/tool");
  fake.processes.moduleLists[1] = {"/usr/lib/libc.so.6"};
  EXPECT_EQ(runner.startQuickScan(), 0);
  const ScanState& s = runner.state();
  EXPECT_EQ(s.filesNotChecked, 1);
  EXPECT_EQ(s.summary.totalFiles, 2);
  EXPECT_EQ(s.summary.unknownFiles, 1);
  EXPECT_EQ(s.summary.safeFiles, 1);
}

// Two processes share one program and one library, yet each path becomes a single candidate,
// program first and then module, so 2 files are read. The one detection lands in the memory
// counters and moves the stored threat count from nothing to "1".
TEST_F(CandidateScanTest, QuickScanChecksEachModuleFileOnce) {
  fake.files.put("/usr/bin/tool", "evil");
  fake.files.put("/usr/lib/libc.so.6", "fine");
  fake.processes.add(1, "/usr/bin/tool");
  fake.processes.add(2, "/usr/bin/tool"); // a second instance: one candidate
  fake.processes.moduleLists[1] = {"/usr/lib/libc.so.6"};
  fake.processes.moduleLists[2] = {"/usr/lib/libc.so.6"};
  EXPECT_EQ(runner.startQuickScan(), 1);
  EXPECT_THAT(runner.candidates(), ElementsAre("/usr/bin/tool", "/usr/lib/libc.so.6"));
  const ScanState& s = runner.state();
  EXPECT_EQ(s.filesScanned, 2);
  EXPECT_EQ(s.memoryThreats, 1);
  EXPECT_EQ(runner.state().areaCounts.at(ScanArea::Memory), 1);
  EXPECT_EQ(s.summary.totalFiles, 2);
  EXPECT_EQ(s.summary.safeFiles, 1);
  EXPECT_EQ(s.summary.threats, 1);
  EXPECT_THAT(s.runAreas, ElementsAre(ScanArea::Memory));
  EXPECT_THAT(s.finishedAreas, ElementsAre(ScanArea::Memory));
  EXPECT_EQ(settings.setting("threats"), "1");
  // Both processes ran the detected file: both end.
  EXPECT_THAT(fake.processes.terminated, ElementsAre(1, 2));
}

// The names array is indexed by the area's numeric value, so its order has to follow the enum:
// memory, system folder, registry, custom.
TEST_F(CandidateScanTest, ObserverHearsAreasAndTheRunEnd) {
  struct Events final : ScanObserver {
    std::vector<std::string> seen;
    void areaFinished(ScanArea area, int count) override {
      // A smart scan reports three areas in that order and then the run's end with its total, here
      // 1 for /win/x.exe.
      const char* names[] = {"memory", "system folder", "registry", "custom"};
      seen.push_back(std::string("area ") + names[static_cast<int>(area)] + "=" +
                     std::to_string(count));
    }
    void runFinished(const ScanSummary& summary) override {
      seen.push_back("end " + std::to_string(summary.threats));
    }
  } events;
  runner.checker().observer = &events;
  fake.files.put("/win/x.exe", "evil");
  runner.startSmartScan();
  EXPECT_THAT(events.seen, ElementsAre("area memory=0", "area system folder=1", "area registry=0",
                                       "end 1"));
  events.seen.clear();
  runner.startQuickScan(); // no processes: an empty candidate list changes nothing
  EXPECT_THAT(events.seen, ElementsAre("area memory=0", "end 0"));
  // The quick scan starts from zero, so the file read by the earlier smart scan is not counted
  // again.
  EXPECT_EQ(runner.state().filesScanned, 0);
}

// "^/usr/lib$" leaves out the loaded library inside that folder and "^/win$" leaves out the whole
// system folder. Only /usr/bin/tool is read and detected, and excluded files count neither as read
// nor as safe.
TEST_F(CandidateScanTest, StoredExclusionsLeaveAloneModulesAndTheSystemFolder) {
  fake.files.put("/usr/bin/tool", "evil");
  fake.files.put("/usr/lib/libx.so", "evil");
  fake.files.put("/win/x.exe", "evil");
  fake.processes.add(1, "/usr/bin/tool");
  fake.processes.moduleLists[1] = {"/usr/lib/libx.so"};
  std::string problem;
  ASSERT_EQ(addStoredExclusion(p, "^/usr/lib$", problem), ExclusionEdit::Done);
  ASSERT_EQ(addStoredExclusion(p, "^/win$", problem), ExclusionEdit::Done);
  EXPECT_EQ(runner.startSmartScan(), 1);
  ASSERT_EQ(runner.results().rows.size(), 1u);
  EXPECT_EQ(runner.results().rows[0].fullPath, "/usr/bin/tool");
  EXPECT_EQ(runner.state().filesScanned, 1);
  EXPECT_EQ(runner.state().summary.safeFiles, 0) << "a file left alone is counted as nothing";
}

// A candidate beginning with "/SystemRoot" is prefixed with the runner's system drive:
// "/SystemRoot/smss.exe" becomes "/drive/SystemRoot/smss.exe". The candidate list is set and
// checked directly, without collecting processes.
TEST_F(CandidateScanTest, SystemRootPathsGetTheDriveWhereThereIsOne) {
  runner.systemDrive = "/drive";
  EXPECT_FALSE(fake.files.createDirectory("/drive"));
  EXPECT_FALSE(fake.files.createDirectory("/drive/SystemRoot"));
  fake.files.put("/drive/SystemRoot/smss.exe", "evil");
  runner.candidates() = {"/SystemRoot/smss.exe"};
  runner.checkCandidateList(ScanArea::Memory, ThreatCounter::Memory);
  ASSERT_EQ(runner.results().rows.size(), 1u);
  EXPECT_EQ(runner.results().rows[0].fullPath, "/drive/SystemRoot/smss.exe");
}

// The running program is clean, the system folder holds one threat, the Run value points at one
// threat with arguments, and two of three classes register comp.dll.
TEST_F(CandidateScanTest, SmartScanCoversEveryAreaAndUnregistersComponents) {
  fake.files.put("/usr/bin/mem", "fine");
  fake.processes.add(5, "/usr/bin/mem");
  fake.files.put("/win/virus.dll", "evil");
  fake.files.put("/opt/startme.exe", "evil");
  const std::string run = "Software\\Microsoft\\windows\\currentversion\\run";
  EXPECT_FALSE(fake.registry.createKey(platform::Hive::CurrentUser, run));
  EXPECT_FALSE(fake.registry.setValue(platform::Hive::CurrentUser, run, "Start",
                                      platform::ValueType::String, "/opt/startme.exe --now"));
  fake.files.put("/opt/comp.dll", "evil");
  for (const char* id : {"{1}", "{2}", "{3}"}) {
    std::string key = std::string("CLSID\\") + id + "\\InprocServer32";
    EXPECT_FALSE(fake.registry.createKey(platform::Hive::ClassesRoot, key));
    EXPECT_FALSE(
        fake.registry.setValue(platform::Hive::ClassesRoot, key, "", platform::ValueType::String,
                               id == std::string("{3}") ? "/usr/bin/mem" : "/opt/comp.dll"));
  }

  // Total 4 = folder 1 + startup 1 + components 2. comp.dll counts once per registering class, and
  // the registry area count of 3 sums startup and component detections.
  EXPECT_EQ(runner.startSmartScan(), 4);
  const ScanState& s = runner.state();
  EXPECT_EQ(s.memoryThreats, 0);
  EXPECT_EQ(s.folderThreats, 1);
  EXPECT_EQ(s.startupThreats, 1);
  EXPECT_EQ(s.componentThreats, 2);
  EXPECT_EQ(s.areaCounts.at(ScanArea::Registry), 3);
  EXPECT_EQ(s.areaCounts.at(ScanArea::SystemFolder), 1);
  EXPECT_EQ(s.summary.threats, 4);
  EXPECT_EQ(s.areaCounts.at(ScanArea::Memory), 0);
  EXPECT_THAT(s.finishedAreas,
              ElementsAre(ScanArea::Memory, ScanArea::SystemFolder, ScanArea::Registry));
  EXPECT_EQ(runner.results().rows.size(), 4u);
  // Each class registered with the threat file loses its registration; the others keep theirs.
  EXPECT_FALSE(fake.registry.keyExists(platform::Hive::ClassesRoot, "CLSID\\{1}\\InprocServer32"));
  EXPECT_FALSE(fake.registry.keyExists(platform::Hive::ClassesRoot, "CLSID\\{2}\\InprocServer32"));
  EXPECT_TRUE(fake.registry.keyExists(platform::Hive::ClassesRoot, "CLSID\\{3}\\InprocServer32"));
  EXPECT_EQ(settings.setting("threats"), "4");

  // The Run entry the startup step met outlives the component step, and the removal cuts it.
  EXPECT_THAT(runner.autostartReferences(),
              ElementsAre(::testing::EndsWith("|Start|/opt/startme.exe")));
  // Every row is selected, and the collected Run reference is passed along with them, so deleting
  // the threats also deletes the Run value that started the program.
  threats::tickAllThreats(runner.results(), true);
  threats::ThreatRemover(p, "/app").removeSelectedThreats(
      runner.results(), runner.autostartReferences(), threats::RemovalMode::Delete);
  EXPECT_FALSE(fake.registry.queryValue(platform::Hive::CurrentUser, run, "Start"));
}

// One Run value has a name with an embedded NUL and the local machine Run key is shut. The value
// is still found and detected. The shut key counts as one file not checked, and as unknown, and it
// is reported before the hidden name.
TEST_F(CandidateScanTest, AHiddenRunValueIsFoundAndReportedAndAShutKeyIsNotChecked) {
  struct Notes final : ScanObserver {
    std::vector<std::string> seen;
    void hiddenRegistryName(const std::string& key, const std::string& name, bool subkey) override {
      seen.push_back((subkey ? "subkey " : "value ") + key + "|" + name);
    }
    void problem(const std::string& path, const std::string& what) override {
      seen.push_back("problem " + path + ": " + what);
    }
  } notes;
  runner.checker().observer = &notes;
  fake.files.put("/opt/startme.exe", "evil");
  const std::string run = "Software\\Microsoft\\windows\\currentversion\\run";
  // The explicit length of 8 keeps the NUL and "me"; built from the literal alone, the string
  // would stop at "Start".
  const std::string hidden("Start\0me", 8);
  EXPECT_FALSE(fake.registry.createKey(platform::Hive::CurrentUser, run));
  EXPECT_FALSE(fake.registry.setValue(platform::Hive::CurrentUser, run, hidden,
                                      platform::ValueType::String, "/opt/startme.exe"));
  EXPECT_FALSE(fake.registry.createKey(platform::Hive::LocalMachine, run));
  EXPECT_FALSE(fake.registry.shutKey(platform::Hive::LocalMachine, run));

  EXPECT_EQ(runner.startSmartScan(), 1);
  const ScanState& s = runner.state();
  EXPECT_EQ(s.startupThreats, 1);
  EXPECT_EQ(s.filesNotChecked, 1);
  EXPECT_EQ(s.summary.unknownFiles, 1);
  ASSERT_EQ(notes.seen.size(), 2u);
  // 34 characters is "problem " plus "HKEY_LOCAL_MACHINE\" plus "Softwar", enough to pin the hive
  // without spelling out the whole key.
  EXPECT_EQ(notes.seen[0].substr(0, 34), "problem HKEY_LOCAL_MACHINE\\Softwar");
  EXPECT_THAT(notes.seen[0], ::testing::HasSubstr(": cannot be checked: "));
  EXPECT_EQ(notes.seen[1], "value HKEY_CURRENT_USER\\" + run + "|" + hidden);
}

// Five processes on five files; the observer pauses the runner at the second check.
TEST_F(CandidateScanTest, PauseHoldsTheCandidateLoop) {
  for (int i = 0; i < 5; ++i) {
    std::string path = "/usr/bin/p" + std::to_string(i);
    fake.files.put(path, "x");
    fake.processes.add(static_cast<platform::ProcessId>(10 + i), path);
  }
  struct PauseOnSecond final : ScanObserver {
    ScanRunner* runner;
    // Atomic because the scan thread increments it while the test thread reads it.
    std::atomic<int> seen{0};
    void checking(const std::string&, long long) override {
      if (++seen == 2)
        runner->pause();
    }
  } pausing;
  pausing.runner = &runner;
  runner.checker().observer = &pausing;
  // The scan runs on its own thread because a paused run blocks inside the call until resume.
  std::thread scan([&] { runner.startQuickScan(); });
  // Until the pause: the hold flag alone also reads 1 before the scan's thread has begun.
  for (int i = 0; i < 5000 && (pausing.seen.load() < 2 || runner.state().holdFlag == 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Up to 16 checks past the second are tolerated as already in flight; more than that would mean
  // the pause did not hold.
  EXPECT_LE(pausing.seen.load(), 2 + 16); // held: at most what was already read ahead
  int held = pausing.seen.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // No growth over a further 100 ms shows the loop is held, not merely slow.
  EXPECT_EQ(pausing.seen.load(), held);
  runner.resume();
  scan.join();
  // After resume the remaining candidates are read, giving all 5.
  EXPECT_EQ(runner.state().filesScanned, 5);
}

} // namespace
} // namespace quorvane::scan

namespace quorvane::scan {
namespace {

// With no request file, or one holding only blanks, there is no request. A quoted request keeps
// its comma: "/data/My Files,old". An unquoted one is cut at the first comma: "/data". A taken
// request deletes the file.
TEST_F(ScanRunsTest, FolderScanRequestIsPickedUpOnceAndOnlyWhenIdle) {
  EXPECT_EQ(runner.pollFolderScanRequest(), std::nullopt); // no file
  fake.files.put("/app/folderscan.sig", "  \r\n");
  EXPECT_EQ(runner.pollFolderScanRequest(), std::nullopt); // empty request
  fake.files.put("/app/folderscan.sig", "\"/data/My Files,old\"\r\n");
  EXPECT_EQ(runner.pollFolderScanRequest(), "/data/My Files,old");
  EXPECT_FALSE(fake.files.exists("/app/folderscan.sig"));
  fake.files.put("/app/folderscan.sig", "/data,old\r\n");
  EXPECT_EQ(runner.pollFolderScanRequest(), "/data");

  // While a scan runs, the request stays for later.
  fake.files.put("/data/a.exe", "evil");
  fake.files.put("/app/folderscan.sig", "/data\r\n");
  struct PollWhileRunning final : ScanObserver {
    ScanRunner* runner;
    // Starts as a non-empty value, so a final nullopt proves the poll ran during the scan and
    // returned nothing.
    std::optional<std::string> seen = std::string("not polled");
    void checking(const std::string&, long long) override {
      seen = runner->pollFolderScanRequest();
    }
  } poller;
  poller.runner = &runner;
  runner.checker().observer = &poller;
  // The quotes are stripped from the requested folder, and the scan finds /data/a.exe. The request
  // file written before it stays untouched until the run ends.
  EXPECT_EQ(runner.startRequestedFolderScan("\"/data\""), 1);
  EXPECT_EQ(poller.seen, std::nullopt);
  EXPECT_EQ(runner.pollFolderScanRequest(), "/data");
  // A blank request starts nothing.
  EXPECT_EQ(runner.startRequestedFolderScan("   "), std::nullopt);
}

// A fresh runner reads as idle (holdFlag 1), so the flag is first set to running. Each toggle
// returns whether the runner is now paused, and the flag and the search's pause follow it.
TEST_F(ScanRunsTest, TogglePauseTwiceReturnsToRunning) {
  runner.state().holdFlag = 0;
  EXPECT_TRUE(runner.togglePause()) << "paused";
  EXPECT_EQ(runner.state().holdFlag, 1);
  EXPECT_TRUE(runner.search().pause());
  EXPECT_FALSE(runner.togglePause()) << "running again";
  EXPECT_EQ(runner.state().holdFlag, 0);
  EXPECT_FALSE(runner.search().pause());
}

// With one tick per clock read, the wait has to read the clock more than five times, so the tick
// count ends past the starting value plus 5.
TEST_F(ScanRunsTest, WaitMillisecondsFollowsTheTickCount) {
  fake.clock.ticksPerRead = 1;
  std::uint64_t before = fake.clock.ticks;
  runner.waitMilliseconds(5);
  EXPECT_GT(fake.clock.ticks.load(), before + 5);
}

} // namespace
} // namespace quorvane::scan

namespace quorvane::scan {
namespace {

// Fifty files; the observer holds the third check until the test thread has cancelled.
TEST_F(ScanRunsTest, WorkerRunsOneScanAtATimeAndCancelReachesIt) {
  for (int i = 0; i < 50; ++i)
    fake.files.put("/data/f" + std::to_string(i) + ".exe", "x");
  struct Slow final : ScanObserver {
    std::atomic<int> seen{0};
    std::atomic<bool> cancelled{false};
    void checking(const std::string&, long long) override {
      if (++seen == 3) // hold the scan here until the other thread has cancelled it
        while (!cancelled)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } slow;
  runner.checker().observer = &slow;
  ScanWorker worker(runner);
  ASSERT_TRUE(worker.start([](ScanRunner& r) { r.startCustomScan({"/data"}); }));
  // A start while busy is refused and its task never runs, so the FAIL inside it never fires.
  EXPECT_FALSE(worker.start([](ScanRunner&) { FAIL() << "a second scan started"; }));
  for (int i = 0; i < 5000 && slow.seen < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Cancel is requested before the held check is released, so the scan sees it on the very next
  // step and stops well short of 50 files.
  runner.cancelScan(); // from another thread
  slow.cancelled = true;
  worker.join();
  EXPECT_FALSE(worker.busy());
  EXPECT_LT(slow.seen.load(), 50);
  EXPECT_EQ(runner.state().holdFlag, 1);
}

} // namespace
} // namespace quorvane::scan
