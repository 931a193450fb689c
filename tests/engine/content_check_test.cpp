// SPDX-License-Identifier: Apache-2.0
// The check of a file's content: one table of files and what the verdict on each must be, then
// the tables a check looks up in and data of a length not known in advance.
#include "engine/content_check.h"
#include "engine/content_rules.h"

#include "app/settings.h"
#include "app/text.h"
#include "engine/filekey.h"
#include "platform/fake/fakes.h"
#include "support/case_name.h"
#include "support/signature_list.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorvane::engine {
namespace {

// The ten bytes most cases list as a threat. "good bytes" and "goad bytes" have the same length,
// so they pass a length lookup and differ only in their digest.
constexpr const char* kEvil = "evil bytes";

/// An application folder whose vir.sig lists the given contents. (Public: the cases of the
/// table below arrange their files through it.)
class ContentCheckTest : public ::testing::Test {
public:
  platform::fake::FakePlatform fake;
  platform::Platform& p = fake.platform;
  // Reads /app/vir.sig from the fake files; listAsThreats rewrites that file, so a check sees
  // whatever list the test last wrote.
  SignatureDatabase signatures{fake.files, "/app/vir.sig"};

  // Every case puts its files under /d and the check's tables under /app, so both folders must
  // exist before anything is put there.
  ContentCheckTest() {
    fake.files.createDirectory("/app");
    fake.files.createDirectory("/d");
  }
  // Gives the digest in lower case; the safe-list case writes it upper-cased, so matching against
  // that list has to ignore case.
  std::string digestOf(const std::string& content) {
    return testing::lowerDigestOfContent(p, content);
  }
  std::string keyOf(const std::string& content) { return testing::keyOfContent(p, content); }
  void listAsThreats(const std::vector<std::string>& contents) {
    testing::listContentsAsThreats(p, signatures, "/app/vir.sig", contents);
  }
  platform::FileStatus statusOf(const std::string& path) { return *fake.files.status(path); }
  // The opener copies the path and opens only when the check calls it. Files removed or made
  // unreadable after arranging therefore fail at that moment, not when the case is built.
  FileOpener openerOf(const std::string& path) {
    return [this, path] { return fake.files.openEntry(path); };
  }
};

/// What a case hands the check.
struct CheckInput {
  // Taken when the case is arranged; cases change it, or the file behind it, to make it disagree
  // with what the opener later yields.
  platform::FileStatus status;
  FileOpener open;
  ContentReading reading;
};

struct VerdictCase {
  // Also names the test through caseName, and the test body compares it by text to decide whether
  // cancelled and safeListed are expected.
  std::string what;
  /// Puts the files in place and says what is checked.
  std::function<CheckInput(ContentCheckTest&, RunControl&)> arrange;
  VerdictKind kind;
  std::string notChecked; ///< the reason expected for NotChecked
  // When false, the test asserts that the read counters of every path are unchanged by the check.
  bool read;              ///< false: nothing may be read
};

class VerdictTableTest : public ContentCheckTest,
                         public ::testing::WithParamInterface<VerdictCase> {};

/// The file /d/f.exe holding `content`, checked as the scan reads.
CheckInput scanned(ContentCheckTest& t, const std::string& content, RunControl* control = nullptr) {
  t.fake.files.put("/d/f.exe", content);
  return {t.statusOf("/d/f.exe"), t.openerOf("/d/f.exe"), scanReading(control, kDefaultPieceSize)};
}

// Every case runs against the same listed contents, set up in the test below: kEvil and two runs
// of 'x', one byte below the size limit and one at it.
const VerdictCase kVerdictCases[] = {
    {"a length no key carries is not read",
     [](ContentCheckTest& t, RunControl&) { return scanned(t, "a harmless file"); },
     VerdictKind::NotListed, "", false},
    {"listed content", [](ContentCheckTest& t, RunControl&) { return scanned(t, kEvil); },
     VerdictKind::Listed, "", true},
    {"a listed length with other content",
     [](ContentCheckTest& t, RunControl&) { return scanned(t, "good bytes"); },
     VerdictKind::NotListed, "", true},
    {"listed content the user marked safe",
     [](ContentCheckTest& t, RunControl&) {
       // The safe list holds the content's digest, upper-cased and ended by CRLF. The verdict must
       // come out NotListed and still report safeListed.
       t.fake.files.put("/app/safe.sig", app::toUpper(t.digestOf(kEvil)) + "\r\n");
       return scanned(t, kEvil);
     },
     VerdictKind::NotListed, "", true},
    {"an installed program of ours, whatever name it is checked under",
     [](ContentCheckTest& t, RunControl&) {
       // The identity of this file was recorded when the check was built. It is therefore answered
       // without a single read, though its bytes are listed.
       return CheckInput{t.statusOf("/opt/bin/quorvaneam"), t.openerOf("/opt/bin/quorvaneam"),
                         guardReading(kDefaultPieceSize)};
     },
     VerdictKind::NotListed, "", false},
    {"another file with the bytes of an installed program",
     [](ContentCheckTest& t, RunControl&) {
       // The same bytes under another identity get no exemption, so this file is read and found
       // listed.
       t.fake.files.put("/d/quorvaneam", kEvil, true);
       return CheckInput{t.statusOf("/d/quorvaneam"), t.openerOf("/d/quorvaneam"),
                         guardReading(kDefaultPieceSize)};
     },
     VerdictKind::Listed, "", true},
    {"a file at the size limit is not read",
     [](ContentCheckTest& t, RunControl&) { return scanned(t, std::string(kSizeLimit, 'x')); },
     VerdictKind::NotListed, "", false},
    {"a file just below the size limit is",
     [](ContentCheckTest& t, RunControl&) { return scanned(t, std::string(kSizeLimit - 1, 'x')); },
     VerdictKind::Listed, "", true},
    {"a folder is not read",
     [](ContentCheckTest& t, RunControl&) {
       // A directory's status alone decides: nothing is opened or read.
       t.fake.files.createDirectory("/d/sub");
       return CheckInput{t.statusOf("/d/sub"), t.openerOf("/d/sub"),
                         scanReading(nullptr, kDefaultPieceSize)};
     },
     VerdictKind::NotListed, "", false},
    {"another file in its place by the time it is read",
     [](ContentCheckTest& t, RunControl&) {
       // The status still describes /d/f.exe, but the opener now yields /d/other.exe. The mismatch
       // is caught even though both hold the same listed bytes.
       CheckInput input = scanned(t, kEvil);
       t.fake.files.put("/d/other.exe", kEvil);
       input.open = t.openerOf("/d/other.exe");
       return input;
     },
     VerdictKind::NotChecked, std::string(kChangedWhileChecked), true},
    {"a file whose reads fail",
     [](ContentCheckTest& t, RunControl&) {
       CheckInput input = scanned(t, kEvil);
       // Reads of this path fail, and the verdict carries the I/O error's message as its reason.
       t.fake.files.unreadable.insert("/d/f.exe");
       return input;
     },
     VerdictKind::NotChecked, "Input/output error", true},
    {"a file gone before it is opened",
     [](ContentCheckTest& t, RunControl&) {
       CheckInput input = scanned(t, kEvil);
       // The status was taken before removal, so only the open fails; the reason is the standard
       // no-such-file message.
       t.fake.files.removeFile("/d/f.exe");
       return input;
     },
     VerdictKind::NotChecked, std::make_error_code(std::errc::no_such_file_or_directory).message(),
     true},
    {"a guard reads a file that grew since its status was taken",
     [](ContentCheckTest& t, RunControl&) {
       // The file holds 19 bytes ("evil bytes" plus " and more") while the status claims 10. A
       // guard treats this as a change rather than judging the larger file.
       CheckInput input = scanned(t, std::string(kEvil) + " and more");
       input.status.size = std::string(kEvil).size();
       input.reading = guardReading(kDefaultPieceSize);
       return input;
     },
     VerdictKind::NotChecked, std::string(kChangedWhileChecked), true},
    {"a scan reads a file that grew by its length when opened",
     [](ContentCheckTest& t, RunControl&) {
       // The same 19-byte file with a 10-byte status. A scan goes by what it found when opening;
       // no key carries 19 bytes, so the verdict is NotListed, not NotChecked.
       CheckInput input = scanned(t, std::string(kEvil) + " and more");
       input.status.size = std::string(kEvil).size();
       return input;
     },
     VerdictKind::NotListed, "", true},
    {"a scan's read that took longer than the time limit",
     [](ContentCheckTest& t, RunControl&) {
       // Each read moves the fake clock on by 4000 ticks. That pushes a scan's read past its time
       // limit.
       t.fake.clock.ticksPerRead = 4000;
       return scanned(t, kEvil);
     },
     VerdictKind::NotChecked, std::string(kReadTooSlowly), true},
    {"a guard's slow read has no time limit",
     [](ContentCheckTest& t, RunControl&) {
       // The same slow reads under a guard reading, which sets no time limit, so the listed
       // content is still found.
       t.fake.clock.ticksPerRead = 4000;
       CheckInput input = scanned(t, kEvil);
       input.reading = guardReading(kDefaultPieceSize);
       return input;
     },
     VerdictKind::Listed, "", true},
    {"a read the run cancelled",
     [](ContentCheckTest& t, RunControl& control) {
       // Cancelled before the check starts. The verdict is NotChecked with an empty reason and the
       // cancelled flag set.
       control.cancel();
       return scanned(t, kEvil, &control);
     },
     VerdictKind::NotChecked, "", true},
};

TEST_P(VerdictTableTest, TheVerdictIsWhatTheFileIs) {
  // Both size-limit strings are listed, so in those two cases only the limit decides whether the
  // file is read.
  listAsThreats({kEvil, std::string(kSizeLimit - 1, 'x'), std::string(kSizeLimit, 'x')});
  // The running program's path. Files beside it, in /opt/bin, are taken for installed programs.
  fake.environment.executable = "/opt/bin/quorvane";
  for (const char* folder : {"/opt", "/opt/bin"})
    fake.files.createDirectory(folder);
  fake.files.put("/opt/bin/quorvaneam", kEvil, true); // known by identity from now on
  // Built after the installed program exists, so its identity is among those the check exempts.
  ContentCheck check(p, "/app", signatures);
  RunControl control;
  CheckInput input = GetParam().arrange(*this, control);
  // Sums the per-path read counts kept by the fake file system.
  auto readsSoFar = [&] {
    int reads = 0;
    for (const auto& [path, count] : fake.files.reads)
      reads += count;
    return reads;
  };
  // Taken after arranging, so only reads made by the check itself can change the count.
  int readsBefore = readsSoFar();

  Verdict verdict = check.check(input.status, input.open, input.reading);
  EXPECT_EQ(verdict.kind, GetParam().kind);
  EXPECT_EQ(verdict.notChecked, GetParam().notChecked);
  EXPECT_EQ(verdict.cancelled, GetParam().what == "a read the run cancelled");
  if (!GetParam().read) {
    EXPECT_EQ(readsSoFar(), readsBefore) << "nothing is read";
  }
  // A Listed verdict must have been looked up. Its detection text is the file key built from the
  // digest and size it carries.
  if (verdict.kind == VerdictKind::Listed) {
    EXPECT_TRUE(verdict.lookedUp);
    EXPECT_EQ(verdict.detection, fileKeyText(verdict.digest, verdict.size));
    EXPECT_EQ(verdict.listedIn, kMd5ListName);
    EXPECT_TRUE(verdict.identity.known());
  } else {
    EXPECT_EQ(verdict.detection, "");
  }
  EXPECT_EQ(verdict.safeListed, GetParam().what == "listed content the user marked safe");
}

INSTANTIATE_TEST_SUITE_P(Files, VerdictTableTest, ::testing::ValuesIn(kVerdictCases),
                         [](const ::testing::TestParamInfo<VerdictCase>& info) {
                           return testing::caseName(info.param.what);
                         });

// A piece size of 3 reads the 10 bytes in four pieces (3+3+3+1). The verdict must still carry the
// whole content's digest, size and identity.
TEST_F(ContentCheckTest, TheListedVerdictCarriesWhatWasRead) {
  listAsThreats({kEvil});
  fake.files.put("/d/f.exe", kEvil);
  ContentCheck check(p, "/app", signatures);
  Verdict verdict =
      check.check(statusOf("/d/f.exe"), openerOf("/d/f.exe"), scanReading(nullptr, 3));
  ASSERT_EQ(verdict.kind, VerdictKind::Listed);
  EXPECT_EQ(verdict.digest, digestOf(kEvil));
  EXPECT_EQ(verdict.size, std::string(kEvil).size());
  EXPECT_EQ(verdict.identity, statusOf("/d/f.exe").identity());
  EXPECT_EQ(verdict.detection, keyOf(kEvil));
}

// Both checks share one signature database; only the scan pins the table in force before the list
// is rewritten.
TEST_F(ContentCheckTest, APinnedTableServesTheWholeRunAndTheCurrentOneServesGuards) {
  listAsThreats({kEvil});
  fake.files.put("/d/f.exe", kEvil);
  ContentCheck scan(p, "/app", signatures);
  ContentCheck guard(p, "/app", signatures);
  scan.pinTable();
  listAsThreats({"something else"}); // an update lands mid-run
  auto verdictOf = [&](ContentCheck& check) {
    // Both checks use a guard reading, so only the table each one consults differs.
    return check.check(statusOf("/d/f.exe"), openerOf("/d/f.exe"), guardReading(kDefaultPieceSize))
        .kind;
  };
  EXPECT_EQ(verdictOf(scan), VerdictKind::Listed) << "the run keeps the table it started with";
  EXPECT_EQ(verdictOf(guard), VerdictKind::NotListed) << "a guard takes the current table";
  // The pinned table still carries a key of length 10. After unpinning, the current list's only
  // entry is 14 bytes long, so length 10 no longer may match.
  EXPECT_TRUE(scan.lengthMayMatch(std::string(kEvil).size()));
  scan.unpinTable();
  EXPECT_EQ(verdictOf(scan), VerdictKind::NotListed);
  EXPECT_FALSE(scan.lengthMayMatch(std::string(kEvil).size()));
}

// --- The file-key cache ----------------------------------------------------------------------

/// A check that answers from a cache, with the opens of /d/f.exe counted.
class CachedCheckTest : public ContentCheckTest {
public:
  // The cache is loaded and attached before any test check runs, so every verdict can be answered
  // from it.
  FileKeyCache cache{p, "/app"};
  ContentCheck check{p, "/app", signatures};
  // Counts opener calls, that is, how many times a version of the file was actually read.
  int opens = 0;

