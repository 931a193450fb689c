// SPDX-License-Identifier: Apache-2.0
// Removing detected threats and the pending list.
#include "threats/removal.h"

#include "platform/fake/fakes.h"
#include "support/signature_list.h"
#include "threats/quarantine.h"
#include "threats/threatlog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvane::threats {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test starts from four threat files, /d/t1.exe to /d/t4.exe, with one results row per file
// as a scan leaves it.
class RemovalTest : public ::testing::Test {
protected:
  // md5Of gives the lower-case digest of the given text through the platform, in the same form the
  // remover records.
  std::string md5Of(const std::string& data) {
    return testing::lowerDigestOfContent(fake.platform, data);
  }
  platform::fake::FakePlatform fake;
  ThreatRemover remover{fake.platform, "/app"};
  threats::ScanResults results;
  // The path of the Run key under the current user, in the form autostart references give it.
  const std::string run = "Software\\Microsoft\\windows\\currentversion\\run";

  void SetUp() override {
    for (const char* f : {"/app", "/d"})
      EXPECT_FALSE(fake.files.createDirectory(f));
    for (int i = 1; i <= 4; ++i) {
      std::string name = "t" + std::to_string(i) + ".exe";
      fake.files.put("/d/" + name, "threat " + std::to_string(i));
      // As a scan leaves them: each row names the file it checked.
      results.rows.push_back({name, "/d/" + name, false, false,
                              fake.files.status("/d/" + name)->identity(), 0,
                              "digest" + std::to_string(i)});
    }
  }
  /// The current user's Run key, holding these values (each "x").
  void addRunValues(std::initializer_list<const char*> names) {
    // createKey and setValue return error codes, so EXPECT_FALSE checks that each succeeded.
    EXPECT_FALSE(fake.registry.createKey(platform::Hive::CurrentUser, run));
    for (const char* name : names)
      EXPECT_FALSE(fake.registry.setValue(platform::Hive::CurrentUser, run, name,
                                          platform::ValueType::String, "x"));
  }
  // storedPending decodes the multi-string pending value under kSessionManagerKey into its
  // strings. A missing value gives an empty list.
  std::vector<std::string> storedPending() {
    auto value =
        fake.registry.queryValue(platform::Hive::LocalMachine, kSessionManagerKey, kPendingValue);
    return value ? app::decodeMultiString(value->data) : std::vector<std::string>{};
  }
};

// Deleted rows leave the results. Each deleted path is appended to /app/files.sig as a bare path
// line. With nothing locked there is no restart question and no pending pair, and removal sets
// AppInit_DLLs to "0".
TEST_F(RemovalTest, CleanDeletionLeavesNoPairAndNoQuestion) {
  results.rows[1].checked = results.rows[2].checked = true;
  EXPECT_THAT(remover.removeSelectedThreats(results, {}, RemovalMode::Delete), IsEmpty());
  EXPECT_FALSE(fake.files.exists("/d/t2.exe"));
  EXPECT_FALSE(fake.files.exists("/d/t3.exe"));
  EXPECT_TRUE(fake.files.exists("/d/t1.exe"));
  // Rows 2 and 3 of four go with their digests; 1 and 4 stay with theirs.
  ASSERT_EQ(results.rows.size(), 2u);
  EXPECT_EQ(results.rows[0].fileName, "t1.exe");
  EXPECT_EQ(results.rows[1].fileName, "t4.exe");
  EXPECT_EQ(results.rows[0].digest, "digest1");
  EXPECT_EQ(results.rows[1].digest, "digest4");
  EXPECT_EQ(fake.files.content("/app/files.sig"), "/d/t2.exe\r\n/d/t3.exe\r\n");
  EXPECT_THAT(fake.notifier.questions, IsEmpty());
  EXPECT_THAT(storedPending(), IsEmpty());
  auto appInit = fake.registry.queryValue(
      platform::Hive::LocalMachine, "software\\Microsoft\\windows nt\\currentversion\\windows",
      "AppInit_DLLs");
  ASSERT_TRUE(appInit);
  EXPECT_EQ(appInit->data, "0");
}

