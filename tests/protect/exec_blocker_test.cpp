// SPDX-License-Identifier: Apache-2.0
// The blocking guard against a gate the test feeds: verdicts, the cache and what empties it, the
// time budget, and what is logged and reported.
#include "protect/exec_blocker.h"

#include "app/settings.h"
#include "app/text.h"
#include "engine/content_rules.h"
#include "engine/datafiles.h"
#include "engine/file_key_cache.h"
#include "engine/filekey.h"
#include "engine/fingerprint.h"
#include "platform/fake/fakes.h"
#include "protect/threat_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace quorvane::protect {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using std::chrono::milliseconds;
using platform::fake::FakeExecRequest;

constexpr milliseconds kPatience{10000}; ///< how long a test waits for what must happen

class ExecBlockerTest : public ::testing::Test {
protected:
  ExecBlockerTest() {
    EXPECT_FALSE(fake.files.createDirectory("/app"));
    list({kEvil});
  }
  ~ExecBlockerTest() override { blocker.stop(); }

  static inline const std::string kEvil = "#!/bin/sh\necho evil\n";
  static inline const std::string kHarmless = "#!/bin/sh\necho harmless\n";

  static std::string digestOf(const std::string& data) {
    platform::fake::FakeCrypto crypto;
    auto md5 = crypto.newMd5();
    EXPECT_FALSE((*md5)->update(data.data(), data.size()));
    return app::toLower(engine::digestText(*(*md5)->finish()));
  }
  /// Writes vir.sig with the keys of these contents and loads it.
  void list(const std::vector<std::string>& contents) {
    std::string text;
    for (const std::string& content : contents)
      text += engine::fileKeyText(app::toUpper(digestOf(content)), content.size()) + "\r\n";
    fake.files.put("/app/vir.sig", text);
    signatures.loadSignatureTable();
  }
  /// A start of `data` as the file `path`, version `inode`/`changed`.
  std::shared_ptr<FakeExecRequest> start(const std::string& path, const std::string& data,
                                         std::uint64_t inode, std::int64_t changed = 1) {
    return gate.submit(path, data, {7, inode, 0, 1, changed});
  }
  /// A start not yet handed to the gate.
  static std::shared_ptr<FakeExecRequest> prepared(const std::string& path, const std::string& data,
                                                   std::uint64_t inode) {
    return std::make_shared<FakeExecRequest>(path, data, platform::ExecFileVersion{7, inode, 0, 1, 1});
  }
  static bool waitUntil(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
  }
  /// The answer the start got: true allowed, false refused.
  static bool allowed(FakeExecRequest& request) {
    std::optional<bool> answer = request.waitForAnswer(kPatience);
    EXPECT_TRUE(answer.has_value()) << request.path() << " was never answered";
    return answer.value_or(true);
  }
  std::vector<std::string> logged() {
    std::vector<std::string> names;
    for (const threats::ThreatRecord& r : threats::ThreatLog(fake.platform, "/app").showScanHistory())
      names.push_back(r.name);
    return names;
  }

  platform::fake::FakePlatform fake;
  platform::fake::FakeExecGate gate;
  engine::SignatureDatabase signatures{fake.files, "/app/vir.sig"};
  ExecBlocker blocker{fake.platform, gate, "/app", signatures, {2, 4, 4096, milliseconds(200), 1000}};
};

