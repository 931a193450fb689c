// SPDX-License-Identifier: Apache-2.0
// The response to a detected threat: what it does with the file for each action and situation,
// in which order its steps run, and which processes it ends.
#include "threats/threat_response.h"

#include "app/settings.h"
#include "app/text.h"
#include "app_folder_fixture.h"
#include "engine/fingerprint.h"
#include "support/case_name.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace quorvane::threats {
namespace {

using ::testing::ElementsAre;

class ThreatResponseTest : public testing::BadFileTest {
protected:
  // Every response under test works on the fixture's fake platform below /app, where the
  // quarantine case below finds /app/qrnt.
  ThreatResponse response{fake.platform, "/app"};

  /// The detection a check of /d/bad.exe as it is now makes.
  Detection detected() {
    // The digest is lowered to match the detection's form. The identity is taken from the file's
    // current status, so a later put at the same path gives a different identity even with equal
    // bytes.
    return {"bad.exe", "/d/bad.exe",
            app::toLower(engine::getFileMD5HashCode(fake.platform, "/d/bad.exe")),
            fake.files.status("/d/bad.exe")->identity()};
  }
  // Paths of all records in the response's own threat log, in log order.
  std::vector<std::string> logged() {
    std::vector<std::string> paths;
    for (const ThreatRecord& record : response.threatLog().showScanHistory())
      paths.push_back(record.path);
    return paths;
  }
};

// One situation: the action asked for, an optional change made between the check and the response,
// and what the result and the disk must show afterwards.
struct OutcomeCase {
  std::string what;
  ThreatAction action;
  /// Changes the world between the check and the response; may change the detection.
  std::function<void(platform::fake::FakePlatform&, Detection&)> meanwhile;
  ResponseOutcome outcome;
  ResponseFailure failure;
  bool stays;       ///< /d/bad.exe is still there afterwards
  bool quarantined; ///< the quarantine holds a copy
};

class ResponseOutcomeTest : public ThreatResponseTest,
                            public ::testing::WithParamInterface<OutcomeCase> {};

// The first three cases change nothing before the response and show each action's plain result.
// The rest disturb the file, its identity, the quarantine or the path.
const OutcomeCase kOutcomeCases[] = {
    {"left as asked",
     ThreatAction::Leave,
     {},
     ResponseOutcome::Left,
     ResponseFailure::None,
     true,
     false},
    {"deleted",
     ThreatAction::Delete,
     {},
     ResponseOutcome::Deleted,
     ResponseFailure::None,
     false,
     false},
    {"quarantined",
     ThreatAction::Quarantine,
     {},
     ResponseOutcome::Quarantined,
     ResponseFailure::None,
     false,
     true},
    {"another file at the path by now", ThreatAction::Delete,
     [](platform::fake::FakePlatform& fake, Detection&) { fake.files.put("/d/bad.exe", "bad"); },
     ResponseOutcome::Failed, ResponseFailure::Changed, true, false},
    {"no identity known and other content at the path", ThreatAction::Quarantine,
     [](platform::fake::FakePlatform& fake, Detection& detection) {
       // Without an identity only the content can be compared, and this content differs from the
       // detected digest, so the file is refused as changed.
       detection.identity = {};
       fake.files.put("/d/bad.exe", "a document saved there since");
     },
     ResponseOutcome::Failed, ResponseFailure::Changed, true, false},
    {"no identity known and the same content at the path", ThreatAction::Delete,
     [](platform::fake::FakePlatform& fake, Detection& detection) {
       // The identity is cleared here too, but these bytes match the detected digest, so the
       // content check passes and the deletion goes ahead.
       detection.identity = {};
       fake.files.put("/d/bad.exe", "bad");
     },
     ResponseOutcome::Deleted, ResponseFailure::None, false, false},
    {"no copy can be made in the quarantine", ThreatAction::Quarantine,
     [](platform::fake::FakePlatform& fake, Detection&) {
       // A plain file where the quarantine folder must be makes the copy fail, and the original is
       // then left in place instead of being removed without a copy.
       fake.files.put("/app/qrnt", "a file where the quarantine folder should be");
     },
     ResponseOutcome::Failed, ResponseFailure::NoCopy, true, false},
    {"the file cannot be deleted", ThreatAction::Delete,
     [](platform::fake::FakePlatform& fake, Detection&) {
       // The deletion fails, so the result is Failed with NotDeleted and the file remains.
       fake.files.undeletable.insert("/d/bad.exe");
     },
     ResponseOutcome::Failed, ResponseFailure::NotDeleted, true, false},
    {"a file deleted while it ran has no name left to act on", ThreatAction::Delete,
     [](platform::fake::FakePlatform&, Detection& detection) {
       // With the mark appended, the path names nothing the response can act on, so it reports
       // Left with no failure instead of Failed, and the real file is untouched.
       detection.path += std::string(platform::kDeletedMark);
     },
     ResponseOutcome::Left, ResponseFailure::None, true, false},
};

TEST_P(ResponseOutcomeTest, TheOutcomeSaysWhatBecameOfTheFile) {
  Detection detection = detected();
  // meanwhile is empty for the plain cases, so it is only called when it is set.
  if (GetParam().meanwhile)
    GetParam().meanwhile(fake, detection);
  ResponseResult result = response.respond(detection, GetParam().action);
  EXPECT_EQ(result.outcome, GetParam().outcome);
  EXPECT_EQ(result.failure, GetParam().failure);
  // why must be empty for every outcome except Failed and non-empty for Failed; it is printed so a
  // failing case shows its reason.
  EXPECT_EQ(result.why.empty(), GetParam().outcome != ResponseOutcome::Failed) << result.why;
  EXPECT_EQ(fake.files.exists("/d/bad.exe"), GetParam().stays);
  // Only a successful quarantine adds an entry; a failed copy leaves none.
  EXPECT_EQ(response.quarantine().showQuarantine().size(), GetParam().quarantined ? 1u : 0u);
  if (GetParam().quarantined) {
    EXPECT_EQ(fake.files.content("/app/qrnt/bad.exe.qrt"), "bad");
  }
  // Every case, Leave and each failure included, logs one record with the detection's path, which
  // in the last case carries the appended mark.
  EXPECT_THAT(logged(), ElementsAre(detection.path)) << "logged whatever became of it";
}

// caseName turns each case's description into its test name.
INSTANTIATE_TEST_SUITE_P(Situations, ResponseOutcomeTest, ::testing::ValuesIn(kOutcomeCases),
                         [](const ::testing::TestParamInfo<OutcomeCase>& info) {
                           return testing::caseName(info.param.what);
                         });

// respond takes optional callbacks for ending processes and for the notice, and beforeAction is a
// hook run just before the file is touched, so the three together reveal the order of the steps.
TEST_F(ThreatResponseTest, ProcessesEndThenTheLogThenTheNoticeThenTheAct) {
  std::vector<std::string> steps;
  response.beforeAction = [&](const std::string& path) {
    steps.push_back("before acting on " + path);
    EXPECT_TRUE(fake.files.exists(path));
  };
  ResponseResult result = response.respond(
      detected(), ThreatAction::Delete, [&] { steps.push_back("end processes"); },
      [&] {
        steps.push_back("notify");
        EXPECT_THAT(logged(), ElementsAre("/d/bad.exe")) << "told of once it is logged";
      });
  EXPECT_EQ(result.outcome, ResponseOutcome::Deleted);
  // Processes end first, the record is logged before the notice, and only then is the file acted
  // on; beforeAction runs while the file still exists, so the act comes after it.
  EXPECT_THAT(steps, ElementsAre("end processes", "notify", "before acting on /d/bad.exe"));
}

TEST_F(ThreatResponseTest, LeavingTheFileNeverComesNearIt) {
  bool approached = false;
  response.beforeAction = [&](const std::string&) { approached = true; };
  // With Leave, beforeAction is never called, so no step reaches the file itself.
  EXPECT_EQ(response.respond(detected(), ThreatAction::Leave).outcome, ResponseOutcome::Left);
  EXPECT_FALSE(approached);
}

TEST_F(ThreatResponseTest, OnlyTheProcessesRunningThatVeryFileEnd) {
  fake.files.put("/usr/bin/bad.exe", "a program elsewhere that shares the name");
  fake.processes.add(200, "/d/bad.exe");
  fake.processes.add(300, "/usr/bin/bad.exe");
  fake.processes.add(400, "/usr/bin/other");
  fake.processes.programs[200] = *fake.files.status("/d/bad.exe");
  fake.processes.programs[300] = *fake.files.status("/usr/bin/bad.exe");
  // Processes are ended even when the file is left. They are matched by the status of the program
  // file they run, not by its name: 300 runs a different file called bad.exe and 400 has no
  // recorded program, so only 200 ends.
  response.respond(detected(), ThreatAction::Leave);
  EXPECT_THAT(fake.processes.terminated, ElementsAre(200));
}

TEST_F(ThreatResponseTest, AHeldProcessTableIsReadOnceForTheWholeRun) {
  fake.processes.add(200, "/d/bad.exe");
  // While the table is held, the process list is read once and reused by each respond. Releasing
  // it makes the next respond read the list again.
  response.holdProcessTable();
  response.respond(detected(), ThreatAction::Leave);
  response.respond(detected(), ThreatAction::Leave);
  EXPECT_EQ(fake.processes.listCalls, 1);
  response.releaseProcessTable();
  response.respond(detected(), ThreatAction::Leave);
  EXPECT_EQ(fake.processes.listCalls, 2);
  // Across three responses pid 200 is ended only once.
  EXPECT_THAT(fake.processes.terminated, ElementsAre(200));
}

TEST(ThreatActionTest, TheSettingChoosesByItsLeadingNumber) {
  using A = std::optional<ThreatAction>;
  // Leading whitespace is skipped before the number; 1, 2 and 3 choose delete, quarantine and
  // leave.
  EXPECT_EQ(threatActionFromSetting("1"), A(ThreatAction::Delete));
  EXPECT_EQ(threatActionFromSetting(" 2"), A(ThreatAction::Quarantine));
  EXPECT_EQ(threatActionFromSetting("3"), A(ThreatAction::Leave));
  // Empty text, zero, numbers past 3, words and negative numbers all leave the action undecided.
  for (const char* undecided : {"", "0", "4", "delete", "-1"})
    EXPECT_EQ(threatActionFromSetting(undecided), std::nullopt) << undecided;
  platform::fake::FakePlatform fake;
  // With no "threatfound" setting stored, no action is decided.
  EXPECT_EQ(threatActionSetting(fake.platform), std::nullopt);
  app::SettingsStore(fake.platform).setSetting("threatfound", "2");
  EXPECT_EQ(threatActionSetting(fake.platform), A(ThreatAction::Quarantine));
}

TEST(OutcomeNameTest, EachOutcomeKeepsItsStoredName) {
  // These are the texts stored in records, so Left is written as "none", not as its enum name.
  EXPECT_EQ(outcomeName(ResponseOutcome::Left), "none");
  EXPECT_EQ(outcomeName(ResponseOutcome::Deleted), "deleted");
  EXPECT_EQ(outcomeName(ResponseOutcome::Quarantined), "quarantined");
  EXPECT_EQ(outcomeName(ResponseOutcome::Failed), "failed");
}

} // namespace
} // namespace quorvane::threats