TEST_F(RemovalTest, LockedFilesArePendingAfterWhatOthersStored) {
  EXPECT_FALSE(fake.registry.createKey(platform::Hive::LocalMachine, kSessionManagerKey));
  EXPECT_FALSE(fake.registry.setValue(platform::Hive::LocalMachine, kSessionManagerKey,
                                      kPendingValue, platform::ValueType::MultiString,
                                      std::string("odd\0\0other", 10)));
  fake.files.undeletable = {"/d/t1.exe", "/d/t4.exe"};
  results.rows[0].checked = results.rows[3].checked = true;
  fake.notifier.answer = false;
  EXPECT_THAT(remover.removeSelectedThreats(results, {}, RemovalMode::Delete),
              ElementsAre("/d/t1.exe", "/d/t4.exe"));
  EXPECT_THAT(storedPending(),
              ElementsAre("odd", "", "other", "\\??\\/d/t1.exe", "", "\\??\\/d/t4.exe", ""));
  EXPECT_THAT(fake.notifier.questions, ElementsAre(kRestartQuestion)); // one question
  EXPECT_EQ(fake.power.restarts, 0);

  // Yes restarts through the power facility (the fake: nothing happens to the machine).
  results.rows[0].checked = true;
  // Row 0 is still t1, because locked rows stay in the results. With another locked file and a yes
  // answer, power records one restart.
  fake.notifier.answer = true;
  fake.files.undeletable.insert("/d/t2.exe");
  remover.removeSelectedThreats(results, {}, RemovalMode::Delete);
  EXPECT_EQ(fake.power.restarts, 1);
}

// t3's pair is put first in the stored list.
TEST_F(RemovalTest, PendingDeletionsAreCarriedOutAndOtherStringsStay) {
  EXPECT_FALSE(fake.registry.createKey(platform::Hive::LocalMachine, kSessionManagerKey));
  fake.files.put("/d/locked.exe", "x");
  fake.files.undeletable.insert("/d/locked.exe");
  std::vector<std::string> stored = {
      "\\??\\/d/t1.exe",   "", "\\??\\/d/rename", "\\??\\/d/to", "\\??\\/d/locked.exe", "", "",
      "\\??\\/d/gone.exe", ""};
  stored.insert(stored.begin(), {"\\??\\/d/t3.exe", ""}); // not ours: never carried out
  EXPECT_FALSE(fake.registry.setValue(platform::Hive::LocalMachine, kSessionManagerKey,
                                      kPendingValue, platform::ValueType::MultiString,
                                      app::encodeMultiString(stored)));
  // recorded builds a files.sig line from the path's current identity, size and digest. A missing
  // file gets the placeholder identity {9,9} and size 1.
  auto recorded = [&](const std::string& path) {
    auto st = fake.files.status(path);
    std::string digest = md5Of(fake.files.content(path));
    return recordedFileLine(
        path, {st ? st->identity() : platform::FileIdentity{9, 9}, st ? st->size : 1, digest});
  };
  // t3 was handled once, by path alone: that says nothing of which file may go.
  fake.files.put("/app/files.sig", "/d/t3.exe\r\n" + recorded("/d/t1.exe") +
                                       recorded("/d/locked.exe") + recorded("/d/gone.exe"));
  // pendingDeletions lists the stored paths that have a recorded identity line, in stored order.
  // t3 has only a bare path line, so it is not listed.
  EXPECT_THAT(remover.pendingDeletions(), ElementsAre("/d/t1.exe", "/d/locked.exe", "/d/gone.exe"));
  // Only t1 matches its record and is deleted. The locked file fails and keeps its pair, the gone
  // file's pair is dropped, and the rename pair of two paths is left untouched.
  EXPECT_THAT(remover.carryOutPendingDeletions(), ElementsAre("/d/t1.exe"));
  EXPECT_FALSE(fake.files.exists("/d/t1.exe"));
  EXPECT_TRUE(fake.files.exists("/d/t3.exe"));
  EXPECT_THAT(storedPending(), ElementsAre("\\??\\/d/t3.exe", "", "\\??\\/d/rename", "\\??\\/d/to",
                                           "\\??\\/d/locked.exe", "", ""));
}

TEST_F(RemovalTest, ASurvivorIsRecordedByIdentityAndOnlyThatFileGoesLater) {
  fake.files.undeletable = {"/d/t1.exe"};
  results.rows[0].checked = true;
  fake.notifier.answer = false;
  EXPECT_THAT(remover.removeSelectedThreats(results, {}, RemovalMode::Delete),
              ElementsAre("/d/t1.exe"));
  // files.sig holds two lines. substr takes the second one, from just past the first CRLF to just
  // before the trailing CRLF: the recorded line for the survivor.
  auto lines = fake.files.content("/app/files.sig");
  auto cut = lines.find("\r\n");
  auto parsed = parseRecordedFileLine(lines.substr(cut + 2, lines.size() - cut - 4));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->first, "/d/t1.exe");
  EXPECT_EQ(parsed->second.identity, fake.files.status("/d/t1.exe")->identity());
  EXPECT_EQ(parsed->second.digest, md5Of("threat 1"));

  // Before the next start the threat is replaced by a clean file of the same name and content
  // length: it is not the recorded file, so it stays, and the pair is done.
  fake.files.undeletable.clear();
  fake.files.put("/d/t1.exe", "clean  1");
  ThreatRemover later(fake.platform, "/app");
  // The file at the path differs from the recorded one, so it is kept and its pending pair is
  // removed.
  EXPECT_THAT(later.carryOutPendingDeletions(), IsEmpty());
  EXPECT_EQ(fake.files.content("/d/t1.exe"), "clean  1");
  EXPECT_THAT(storedPending(), IsEmpty());
}