TEST_F(ExecBlockerTest, AProgramTheExclusionsNameRunsUncheckedOnlyWhereItReallyLies) {
  std::string problem;
  ASSERT_EQ(scan::addStoredExclusion(fake.platform, "^/opt/tools$", problem),
            scan::ExclusionEdit::Done);
  scan::StoredExclusions exclusions(fake.platform);
  blocker.useExclusions(&exclusions);
  blocker.start();
  fake.files.put("/opt/tools/bin/evil", kEvil);
  platform::FileStatus here = *fake.files.status("/opt/tools/bin/evil");
  auto version = [&](std::uint64_t inode) {
    return platform::ExecFileVersion{here.device, inode, 0, here.modifiedNs, here.changedNs};
  };
  // The very file that lies at the excluded path: let through without being read.
  auto excluded = gate.submit("/opt/tools/bin/evil", kEvil, version(here.inode));
  EXPECT_TRUE(allowed(*excluded));
  EXPECT_EQ(excluded->opens, 0);
  // Another file a process names by that path (its own root or mounts show it there): checked.
  auto forged = gate.submit("/opt/tools/bin/evil", kEvil, version(here.inode + 1000));
  EXPECT_FALSE(allowed(*forged));
  // A name the program chose for an in-memory file, however it reads: checked.
  auto chosen =
      std::make_shared<FakeExecRequest>("/opt/tools/bin/evil", kEvil, version(here.inode));
  chosen->programChoseName = true;
  gate.submit(chosen);
  EXPECT_FALSE(allowed(*chosen));
  // Its verdict is kept now, for that version: the excluded file itself still runs.
  auto again = gate.submit("/opt/tools/bin/evil", kEvil, version(here.inode));
  EXPECT_TRUE(allowed(*again));
  EXPECT_EQ(again->opens, 0);
  // Outside the excluded folder: checked as ever.
  EXPECT_FALSE(allowed(*start("/opt/toolsx/evil", kEvil, 50)));
  ExecBlockerCounts counts = blocker.counts();
  EXPECT_EQ(counts.excluded, 2u);
  EXPECT_EQ(counts.refused, 3u);
  // Taken out again (the guard's loop reads them again): the same file is refused.
  ASSERT_EQ(scan::removeStoredExclusion(fake.platform, "^/opt/tools$"), scan::ExclusionEdit::Done);
  ASSERT_TRUE(exclusions.refresh());
  EXPECT_FALSE(allowed(*gate.submit("/opt/tools/bin/evil", kEvil, version(here.inode))));
}

TEST_F(ExecBlockerTest, RefusesAListedProgramAndLetsOthersThrough) {
  blocker.start();
  auto evil = start("/tmp/x/dropper", kEvil, 10);
  auto harmless = start("/usr/bin/tool", kHarmless, 11);
  EXPECT_FALSE(allowed(*evil));
  EXPECT_TRUE(allowed(*harmless));

  // The refusal is logged and reported like the polling guard's, with no process left.
  std::vector<threats::AlertRecord> reported = blocker.reportRefused();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].text(), "dropper|" + digestOf(kEvil) + "|/tmp/x/dropper|0");
  EXPECT_THAT(fake.notifier.alerts, ElementsAre(reported[0].text()));
  EXPECT_EQ(reported[0].threatName, "Quorvane.Threat"); // what the refusal's verdict found
  EXPECT_FALSE(reported[0].endedLate); // refused before it ran
  EXPECT_THAT(fake.notifier.alertNames, ElementsAre("Quorvane.Threat"));
  EXPECT_THAT(logged(), ElementsAre("dropper"));
  EXPECT_THAT(blocker.reportRefused(), IsEmpty()); // reported once
  ExecBlockerCounts counts = blocker.counts();
  EXPECT_EQ(counts.refused, 1u);
  EXPECT_EQ(counts.allowed, 1u);
}

TEST_F(ExecBlockerTest, TheThreatFoundSettingActsOnTheRefusedFile) {
  fake.files.put("/tmp/x/dropper", kEvil, true);
  app::SettingsStore(fake.platform).setSetting("threatfound", "1");
  blocker.start();
  auto evil = start("/tmp/x/dropper", kEvil, 10);
  EXPECT_FALSE(allowed(*evil));
  blocker.reportRefused();
  EXPECT_FALSE(fake.files.exists("/tmp/x/dropper"));
}