  CachedCheckTest() {
    cache.load();
    check.useCache(&cache);
  }
  // Rewrites the file only when its content differs. Asking twice about the same content then
  // keeps the same version, which the cache can recognise.
  VerdictKind verdictOn(const std::string& content, std::optional<bool> archive = std::nullopt) {
    if (fake.files.content("/d/f.exe") != content)
      fake.files.put("/d/f.exe", content); // a new version
    FileOpener counted = [this] {
      ++opens;
      return fake.files.openEntry("/d/f.exe");
    };
    ContentReading reading = scanReading(nullptr, kDefaultPieceSize);
    reading.archive = archive;
    return check.check(statusOf("/d/f.exe"), counted, reading).kind;
  }
};

TEST_F(CachedCheckTest, AKnownVersionIsAnsweredWithoutReadingAgainstTodaysKeys) {
  // Device 1 is marked as keeping stable identities; the next test shows that without this nothing
  // is cached.
  fake.files.stableDevices = {1};
  listAsThreats({kEvil});
  const std::string clean = "good bytes"; // the listed length, other content
  EXPECT_EQ(verdictOn(clean), VerdictKind::NotListed);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(verdictOn(clean), VerdictKind::NotListed);
  EXPECT_EQ(opens, 1) << "the same version: answered from the cache";

  // The cache keeps what the earlier read found, so the newly listed content is recognised against
  // today's keys without opening the file.
  listAsThreats({kEvil, clean}); // an update lists it: no reading needed to find it
  EXPECT_EQ(verdictOn(clean), VerdictKind::Listed);
  EXPECT_EQ(opens, 1);

  // Same 10-byte length, one byte different: a rewritten file is a new version, so it is read
  // again.
  EXPECT_EQ(verdictOn("goad bytes"), VerdictKind::NotListed) << "rewritten: another version";
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(verdictOn(kEvil), VerdictKind::Listed);
  EXPECT_EQ(opens, 3);
}

// No device is marked stable, so both identical checks read and the cache stays empty.
TEST_F(CachedCheckTest, OnAFileSystemThatKeepsNoStableIdentitiesEveryCheckReads) {
  listAsThreats({kEvil});
  EXPECT_EQ(verdictOn("good bytes"), VerdictKind::NotListed);
  EXPECT_EQ(verdictOn("good bytes"), VerdictKind::NotListed);
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(cache.stats().entries, 0u);
}

// The first check fails to read and leaves no entry. The second, now readable, must read again,
// giving two opens.
TEST_F(CachedCheckTest, AFileThatCouldNotBeCheckedIsNeverKept) {
  fake.files.stableDevices = {1};
  listAsThreats({kEvil});
  fake.files.put("/d/f.exe", "good bytes");
  fake.files.unreadable.insert("/d/f.exe");
  EXPECT_EQ(verdictOn("good bytes"), VerdictKind::NotChecked);
  fake.files.unreadable.clear();
  EXPECT_EQ(verdictOn("good bytes"), VerdictKind::NotListed);
  EXPECT_EQ(opens, 2);
}

TEST_F(CachedCheckTest, AnArchiveOpenedForTheRulesIsAnsweredWithWhatItsMembersCameTo) {
  // Needs both the rule engine and the archive reader; builds without either skip the test.
  if (!contentRulesBuiltIn() || !archiveReadingBuiltIn())
    GTEST_SKIP() << "this build has no rule engine or no archive reader";
  fake.files.stableDevices = {1};
  listAsThreats({kEvil});
  // The one rule matches nothing here, so any Listed verdict comes from the listed bytes inside
  // the stream.
  fake.files.createDirectory("/app/rules");
  fake.files.put("/app/rules/other.yar",
                 "rule Other { strings: $a = \"nothing like it\" condition: $a }\n");
  signatures.loadSignatureTable();
  // Lets the check open archives under the default limits.
  check.openArchives(ArchiveLimits{});
  // A gzip stream of the listed bytes, which its caller took for no archive (a listing's short
  // head can say so of an image whose mark lies deeper): the rules keep its bytes, and a reading
  // that keeps them opens the members.
  const std::string gzipped(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\x2d\xcb\xcc\x51\x48\xaa\x2c\x49\x2d"
      "\x06\x00\xf9\x31\x58\xa4\x0a\x00\x00\x00",
      30);
  // The caller says the file is not an archive; the check must still reach the listed bytes
  // inside.
  EXPECT_EQ(verdictOn(gzipped, false), VerdictKind::Listed);
  EXPECT_EQ(verdictOn(gzipped, false), VerdictKind::Listed) << "never clean from the cache";
  // The three checks open the file once in total. The later two are answered from the cache with
  // Listed, never clean.
  EXPECT_EQ(verdictOn(gzipped, true), VerdictKind::Listed);
  EXPECT_EQ(opens, 1);
}

// The size-limit string is listed too, so data at the limit is NotListed only because it is never
// looked up.
TEST_F(ContentCheckTest, DataOfUnknownLengthIsLookedUpByTheLengthRead) {
  std::string big(kSizeLimit, 'x');
  listAsThreats({kEvil, big});
  ContentCheck check(p, "/app", signatures);
  auto verdictOn = [&](const std::string& data) {
    fake.files.put("/d/input", data);
    auto input = fake.files.openRead("/d/input");
    // Reads from an open stream in 64 KiB pieces, without a status giving the length in advance.
    return check.checkData(**input, 64 * 1024);
  };
  Verdict listed = verdictOn(kEvil);
  EXPECT_EQ(listed.kind, VerdictKind::Listed);
  // The size reported is the count of bytes actually read, 10 here.
  EXPECT_EQ(listed.size, std::string(kEvil).size());
  EXPECT_EQ(verdictOn("harmless").kind, VerdictKind::NotListed);
  Verdict atTheLimit = verdictOn(big);
  EXPECT_EQ(atTheLimit.kind, VerdictKind::NotListed) << "data at the limit is never looked up";
  EXPECT_FALSE(atTheLimit.lookedUp);
}

TEST(ContentSizeLimitTest, TheSettingIsReadInBytesOrBinaryUnitsAndFallsBackToTheDefault) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> size;
  };
  // Plain byte counts and k, M and G suffixes, shifted by 10, 20 and 30 bits; surrounding blanks
  // are allowed. Empty text, a bare unit, a sign, a fraction, a blank before the unit and overflow
  // are all rejected.
  const Case cases[] = {
      {"104857600", 104857600},
      {"100M", std::uint64_t{100} << 20},
      {" 512k ", std::uint64_t{512} << 10},
      {"2G", std::uint64_t{2} << 30},
      {"", std::nullopt},
      {"M", std::nullopt},
      {"-5", std::nullopt},
      {"1.5M", std::nullopt},
      {"10 M", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"9999999999G", std::nullopt}, // past 2^62 bytes
  };
  for (const Case& c : cases)
    EXPECT_EQ(parseSizeSetting(c.text), c.size) << c.text;

  platform::fake::FakePlatform fake;
  // With no setting stored, the default limit applies.
  EXPECT_EQ(contentSizeLimit(fake.platform), kDefaultContentSizeLimit);
  app::SettingsStore settings(fake.platform);
  settings.setSetting(kContentSizeLimitSetting, "0");
  // A value of zero falls back to the default limit instead of disabling it.
  EXPECT_EQ(contentSizeLimit(fake.platform), kDefaultContentSizeLimit) << "0 limits nothing";
  settings.setSetting(kContentSizeLimitSetting, "20M");
  EXPECT_EQ(contentSizeLimit(fake.platform), std::uint64_t{20} << 20);
}

TEST(InstalledProgramsTest, AreFoundBesideTheRunningProgramUnderEitherSpelling) {
  platform::fake::FakePlatform fake;
  fake.environment.executable = "/opt/q/quorvane";
  fake.files.createDirectory("/opt");
  fake.files.createDirectory("/opt/q");
  fake.files.put("/opt/q/quorvane", "the command", true);
  fake.files.put("/opt/q/exeupdt.exe", "the updater", true);
  // A directory under a program's name is not counted, nor is the unrelated file "other".
  fake.files.createDirectory("/opt/q/quorvaneam"); // not a file: not a program of ours
  fake.files.put("/opt/q/other", "somebody else's", true);
  std::vector<platform::FileIdentity> own = ownProgramIdentities(fake.platform);
  // Only regular files beside the running program count, reported in this order.
  EXPECT_EQ(own, (std::vector<platform::FileIdentity>{
                     fake.files.status("/opt/q/quorvane")->identity(),
                     fake.files.status("/opt/q/exeupdt.exe")->identity()}));
  // Without a known executable path, nothing is taken for an installed program.
  fake.environment.executable = "";
  EXPECT_TRUE(ownProgramIdentities(fake.platform).empty());
}

} // namespace
} // namespace quorvane::engine