// The first removal leaves t1 and t2 pending, with a recorded line for each in files.sig.
TEST_F(RemovalTest, AtStartPendingDeletionsGoFirstAndOnlyWhatStillWaitsStaysRecorded) {
  fake.files.undeletable = {"/d/t1.exe", "/d/t2.exe"};
  results.rows[0].checked = results.rows[1].checked = true;
  fake.notifier.answer = false;
  ASSERT_EQ(remover.removeSelectedThreats(results, {}, RemovalMode::Delete).size(), 2u);
  // By the next start t1 can go; t2 is still held.
  fake.files.undeletable = {"/d/t2.exe"};
  ThreatRemover atStart(fake.platform, "/app");
  // carryOutAtStart deletes what it can, t1 here. It keeps only t2's pair and rewrites files.sig
  // with t2's recorded line alone.
  EXPECT_THAT(atStart.carryOutAtStart(), ElementsAre("/d/t1.exe"));
  EXPECT_FALSE(fake.files.exists("/d/t1.exe"));
  EXPECT_EQ(storedPending(), (std::vector<std::string>{"\\??\\/d/t2.exe", ""}));
  auto record = fake.files.content("/app/files.sig");
  // The trailing CRLF is cut before parsing, since a line ending in "\r" is refused.
  auto parsed = parseRecordedFileLine(record.substr(0, record.size() - 2));
  ASSERT_TRUE(parsed) << record;
  EXPECT_EQ(parsed->first, "/d/t2.exe");
  // Once nothing waits, the record goes.
  fake.files.undeletable.clear();
  EXPECT_THAT(ThreatRemover(fake.platform, "/app").carryOutAtStart(), ElementsAre("/d/t2.exe"));
  // When no pair is left, files.sig itself is removed.
  EXPECT_FALSE(fake.files.exists("/app/files.sig"));
}

// A line needs a non-empty path, three unsigned decimal numbers and a lower-case hex digest.
// Overflow past 64 bits (18446744073709551616 is 2^64), a sign, an empty number, a trailing CR, an
// upper-case digest, an empty path or missing fields each give an empty result instead of an
// exception.
TEST(RecordedFileLineTest, AnyLineParsesOrIsRefusedWithoutThrowing) {
  const std::string digest = "44d88612fea8a8f36de82e1278abb02f";
  EXPECT_TRUE(parseRecordedFileLine("/d/a|2049|12|68|" + digest));
  for (const std::string& line : std::vector<std::string>{
           "/d/a|99999999999999999999|12|68|" + digest, // past 64 bits
           "/d/a|18446744073709551616|12|68|" + digest, "/d/a|-1|12|68|" + digest,
           "/d/a|+1|12|68|" + digest, "/d/a|1||68|" + digest, "/d/a|1|2|3|" + digest + "\r",
           std::string("/d/a|1|2|3|") + "44D88612FEA8A8F36DE82E1278ABB02F", "|1|2|3|" + digest,
           "/d/a|1|2|3", "/d/only-a-path"})
    EXPECT_FALSE(parseRecordedFileLine(line)) << line;
}

// The file now at t2's path is not the one the scan checked. It is neither copied nor deleted, and
// it is not reported as locked, but leftAlone lists it. No index is written.
TEST_F(RemovalTest, ARowWhosePathNamesAnotherFileNowIsLeftAlone) {
  fake.files.put("/d/t2.exe", "a new file at the old path");
  results.rows[1].checked = true;
  EXPECT_THAT(remover.removeSelectedThreats(results, {}, RemovalMode::Quarantine), IsEmpty());
  EXPECT_THAT(remover.leftAlone(), ElementsAre("/d/t2.exe"));
  EXPECT_EQ(fake.files.content("/d/t2.exe"), "a new file at the old path");
  EXPECT_FALSE(fake.files.exists("/app/qrntfiles.sig"));
}