TEST_F(ExecBlockerTest, AVersionSeenBeforeIsAnsweredFromTheCacheAndAChangedOneIsReadAgain) {
  blocker.start();
  auto first = start("/usr/bin/tool", kHarmless, 11);
  EXPECT_TRUE(allowed(*first));
  auto again = start("/usr/bin/tool", kHarmless, 11);
  EXPECT_TRUE(allowed(*again));
  EXPECT_EQ(again->opens, 0);
  EXPECT_EQ(blocker.counts().fromCache, 1u);

  // The same inode rewritten with listed bytes: its status-change time moved, even where the
  // writer set the modification time back.
  auto rewritten = start("/usr/bin/tool", kEvil, 11, 2);
  EXPECT_FALSE(allowed(*rewritten));
  EXPECT_EQ(rewritten->opens, 1);
  // And a refusal is cached as well.
  auto retried = start("/usr/bin/tool", kEvil, 11, 2);
  EXPECT_FALSE(allowed(*retried));
  EXPECT_EQ(retried->opens, 0);
}

TEST_F(ExecBlockerTest, ARestartedGuardRefusesAKnownListedStartWithoutReadingIt) {
  fake.files.stableDevices = {7};
  const std::string twin = "#!/bin/sh\necho live\n"; // the listed length: read, found clean
  ASSERT_EQ(twin.size(), kEvil.size());
  {
    engine::FileKeyCache cache(fake.platform, "/app");
    cache.load();
    ExecBlocker before{fake.platform, gate, "/app", signatures, {2, 4, 4096, milliseconds(200), 1000}};
    before.useFileKeyCache(&cache);
    before.start();
    EXPECT_TRUE(allowed(*start("/usr/bin/tool", twin, 11)));
    EXPECT_FALSE(allowed(*start("/tmp/x/dropper", kEvil, 10)));
    EXPECT_TRUE(allowed(*start("/usr/bin/other", kHarmless, 12))); // no key of its length
    before.stop();
    ASSERT_FALSE(cache.save());
  }
  // An update lists the tool and the other program while no guard runs; the guard that starts
  // next knows what the last one read.
  list({kEvil, twin, kHarmless});
  engine::FileKeyCache cache(fake.platform, "/app");
  cache.load();
  blocker.useFileKeyCache(&cache);
  blocker.start();
  auto tool = start("/usr/bin/tool", twin, 11);
  auto dropper = start("/tmp/x/dropper", kEvil, 10);
  EXPECT_FALSE(allowed(*tool));
  EXPECT_FALSE(allowed(*dropper));
  EXPECT_EQ(tool->opens + dropper->opens, 0) << "answered from what the last guard read";
  EXPECT_EQ(blocker.counts().fromFileKeys, 2u);
  // A file of a length no key had was never read: the new key's length makes it read now.
  auto other = start("/usr/bin/other", kHarmless, 12);
  EXPECT_FALSE(allowed(*other));
  EXPECT_EQ(other->opens, 1);
  // Another version of the tool (rewritten: its status changed) is read again.
  auto rewritten = start("/usr/bin/tool", "#!/bin/sh\necho lave\n", 11, 2);
  EXPECT_TRUE(allowed(*rewritten));
  EXPECT_EQ(rewritten->opens, 1);
  EXPECT_EQ(blocker.counts().refused, 3u);
}

TEST_F(ExecBlockerTest, MarkingTheDigestSafeLetsTheSameFileRunAtOnce) {
  blocker.start();
  EXPECT_FALSE(allowed(*start("/tmp/x/tool", kEvil, 10)));
  engine::appendSafeRecord(fake.files, "/app/safe.sig", {digestOf(kEvil)});
  EXPECT_TRUE(allowed(*start("/tmp/x/tool", kEvil, 10)));
}

TEST_F(ExecBlockerTest, NewSignaturesEmptyTheCache) {
  blocker.start();
  EXPECT_TRUE(allowed(*start("/usr/bin/tool", kHarmless, 11)));
  list({kEvil, kHarmless});
  EXPECT_FALSE(allowed(*start("/usr/bin/tool", kHarmless, 11)));
  list({});
  EXPECT_TRUE(allowed(*start("/tmp/x/dropper", kEvil, 10)));
}