TEST_F(RemovalTest, AutostartEntriesNamingTheFileLateAreCut) {
  // Both values exist, so only the remover's choice decides which one goes.
  addRunValues({"late", "early"});
  // "t1.exe" first occurs after position 10 in the first row, at position 1 in the second.
  std::vector<std::string> refs = {"HKCU|" + run + "|late|/d/t1.exe", "t1.exe|" + run + "|early|x"};
  results.rows[0].checked = true;
  // Only the value whose reference names the file late is deleted; "early" stays.
  remover.removeSelectedThreats(results, refs, RemovalMode::Delete);
  EXPECT_FALSE(fake.registry.queryValue(platform::Hive::CurrentUser, run, "late"));
  EXPECT_TRUE(fake.registry.queryValue(platform::Hive::CurrentUser, run, "early"));
}

TEST_F(RemovalTest, ARunValueWhoseNameHoldsABarIsCutByItsWholeName) {
  // "keep" is another program's entry; the listed one is named "keep|me".
  addRunValues({"keep", "keep|me"});
  // encodeRecordField keeps the bar in the value name from splitting the reference's fields, so
  // the remover deletes "keep|me" and not "keep".
  std::vector<std::string> refs = {"HKCU|" + run + "|" + encodeRecordField("keep|me") +
                                   "|/d/t1.exe"};
  results.rows[0].checked = true;
  remover.removeSelectedThreats(results, refs, RemovalMode::Delete);
  EXPECT_FALSE(fake.registry.queryValue(platform::Hive::CurrentUser, run, "keep|me"));
  EXPECT_TRUE(fake.registry.queryValue(platform::Hive::CurrentUser, run, "keep"));
}

TEST_F(RemovalTest, QuarantineModeCopiesUnderTheLowerCasedNameFirst) {
  results.rows[0].fileName = "T1.EXE ";
  results.rows[0].checked = true;
  // The copy name is lower-cased and trimmed, "T1.EXE " becoming "t1.exe.qrt". The source is
  // deleted once the copy is made.
  remover.removeSelectedThreats(results, {}, RemovalMode::Quarantine);
  EXPECT_EQ(fake.files.content("/app/qrnt/t1.exe.qrt"), "threat 1");
  EXPECT_FALSE(fake.files.exists("/d/t1.exe"));

  EXPECT_FALSE(fake.files.removeFile("/app/qrntfiles.sig"));
  fake.files.put("/app/qrnt", "in the way"); // quarantine cannot be made now
  results.rows[0].checked = true;            // t2 is now row 0
  // With /app/qrnt blocked no copy can be made, so t2 is kept rather than deleted.
  remover.removeSelectedThreats(results, {}, RemovalMode::Quarantine);
  EXPECT_TRUE(fake.files.exists("/d/t2.exe")); // kept: no copy, no deletion
}

// Both ticked rows are appended to files.sig, t1 even though it was already gone.
TEST_F(RemovalTest, EachTickedRowIsRecordedStoppedThenDeletedEvenWhenAlreadyGone) {
  EXPECT_FALSE(fake.files.removeFile("/d/t1.exe")); // gone before the removal
  fake.processes.add(7, "/d/t2.exe");
  fake.processes.add(8, "/usr/bin/t2.exe"); // another program of the same name
  results.rows[0].checked = results.rows[1].checked = true;
  EXPECT_THAT(remover.removeSelectedThreats(results, {}, RemovalMode::Delete), IsEmpty());
  EXPECT_EQ(fake.files.content("/app/files.sig"), "/d/t1.exe\r\n/d/t2.exe\r\n");
  // Only the process whose program is /d/t2.exe is ended; process 8 only shares the name.
  EXPECT_THAT(fake.processes.terminated, ElementsAre(7));
  EXPECT_FALSE(fake.files.exists("/d/t2.exe"));
  EXPECT_THAT(storedPending(), IsEmpty());
  EXPECT_EQ(results.rows.size(), 2u);
}

// Rows marked selected, not checked, drive this. A process is ended when a module's path is
// exactly a selected file, so process 2, whose module only shares the name, is spared.
TEST_F(RemovalTest, RemoveFromMemoryStopsProgramsThatLoadTheFileAndEmptiesTheList) {
  fake.processes.add(1, "/usr/bin/host");
  fake.processes.moduleLists[1] = {"/d/t2.exe"};
  fake.processes.add(2, "/usr/bin/other");
  fake.processes.moduleLists[2] = {"/usr/lib/t2.exe"}; // same name, another file
  results.rows[1].selected = true;
  results.rows[3].selected = true; // loaded nowhere: nothing ends for it
  remover.removeThreatFromMemory(results);
  EXPECT_THAT(fake.processes.terminated, ElementsAre(1));
  // The list is emptied afterwards, including the rows that were not selected.
  EXPECT_TRUE(results.rows.empty());
}

} // namespace
} // namespace quorvane::threats