TEST_F(ExecBlockerTest, AProgramARuleMatchesIsRefusedAndANewRuleSetEmptiesTheCache) {
  if (!engine::contentRulesBuiltIn())
    GTEST_SKIP() << "this build has no rule engine";
  list({}); // no keys at all: the rules alone decide
  fake.files.createDirectory("/app/rules");
  fake.files.put("/app/rules/dropper.yar",
                 "rule Dropper_Script { strings: $a = \"echo evil\" condition: $a }\n");
  signatures.loadSignatureTable();
  blocker.start();
  EXPECT_FALSE(allowed(*start("/tmp/x/dropper", kEvil, 10)));
  std::vector<threats::AlertRecord> reported = blocker.reportRefused();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].threatName, "Dropper_Script");
  EXPECT_TRUE(allowed(*start("/usr/bin/tool", kHarmless, 11)));

  // A rule added later: the verdict kept for the harmless version was made without it.
  fake.files.put("/app/rules/tool.yar",
                 "rule Tool_Script { strings: $a = \"echo harmless\" condition: $a }\n");
  signatures.loadSignatureTable();
  auto again = start("/usr/bin/tool", kHarmless, 11);
  EXPECT_FALSE(allowed(*again));
  EXPECT_EQ(again->opens, 1);
}

TEST_F(ExecBlockerTest, FilesOverTheSizeLimitOrWithUnlistedLengthsAreNotRead) {
  blocker.start();
  std::string big(kSizeLimit, 'x');
  list({big, kEvil});
  auto large = start("/opt/big", big, 20);
  EXPECT_TRUE(allowed(*large));
  EXPECT_EQ(large->opens, 0);
  auto other = start("/opt/other", kEvil + "padding", 21);
  EXPECT_TRUE(allowed(*other));
  EXPECT_EQ(other->opens, 0);
}

TEST_F(ExecBlockerTest, AFileThatCannotBeReadGoesAheadAndIsToldOf) {
  blocker.start();
  auto unreadable = prepared("/mnt/share/tool", kEvil, 30);
  unreadable->unreadable = true;
  gate.submit(unreadable);
  EXPECT_TRUE(allowed(*unreadable));
  EXPECT_EQ(blocker.counts().unchecked, 1u);
  EXPECT_THAT(blocker.takeNotices(),
              ElementsAre(AllOf(Field(&ExecBlockerNotice::text,
                                      HasSubstr("could not be read whole): /mnt/share/tool")),
                                Field(&ExecBlockerNotice::kind, ExecBlockerNotice::Kind::LetThrough),
                                Field(&ExecBlockerNotice::path, "/mnt/share/tool"))));
  // No verdict was kept: once readable, the same version is read and refused.
  auto readable = start("/mnt/share/tool", kEvil, 30);
  EXPECT_FALSE(allowed(*readable));
  EXPECT_EQ(readable->opens, 1);
}

TEST_F(ExecBlockerTest, StuckChecksGoAheadAfterTheBudgetWhileOtherStartsAreAnswered) {
  blocker.start();
  // More stuck starts than there are readers: the guard adds readers rather than hold the rest.
  std::vector<std::shared_ptr<FakeExecRequest>> stuck;
  for (std::uint64_t inode : {40, 41, 42}) {
    stuck.push_back(prepared("/mnt/slow/tool" + std::to_string(inode), kEvil, inode));
    stuck.back()->stalled = true;
    gate.submit(stuck.back());
  }
  for (auto& request : stuck)
    EXPECT_TRUE(allowed(*request));
  auto quick = start("/tmp/x/dropper", kEvil, 10);
  EXPECT_FALSE(allowed(*quick));
  EXPECT_EQ(blocker.counts().overBudget, 3u);
  EXPECT_THAT(blocker.takeNotices(),
              ::testing::Contains(Field(&ExecBlockerNotice::text,
                                        HasSubstr("(no verdict within 200 ms): /mnt/slow/tool40"))));
  for (auto& request : stuck)
    request->stalled = false;
  // The verdict reached late is kept for the next start of that version.
  ASSERT_TRUE(waitUntil([&] { return blocker.counts().late == 3; }));
  auto late = start("/mnt/slow/tool40", kEvil, 40);
  EXPECT_FALSE(allowed(*late));
  EXPECT_EQ(late->opens, 0);
}

TEST_F(ExecBlockerTest, AListedFileLetThroughBeforeItsVerdictIsEndedWhereverItRunsAndReported) {
  fake.files.put("/tmp/x/dropper", kEvil, true);
  fake.files.put("/usr/bin/editor", kHarmless, true);
  platform::FileStatus file = *fake.files.status("/tmp/x/dropper");
  fake.processes.add(4242, "/tmp/x/dropper"); // the start itself, let through
  fake.processes.add(5000, "/tmp/x/dropper"); // another process running the very file
  fake.processes.add(5001, "/usr/bin/editor");
  fake.processes.programs[4242] = file;
  blocker.start();
  auto late = std::make_shared<FakeExecRequest>(
      "/tmp/x/dropper", kEvil, platform::ExecFileVersion{file.device, file.inode, 0, 1, 1}, 4242);
  late->stalled = true;
  gate.submit(late);
  EXPECT_TRUE(allowed(*late)); // the budget ran out
  late->stalled = false;

  std::vector<threats::AlertRecord> reported;
  ASSERT_TRUE(waitUntil([&] {
    for (auto& record : blocker.reportRefused())
      reported.push_back(record);
    return !reported.empty();
  }));
  EXPECT_THAT(fake.processes.terminated, ::testing::UnorderedElementsAre(4242, 5000));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].text(), "dropper|" + digestOf(kEvil) + "|/tmp/x/dropper|0");
  EXPECT_THAT(fake.notifier.alerts, ElementsAre(reported[0].text()));
  EXPECT_EQ(reported[0].threatName, "Quorvane.Threat");
  // Ended, not refused, though no process was left to report: the guard's line says so.
  EXPECT_TRUE(reported[0].endedLate);
  EXPECT_THAT(logged(), ElementsAre("dropper"));
  EXPECT_EQ(blocker.counts().lateListed, 1u);
}

TEST_F(ExecBlockerTest, AListedStartBehindAFloodOfStartsIsCheckedBeforeTheFlood) {
  ExecBlocker single{fake.platform, gate, "/app", signatures, {1, 1, 4096, milliseconds(60000), 1000}};
  single.start();
  std::string firstContent = kEvil; // clean, of the listed length: it is read
  firstContent.replace(firstContent.find("evil"), 4, "0999");
  auto first = prepared("/tmp/flood/first", firstContent, 1);
  first->stalled = true; // holds the only checker while the flood arrives
  gate.submit(first);
  ASSERT_TRUE(waitUntil([&] { return first->opens == 1; }));
  std::vector<std::shared_ptr<FakeExecRequest>> flood;
  for (int i = 0; i < 300; ++i) {
    // Clean files of the listed file's length, each another file.
    std::string content = kEvil;
    std::string number = std::to_string(1000 + i);
    content.replace(content.find("evil"), 4, number);
    flood.push_back(start("/tmp/flood/" + number, content, 100 + static_cast<std::uint64_t>(i)));
  }
  auto evil = start("/tmp/flood/dropper", kEvil, 10);
  ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 0; }));
  first->stalled = false;

  EXPECT_FALSE(allowed(*evil));
  for (auto& request : flood) {
    EXPECT_TRUE(allowed(*request));
    EXPECT_LT(evil->openedAs, request->openedAs) << "the listed start waited behind the flood";
  }
  single.stop();
}

TEST_F(ExecBlockerTest, AFileWithoutAPathToTellIsReportedByItsIdentity) {
  blocker.start();
  auto nameless = start("", kEvil, 77);
  EXPECT_FALSE(allowed(*nameless));
  std::vector<threats::AlertRecord> reported = blocker.reportRefused();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].name, "[no path] inode 77 on device 7");
  EXPECT_EQ(reported[0].text(), "[no path] inode 77 on device 7|" + digestOf(kEvil) + "||0");
  EXPECT_THAT(logged(), ElementsAre("[no path] inode 77 on device 7"));
}

} // namespace
} // namespace quorvane::protect
