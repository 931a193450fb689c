// SPDX-License-Identifier: Apache-2.0
// Archive members: every format with a planted member, nesting, each limit, encrypted and damaged
// archives, data that is no archive, hostile member names, stop and cancel.
#include "engine/archive_members.h"

#include "support/case_name.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <archive.h>
#include <archive_entry.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <sys/sysmacros.h>
#include <thread>

namespace quorvane::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A view of the string's bytes with no copy; the string must outlive the reading, as the
// temporaries passed in below do until their full expression ends.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

/// One member as the reading visited it.
struct Visit {
  std::string member, content;
  // Visits compare by path and whole content, but print only the content's size, so a failure does
  // not dump binary data.
  bool operator==(const Visit&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Visit& visit) {
    return out << '"' << visit.member << "\" (" << visit.content.size() << " bytes)";
  }
};

struct Reading {
  ArchiveReading result;
  std::vector<Visit> visits;
};

// The visitor copies each member's bytes into its Visit so they can be checked after the reading,
// and always returns true to keep going.
Reading readAll(const std::string& archive, const ArchiveLimits& limits = {},
                RunControl* control = nullptr) {
  Reading reading;
  reading.result = readArchiveMembers(
      bytesOf(archive), limits,
      [&](const std::string& member, std::span<const std::uint8_t> content) {
        reading.visits.push_back({member, std::string(content.begin(), content.end())});
        return true;
      },
      control);
  return reading;
}

// Gives each kind a name so a failing comparison prints a word; "?" answers a value outside the
// three.
std::string kindName(ArchiveReading::Kind kind) {
  switch (kind) {
  case ArchiveReading::Kind::NotAnArchive:
    return "NotAnArchive";
  case ArchiveReading::Kind::Read:
    return "Read";
  case ArchiveReading::Kind::NotChecked:
    return "NotChecked";
  }
  return "?";
}

// --- Archives made with libarchive's writer -------------------------------------------------

using WriterSetting = int (*)(struct archive*);

/// An entry to write: a regular file (its content, or that many zeros), a folder, a link or a
/// device.
struct Entry {
  std::string name = {};
  std::string content = {};
  unsigned type = AE_IFREG;
  std::string linkTarget = {}; ///< AE_IFLNK: where it points; a hard link: the member it links to
  bool hardLink = false;
  std::uint64_t zeros = 0; ///< a regular file of this many zero bytes, written block by block
};

struct Writing {
  WriterSetting format;
  std::vector<WriterSetting> filters = {};
  std::string options = {};
  std::string passphrase = {};
};

// The write callback of archive_write_open2: appends each block to the string and reports every
// byte as written.
la_ssize_t appendToString(struct archive*, void* out, const void* buffer, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(buffer), size);
  return static_cast<la_ssize_t>(size);
}

// Builds the whole archive in memory; a status below ARCHIVE_WARN is reported as a test failure,
// but writing goes on so later steps still run.
std::string writeArchive(const Writing& how, const std::vector<Entry>& entries) {
  struct archive* writer = archive_write_new();
  std::string out;
  auto check = [&](int status, const char* what) {
    if (status < ARCHIVE_WARN)
      ADD_FAILURE() << what << ": " << archive_error_string(writer);
  };
  check(how.format(writer), "format");
  for (WriterSetting filter : how.filters)
    check(filter(writer), "filter");
  if (!how.options.empty())
    check(archive_write_set_options(writer, how.options.c_str()), "options");
  if (!how.passphrase.empty())
    check(archive_write_set_passphrase(writer, how.passphrase.c_str()), "passphrase");
  // One byte per last block means the output is not padded out to a full block, so its size is the
  // archive's own, which the truncation and ratio cases rely on.
  archive_write_set_bytes_in_last_block(writer, 1);
  check(archive_write_open2(writer, &out, nullptr, appendToString, nullptr, nullptr), "open");
  // One MiB of zeros, reused for every zero-filled member.
  const std::string zeros(1 << 20, '\0');
  for (const Entry& planned : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, planned.name.c_str());
    archive_entry_set_filetype(entry, planned.type);
    archive_entry_set_perm(entry, planned.type == AE_IFDIR ? 0755 : 0644);
    // A fixed time keeps the output the same from run to run.
    archive_entry_set_mtime(entry, 1700000000, 0);
    if (planned.type == AE_IFLNK)
      archive_entry_set_symlink(entry, planned.linkTarget.c_str());
    if (planned.hardLink)
      archive_entry_set_hardlink(entry, planned.linkTarget.c_str());
    if (planned.type == AE_IFCHR)
      archive_entry_set_rdev(entry, makedev(1, 3));
    // The size counts the content and the zeros together; a member with both gets its content
    // first, as the gzip bomb below does with "MZ".
    archive_entry_set_size(entry, static_cast<la_int64_t>(planned.content.size() + planned.zeros));
    check(archive_write_header(writer, entry), "header");
    if (!planned.content.empty())
      archive_write_data(writer, planned.content.data(), planned.content.size());
    // Zeros go out at most 1 MiB at a time: 4 MiB takes four blocks, a gibibyte 1024, so no buffer
    // of the whole member is ever made.
    for (std::uint64_t left = planned.zeros; left > 0;) {
      std::size_t block = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
      archive_write_data(writer, zeros.data(), block);
      left -= block;
    }
    archive_entry_free(entry);
  }
  check(archive_write_close(writer), "close");
  archive_write_free(writer);
  return out;
}

std::string writeArchive(WriterSetting format, const std::vector<Entry>& entries) {
  return writeArchive(Writing{format}, entries);
}

/// A single compressed stream of `content` (libarchive's raw format with one filter).
std::string compressedStream(WriterSetting filter, const std::string& content,
                             std::uint64_t zeros = 0) {
  // The raw format with one filter writes a single compressed stream, and the reading reports its
  // content under the entry's name "data".
  return writeArchive(Writing{archive_write_set_format_raw, {filter}},
                      {Entry{"data", content, AE_IFREG, "", false, zeros}});
}

const std::string kPlantedName = "planted.exe";
const std::string kPlantedContent = "MZ this stands for a listed program\n";

/// A folder, a program and a link to it: only the program is a member to check.
std::vector<Entry> plantedEntries() {
  return {Entry{"tools", "", AE_IFDIR}, Entry{kPlantedName, kPlantedContent},
          Entry{"shortcut", "", AE_IFLNK, kPlantedName}};
}

/// A folder of its own for each test, which libarchive's writers and the commands use for their
/// scratch files too (the writers of 7z and ISO 9660 put theirs where TMPDIR says).
class ArchiveFolderTest {
public:
  // Saves TMPDIR and points it at this test's folder; the destructor restores it, or unsets it if
  // it was not set.
  ArchiveFolderTest() {
    const char* old = std::getenv("TMPDIR");
    if (old)
      oldTemp_ = old;
    setenv("TMPDIR", folder.path().c_str(), 1);
  }
  ~ArchiveFolderTest() {
    if (oldTemp_)
      setenv("TMPDIR", oldTemp_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  testing::TempDir folder;

  /// Runs a command of a Debian package in the folder, its output thrown away; true when it
  /// ended with 0.
  bool run(std::vector<std::string> words) {
    // The child enters the folder, sends its output and errors to /dev/null and runs the command,
    // exiting with 127 if the folder cannot be entered; the parent waits, and a command ended by a
    // signal counts as failed.
    pid_t child = fork();
    if (child == 0) {
      if (chdir(folder.path().c_str()) != 0)
        _exit(127);
      int devNull = open("/dev/null", O_WRONLY);
      dup2(devNull, 1);
      dup2(devNull, 2);
      testing::runInstead(words);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  /// The planted program in a cabinet made by gcab.
  std::string cabinet() {
    // gcab's --zip switch compresses the cabinet, which is then read back from the folder.
    folder.write(kPlantedName, kPlantedContent);
    EXPECT_TRUE(run({"/usr/bin/gcab", "--create", "--zip", "made.cab", kPlantedName}));
    return folder.read("made.cab");
  }
  /// The planted program in a 7z archive made by 7z with these switches.
  std::string sevenZip(std::vector<std::string> switches) {
    folder.write(kPlantedName, kPlantedContent);
    // -bd turns off 7z's progress display; the extra switches go before the archive's name and the
    // file to add.
    std::vector<std::string> words = {"/usr/bin/7z", "a", "-bd"};
    words.insert(words.end(), switches.begin(), switches.end());
    words.insert(words.end(), {"made.7z", kPlantedName});
    EXPECT_TRUE(run(words));
    return folder.read("made.7z");
  }

private:
  std::optional<std::string> oldTemp_;
};

// Tests that need the scratch folder but no parameter.
class ArchiveMembersTest : public ArchiveFolderTest, public ::testing::Test {};

/// A parameterised case's name: its description.
const auto describedName = [](const auto& info) {
  return testing::caseName(info.param.description);
};

// --- Every format ---------------------------------------------------------------------------

struct FormatCase {
  std::string description;
  std::function<std::string(ArchiveFolderTest&)> make;
  std::string member = kPlantedName; ///< the planted program's path as reported
  bool knownByHead = true;           ///< looksLikeArchive tells it from its first 512 bytes
};

class FormatTest : public ArchiveFolderTest, public ::testing::TestWithParam<FormatCase> {
public:
  // Each case's maker gets the fixture, so archives made by commands are made in this test's
  // folder.
  std::string make() { return GetParam().make(*this); }
};

std::function<std::string(ArchiveFolderTest&)>
written(Writing how, std::vector<Entry> entries = plantedEntries()) {
  // Captures the settings and entries by value, so the maker still holds them when the case runs
  // later.
  return [how, entries](ArchiveFolderTest&) { return writeArchive(how, entries); };
}
std::function<std::string(ArchiveFolderTest&)> tarWith(WriterSetting filter) {
  return written({archive_write_set_format_ustar, {filter}});
}
std::function<std::string(ArchiveFolderTest&)> streamOf(WriterSetting filter) {
  return [filter](ArchiveFolderTest&) { return compressedStream(filter, kPlantedContent); };
}
/// Formats that keep regular files alone.
const std::vector<Entry> kPlantedAlone = {Entry{kPlantedName, kPlantedContent}};

TEST_P(FormatTest, ThePlantedProgramIsVisitedWithItsPathAndWholeContent) {
  std::string archive = make();
  ASSERT_FALSE(archive.empty());
  Reading reading = readAll(archive);
  EXPECT_EQ(kindName(reading.result.kind), "Read") << reading.result.why;
  EXPECT_THAT(reading.visits, ElementsAre(Visit{GetParam().member, kPlantedContent}));
  // ISO 9660 is the one case with knownByHead false, since its mark lies far past 512 bytes, as
  // the head case at offset 32769 shows.
  EXPECT_EQ(looksLikeArchive(std::string_view(archive).substr(0, 512)), GetParam().knownByHead);
  EXPECT_TRUE(looksLikeArchive(archive)) << "known by its whole content";
}

// Stream cases report the member as "data", the name the raw writer gave it; the ar formats get
// kPlantedAlone.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatTest,
    ::testing::Values(
        FormatCase{"zip", written({archive_write_set_format_zip})},
        FormatCase{"zip stored",
                   written({archive_write_set_format_zip, {}, "zip:compression=store"})},
        FormatCase{"7z", written({archive_write_set_format_7zip})},
        FormatCase{"7z by 7z", [](ArchiveFolderTest& test) { return test.sevenZip({}); }},
        FormatCase{"tar ustar", written({archive_write_set_format_ustar})},
        FormatCase{"tar pax", written({archive_write_set_format_pax})},
        FormatCase{"tar gnu", written({archive_write_set_format_gnutar})},
        FormatCase{"tar v7, no ustar mark", written({archive_write_set_format_v7tar})},
        FormatCase{"tar gz", tarWith(archive_write_add_filter_gzip)},
        FormatCase{"tar bz2", tarWith(archive_write_add_filter_bzip2)},
        FormatCase{"tar xz", tarWith(archive_write_add_filter_xz)},
        FormatCase{"tar zst", tarWith(archive_write_add_filter_zstd)},
        FormatCase{"tar lz", tarWith(archive_write_add_filter_lzip)},
        FormatCase{"tar lz4", tarWith(archive_write_add_filter_lz4)},
        FormatCase{"cpio new", written({archive_write_set_format_cpio_newc})},
        FormatCase{"cpio portable", written({archive_write_set_format_cpio_odc})},
        FormatCase{"cpio binary", written({archive_write_set_format_cpio_bin})},
        FormatCase{"ar bsd", written({archive_write_set_format_ar_bsd}, kPlantedAlone)},
        FormatCase{"ar svr4", written({archive_write_set_format_ar_svr4}, kPlantedAlone)},
        FormatCase{"ISO 9660", written({archive_write_set_format_iso9660}), kPlantedName, false},
        FormatCase{"cab by gcab", [](ArchiveFolderTest& test) { return test.cabinet(); }},
        FormatCase{"gzip stream", streamOf(archive_write_add_filter_gzip), "data"},
        FormatCase{"bzip2 stream", streamOf(archive_write_add_filter_bzip2), "data"},
        FormatCase{"xz stream", streamOf(archive_write_add_filter_xz), "data"},
        FormatCase{"zstd stream", streamOf(archive_write_add_filter_zstd), "data"},
        FormatCase{"lzip stream", streamOf(archive_write_add_filter_lzip), "data"}),
    describedName);

// --- Nesting --------------------------------------------------------------------------------

TEST_F(ArchiveMembersTest, AZipInsideATarGzIsReadWithTheNestedPath) {
  // The outer archive is pax with gzip; a member that is itself an archive is visited with its own
  // bytes first and its members then follow under its path, "//" and the inner name.
  std::string inner = writeArchive(archive_write_set_format_zip, kPlantedAlone);
  std::string outer =
      writeArchive(Writing{archive_write_set_format_pax, {archive_write_add_filter_gzip}},
                   {Entry{"mail/attachment.zip", inner}, Entry{"readme.txt", "nothing here"}});
  Reading reading = readAll(outer);
  EXPECT_EQ(kindName(reading.result.kind), "Read") << reading.result.why;
  EXPECT_THAT(reading.visits,
              ElementsAre(Visit{"mail/attachment.zip", inner},
                          Visit{"mail/attachment.zip//planted.exe", kPlantedContent},
                          Visit{"readme.txt", "nothing here"}));
}

TEST_F(ArchiveMembersTest, AnOldTarInsideAZipIsOpenedThoughItHasNoMagicMark) {
  std::string inner = writeArchive(archive_write_set_format_v7tar, kPlantedAlone);
  std::string outer = writeArchive(archive_write_set_format_zip, {Entry{"old.tar", inner}});
  Reading reading = readAll(outer);
  EXPECT_EQ(kindName(reading.result.kind), "Read") << reading.result.why;
  EXPECT_THAT(reading.visits, ElementsAre(Visit{"old.tar", inner},
                                          Visit{"old.tar//planted.exe", kPlantedContent}));
}

TEST_F(ArchiveMembersTest, GzipStreamsOneAfterAnotherAreOneMemberAndADamagedSecondIsNotChecked) {
  // Two gzip streams one after another decode as one member "data" holding both contents joined in
  // order.
  std::string first = compressedStream(archive_write_add_filter_gzip, "first part, ");
  std::string second = compressedStream(archive_write_add_filter_gzip, kPlantedContent);
  Reading reading = readAll(first + second);
  EXPECT_EQ(kindName(reading.result.kind), "Read") << reading.result.why;
  EXPECT_THAT(reading.visits, ElementsAre(Visit{"data", "first part, " + kPlantedContent}));

  // The second stream's CRC no longer matches its content.
  std::string damaged = second;
  damaged[damaged.size() - 8] = static_cast<char>(~damaged[damaged.size() - 8]);
  reading = readAll(first + damaged);
  EXPECT_EQ(kindName(reading.result.kind), "NotChecked");
  EXPECT_THAT(reading.result.why, HasSubstr("damaged"));
}

TEST_F(ArchiveMembersTest, AStreamOfNothingIsReadWithNoMembers) {
  // If the raw writer writes no bytes for no entries, a stream of one empty member is used
  // instead; either way any visit must be empty.
  for (WriterSetting filter : {archive_write_add_filter_gzip, archive_write_add_filter_bzip2,
                               archive_write_add_filter_xz, archive_write_add_filter_zstd}) {
    std::string stream = writeArchive(Writing{archive_write_set_format_raw, {filter}}, {});
    if (stream.empty()) // the raw writer wrote no stream at all: make one of an empty member
      stream = compressedStream(filter, "");
    Reading reading = readAll(stream);
    EXPECT_EQ(kindName(reading.result.kind), "Read") << reading.result.why;
    for (const Visit& visit : reading.visits)
      EXPECT_EQ(visit.content, "");
  }
}

// A package in ar form: a version member, then xz tarballs of control and data, each visited and
// then its members under it.
TEST_F(ArchiveMembersTest, AProgramInADebianPackageIsFoundInItsDataTarball) {
  std::string data =
      writeArchive(Writing{archive_write_set_format_gnutar, {archive_write_add_filter_xz}},
                   {Entry{"./usr/bin/tool", kPlantedContent}});
  std::string control =
      writeArchive(Writing{archive_write_set_format_gnutar, {archive_write_add_filter_xz}},
                   {Entry{"./control", "Package: tool\n"}});
  std::string package =
      writeArchive(archive_write_set_format_ar_svr4,
                   {Entry{"debian-binary", "2.0\n"}, Entry{"control.tar.xz", control},
                    Entry{"data.tar.xz", data}});
  std::vector<std::string> members;
  // The package is read twice, once for the kind and once for the paths visited.
  EXPECT_EQ(kindName(readAll(package).result.kind), "Read");
  for (const Visit& visit : readAll(package).visits)
    members.push_back(visit.member);
  EXPECT_THAT(members, ElementsAre("debian-binary", "control.tar.xz", "control.tar.xz//./control",
                                   "data.tar.xz", "data.tar.xz//./usr/bin/tool"));
}

// --- Limits ---------------------------------------------------------------------------------

/// Three zips, one inside the other, the innermost holding the program.
std::string nestedZips() {
  // c.zip holds the program, b.zip holds c.zip and the returned zip holds b.zip, so full reading
  // needs a depth of 2: at 1 it stops at "b.zip//c.zip", at 0 at "b.zip".
  std::string c = writeArchive(archive_write_set_format_zip, kPlantedAlone);
  std::string b = writeArchive(archive_write_set_format_zip, {Entry{"c.zip", c}});
  return writeArchive(archive_write_set_format_zip, {Entry{"b.zip", b}});
}

// A fixed seed gives the same bytes each run; random bytes hardly compress, so the zip stays about
// as large as what it expands to.
std::string randomText(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text(size, '\0');
  for (char& c : text)
    c = static_cast<char>(random());
  return text;
}

struct LimitCase {
  std::string description;
  std::function<std::string()> make;
  std::function<void(ArchiveLimits&)> limit;
  std::string why = {};    ///< "" for a reading that stays within the limits
  std::string member = {}; ///< the member the reading stopped at
};

class LimitTest : public ArchiveFolderTest, public ::testing::TestWithParam<LimitCase> {};

// A case with an empty why needs only to read as Read; any other must be NotChecked and name both
// the limit and the member.
TEST_P(LimitTest, AReadingPastALimitIsNotCheckedAndSaysWhichAndWhere) {
  ArchiveLimits limits;
  GetParam().limit(limits);
  Reading reading = readAll(GetParam().make(), limits);
  if (GetParam().why.empty()) {
    EXPECT_EQ(kindName(reading.result.kind), "Read") << reading.result.why;
    return;
  }
  EXPECT_EQ(kindName(reading.result.kind), "NotChecked");
  EXPECT_EQ(reading.result.why, GetParam().why);
  EXPECT_EQ(reading.result.member, GetParam().member);
}

// Five ustar members, m1 to m5, each a few bytes of text.
std::string fiveMembers() {
  std::vector<Entry> entries;
  for (int i = 1; i <= 5; ++i)
    entries.push_back(Entry{"m" + std::to_string(i), "content " + std::to_string(i)});
  return writeArchive(archive_write_set_format_ustar, entries);
}
// Random content keeps the ratio near 1, so only the expanded-bytes limit can fire: 100000 after
// the first member, then 200000 after the second, within a limit of 200000 but past 150000 at
// "second".
std::string twoMembersOf100k() {
  return writeArchive(archive_write_set_format_zip, {Entry{"first", randomText(100000, 1)},
                                                     Entry{"second", randomText(100000, 2)}});
}
/// 4 MiB of zeros in a zip of some kilobytes.
std::string zerosZip() {
  return writeArchive(archive_write_set_format_zip,
                      {Entry{"zeros", "", AE_IFREG, "", false, 4 << 20}});
}
// One member of exactly that many 'x' bytes, for the edge of maxMemberBytes: 1000 is within a
// limit of 1000, 1001 is past it.
std::string exactly(std::size_t size) {
  return writeArchive(archive_write_set_format_zip, {Entry{"sized", std::string(size, 'x')}});
}

// The member reported is where the limit was met; for the count limit that is the archive whose
// member tipped it: "" for the outer one, "b.zip//c.zip" when its program made the third member
// against a limit of 2.
INSTANTIATE_TEST_SUITE_P(
    Limits, LimitTest,
    ::testing::Values(
        LimitCase{"depth within", nestedZips, [](ArchiveLimits& l) { l.maxDepth = 2; }, ""},
        LimitCase{"depth past", nestedZips, [](ArchiveLimits& l) { l.maxDepth = 1; },
                  "archives nested deeper than 1", "b.zip//c.zip"},
        LimitCase{"no nesting", nestedZips, [](ArchiveLimits& l) { l.maxDepth = 0; },
                  "archives nested deeper than 0", "b.zip"},
        LimitCase{"members within", fiveMembers, [](ArchiveLimits& l) { l.maxMembers = 5; }, ""},
        LimitCase{"members past", fiveMembers, [](ArchiveLimits& l) { l.maxMembers = 4; },
                  "the archive has more than 4 members", ""},
        LimitCase{"nested members count", nestedZips, [](ArchiveLimits& l) { l.maxMembers = 2; },
                  "the archive has more than 2 members", "b.zip//c.zip"},
        LimitCase{"expanded within", twoMembersOf100k,
                  [](ArchiveLimits& l) { l.maxExpandedBytes = 200000; }, ""},
        LimitCase{"expanded past", twoMembersOf100k,
                  [](ArchiveLimits& l) { l.maxExpandedBytes = 150000; },
                  "the archive expands to more than 150000 bytes", "second"},
        LimitCase{"ratio past its floor", zerosZip,
                  [](ArchiveLimits& l) {
                    l.maxRatio = 10;
                    // The ratio is held to only once the expansion passes ratioFloor: 4 MiB passes
                    // a floor of 1 MiB, so the limit of 10 fires.
                    l.ratioFloor = 1 << 20;
                  },
                  "the archive expands to more than 10 times its size", "zeros"},
        LimitCase{"ratio below its floor", zerosZip,
                  [](ArchiveLimits& l) {
                    l.maxRatio = 10;
                    // With the floor at 8 MiB, the 4 MiB of zeros never reach it, so the same
                    // ratio passes.
                    l.ratioFloor = 8 << 20;
                  },
                  ""},
        LimitCase{"member at its limit", [] { return exactly(1000); },
                  [](ArchiveLimits& l) { l.maxMemberBytes = 1000; }, ""},
        LimitCase{"member past its limit", [] { return exactly(1001); },
                  [](ArchiveLimits& l) { l.maxMemberBytes = 1000; },
                  "a member is larger than 1000 bytes", "sized"},
        LimitCase{
            "stream past the member limit",
            [] { return compressedStream(archive_write_add_filter_gzip, std::string(1001, 'x')); },
            [](ArchiveLimits& l) { l.maxMemberBytes = 1000; }, "a member is larger than 1000 bytes",
            "data"}),
    describedName);

TEST_F(ArchiveMembersTest, AGibibyteOfZerosInASmallArchiveIsNotCheckedAndNeverVisited) {
  constexpr std::uint64_t kGibibyte = 1ull << 30;
  // A zip says how large its member is; a gzip stream does not, and stops on what it expands
  // (a stream of zeros alone would be an empty tar to the reader: the first bytes make it data).
  for (const std::string& bomb :
       {writeArchive(archive_write_set_format_zip,
                     {Entry{"zeros", "", AE_IFREG, "", false, kGibibyte}}),
        compressedStream(archive_write_add_filter_gzip, "MZ", kGibibyte / 4)}) {
    // Each bomb must stay under 2 MiB, so what stops it is its expansion and not its size.
    EXPECT_LT(bomb.size(), 2u << 20);
    Reading reading = readAll(bomb);
    EXPECT_EQ(kindName(reading.result.kind), "NotChecked");
    EXPECT_THAT(reading.result.why,
                ::testing::AnyOf(StartsWith("a member is larger than"),
                                 StartsWith("the archive expands to more than")));
    // The limit is met before any member is visited, so none of the zeros reach the visitor.
    EXPECT_THAT(reading.visits, IsEmpty());
  }
}

// --- Encrypted and damaged archives ---------------------------------------------------------

class EncryptedTest : public ArchiveFolderTest, public ::testing::TestWithParam<FormatCase> {};

// Every encrypted case stops at the first member with the same reason; the last case expects an
// empty member because -mhe=on makes 7z encrypt the names too.
TEST_P(EncryptedTest, AnEncryptedMemberIsNotChecked) {
  Reading reading = readAll(GetParam().make(*this));
  EXPECT_EQ(kindName(reading.result.kind), "NotChecked");
  EXPECT_EQ(reading.result.why, kMemberEncrypted);
  EXPECT_EQ(reading.result.member, GetParam().member);
  EXPECT_THAT(reading.visits, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Encrypted, EncryptedTest,
    ::testing::Values(
        FormatCase{"zip traditional",
                   written({archive_write_set_format_zip, {}, "zip:encryption=zipcrypt", "pass"},
                           kPlantedAlone)},
        FormatCase{"zip aes",
                   written({archive_write_set_format_zip, {}, "zip:encryption=aes256", "pass"},
                           kPlantedAlone)},
        FormatCase{"7z", [](ArchiveFolderTest& test) { return test.sevenZip({"-ppass"}); }},
        FormatCase{"7z with its names encrypted",
                   [](ArchiveFolderTest& test) {
                     return test.sevenZip({"-ppass", "-mhe=on"});
                   },
                   ""}),
    describedName);

struct DamageCase {
  std::string description;
  std::function<std::string()> make;
};

class DamagedTest : public ArchiveFolderTest, public ::testing::TestWithParam<DamageCase> {};

// The reason must start with the fixed words and carry more text after them, the reader's own
// account.
TEST_P(DamagedTest, ADamagedArchiveIsNotCheckedWithTheReadersWords) {
  Reading reading = readAll(GetParam().make());
  EXPECT_EQ(kindName(reading.result.kind), "NotChecked");
  EXPECT_THAT(reading.result.why, StartsWith("the archive is damaged: "));
  EXPECT_GT(reading.result.why.size(), std::string("the archive is damaged: ").size());
}

/// Two members of text that compresses, the second one the program.
std::vector<Entry> textMembers() {
  // Two thousand lines with varied numbers compress well, so damage at the middle lands in
  // compressed data; the program follows the notes.
  std::string text;
  for (int i = 0; i < 2000; ++i)
    text += "line " + std::to_string(i * 7919 % 10007) + " of some text that compresses\n";
  return {Entry{"notes.txt", text}, Entry{kPlantedName, kPlantedContent + text}};
}
std::string truncated(std::string archive) {
  // Keeps only the first half of the archive.
  archive.resize(archive.size() / 2);
  return archive;
}
std::string flippedInTheMiddle(std::string archive) {
  // Inverts the sixteen bytes starting at the middle.
  for (std::size_t i = archive.size() / 2; i < archive.size() / 2 + 16; ++i)
    archive[i] = static_cast<char>(~archive[i]);
  return archive;
}

// The zip mark alone is taken for an archive and then fails as damaged, not as no archive.
INSTANTIATE_TEST_SUITE_P(
    Damaged, DamagedTest,
    ::testing::Values(
        DamageCase{
            "truncated zip",
            [] { return truncated(writeArchive(archive_write_set_format_zip, textMembers())); }},
        DamageCase{"zip with its data flipped",
                   [] {
                     return flippedInTheMiddle(writeArchive(
                         Writing{archive_write_set_format_zip, {}, "zip:compression=store"},
                         textMembers()));
                   }},
        DamageCase{"gzip stream with bytes flipped",
                   [] {
                     return flippedInTheMiddle(
                         compressedStream(archive_write_add_filter_gzip, textMembers()[0].content));
                   }},
        DamageCase{"truncated tar gz",
                   [] {
                     return truncated(writeArchive(
                         Writing{archive_write_set_format_ustar, {archive_write_add_filter_gzip}},
                         textMembers()));
                   }},
        DamageCase{
            "truncated 7z",
            [] { return truncated(writeArchive(archive_write_set_format_7zip, textMembers())); }},
        DamageCase{"zip magic alone", [] { return std::string("PK\x03\x04", 4); }}),
    describedName);

// --- What is no archive, and empty archives -------------------------------------------------

TEST_F(ArchiveMembersTest, DataThatIsNoArchiveIsNotAnArchive) {
  std::string elf = std::string("\x7f"
                                "ELF\x02\x01\x01",
                                7) +
                    std::string(4096, '\0');
  // Empty input, plain text, random bytes, zeros, an ELF head, and CD001 at offset 40000 instead
  // of 32769, where the head case below puts the ISO 9660 mark.
  for (const std::string& data :
       {std::string(), std::string("plain text, no archive\n"), randomText(65536, 3),
        std::string(100, '\0'), elf, std::string(40000, ' ') + "CD001 not at its place"}) {
    Reading reading = readAll(data);
    EXPECT_EQ(kindName(reading.result.kind), "NotAnArchive") << data.substr(0, 20);
    EXPECT_THAT(reading.visits, IsEmpty());
  }
}

TEST_F(ArchiveMembersTest, AnEmptyArchiveIsReadWithNoMembers) {
  // Each of the four formats is written with no entries and must read with no visits.
  for (WriterSetting format : {archive_write_set_format_zip, archive_write_set_format_cpio_newc,
                               archive_write_set_format_7zip, archive_write_set_format_ar_svr4}) {
    Reading reading = readAll(writeArchive(format, {}));
    EXPECT_EQ(kindName(reading.result.kind), "Read") << reading.result.why;
    EXPECT_THAT(reading.visits, IsEmpty());
  }
}

// --- Names, links and devices ---------------------------------------------------------------

TEST_F(ArchiveMembersTest, HostileNamesAreReportedAsTheyStandAndLinksAndDevicesAreNoMembers) {
  // Paths with parent steps, a leading slash, a line end, bytes that are no UTF-8 and a "//" like
  // the nesting separator are all reported exactly as written.
  const std::vector<std::string> names = {"../../etc/cron.d/x", "/usr/bin/abs", "line\nend",
                                          "bad\xff\xfe bytes", "a|b//c"};
  std::vector<Entry> entries;
  for (const std::string& name : names)
    entries.push_back(Entry{name, "content of " + name});
  // A hard link to the first name, a symbolic link, a character device, a pipe and a folder
  // follow; none may be visited, so the visits equal the five regular files in order.
  entries.push_back(Entry{"hard", "", AE_IFREG, names[0], true});
  entries.push_back(Entry{"soft", "", AE_IFLNK, "/etc/passwd"});
  entries.push_back(Entry{"null", "", AE_IFCHR});
  entries.push_back(Entry{"pipe", "", AE_IFIFO});
  entries.push_back(Entry{"folder", "", AE_IFDIR});
  Reading reading = readAll(writeArchive(archive_write_set_format_gnutar, entries));
  EXPECT_EQ(kindName(reading.result.kind), "Read") << reading.result.why;
  std::vector<Visit> expected;
  for (const std::string& name : names)
    expected.push_back({name, "content of " + name});
  EXPECT_EQ(reading.visits, expected);
}

// --- Stop, cancel and pause -----------------------------------------------------------------

TEST_F(ArchiveMembersTest, AVisitorThatStopsEndsTheReadingAsRead) {
  // The visitor returns false on the first member, which ends the reading at m1 and still counts
  // as Read.
  std::vector<std::string> seen;
  ArchiveReading result = readArchiveMembers(
      bytesOf(fiveMembers()), {}, [&](const std::string& member, std::span<const std::uint8_t>) {
        seen.push_back(member);
        return false;
      });
  EXPECT_EQ(kindName(result.kind), "Read");
  EXPECT_THAT(seen, ElementsAre("m1"));
}

TEST_F(ArchiveMembersTest, ACancelledReadingIsNotCheckedWithNoReason) {
  // Cancelled before the reading starts: nothing is visited and no reason is given.
  RunControl control;
  control.cancel();
  Reading before = readAll(fiveMembers(), {}, &control);
  EXPECT_EQ(kindName(before.result.kind), "NotChecked");
  EXPECT_EQ(before.result.why, "");
  EXPECT_THAT(before.visits, IsEmpty());

  // Cancelled while reading: no member after the one being visited.
  control.reset();
  std::vector<std::string> seen;
  ArchiveReading during = readArchiveMembers(
      bytesOf(fiveMembers()), {},
      [&](const std::string& member, std::span<const std::uint8_t>) {
        seen.push_back(member);
        // Cancelling inside the first visit lets that visit end but stops any after it.
        control.cancel();
        return true;
      },
      &control);
  EXPECT_EQ(kindName(during.kind), "NotChecked");
  EXPECT_EQ(during.why, "");
  EXPECT_THAT(seen, ElementsAre("m1"));
}

TEST_F(ArchiveMembersTest, APausedReadingVisitsNothingUntilResumed) {
  RunControl control;
  // Paused before the thread starts, so the reader must wait from its start.
  control.pause();
  Reading reading;
  std::atomic<int> visited{0};
  std::thread reader([&] {
    reading.result = readArchiveMembers(
        bytesOf(fiveMembers()), {},
        [&](const std::string&, std::span<const std::uint8_t>) {
          ++visited;
          return true;
        },
        &control);
  });
  // A tenth of a second gives the reader time to visit if the pause did not hold; after resume and
  // join all five members are visited.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(visited.load(), 0);
  control.resume();
  reader.join();
  EXPECT_EQ(kindName(reading.result.kind), "Read");
  EXPECT_EQ(visited.load(), 5);
}

// --- Magic bytes ----------------------------------------------------------------------------

struct HeadCase {
  std::string description;
  std::string head;
  bool archive;
};

class HeadTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(HeadTest, AnArchiveIsKnownByItsMagicBytes) {
  EXPECT_EQ(looksLikeArchive(GetParam().head), GetParam().archive);
}

// Places the mark at the given offset, after zeros and followed by 64 more zeros.
std::string at(std::size_t offset, std::string_view magic) {
  return std::string(offset, '\0') + std::string(magic) + std::string(64, '\0');
}

/// A v7 tar header for one file (no "ustar" mark): its checksum right or one off.
std::string oldTarHeader(bool rightChecksum) {
  // Name at offset 0, mode at 100, size at 124 and the checksum field at 148, filled with spaces
  // while the bytes are summed, as tar's checksum rule requires.
  std::string header(512, '\0');
  header.replace(0, 9, "hello.txt");
  header.replace(100, 8, "0000644 ");
  header.replace(124, 12, "00000000005 ");
  header.replace(148, 8, "        ");
  unsigned sum = 0;
  for (char c : header)
    sum += static_cast<unsigned char>(c);
  char field[8];
  // Six octal digits, one higher when the checksum is to be wrong; they and a NUL replace the
  // first seven spaces, leaving the eighth a space.
  std::snprintf(field, sizeof field, "%06o", sum + (rightChecksum ? 0 : 1));
  header.replace(148, 7, std::string(field, 6) + '\0');
  return header;
}

// Most marks are paired with a near miss that must not count: cut short, look-alike text, ustar at
// 200 instead of 257, a wrong checksum, digits that are no cpio, and binary cpio with no name.
INSTANTIATE_TEST_SUITE_P(
    Heads, HeadTest,
    ::testing::Values(HeadCase{"zip", std::string("PK\x03\x04\x14\x00", 6), true},
                      HeadCase{"empty zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'),
                               true},
                      HeadCase{"zip cut short", std::string("PK\x03", 3), false},
                      HeadCase{"gzip", std::string("\x1f\x8b\x08\x00", 4), true},
                      HeadCase{"xz",
                               std::string("\xfd"
                                           "7zXZ\x00\x00",
                                           7),
                               true},
                      HeadCase{"zstd", std::string("\x28\xb5\x2f\xfd\x00", 5), true},
                      HeadCase{"7z", std::string("7z\xbc\xaf\x27\x1c\x00\x04", 8), true},
                      HeadCase{"rar", std::string("Rar!\x1a\x07\x01\x00", 8), true},
                      HeadCase{"cab", std::string("MSCF\0\0\0\0", 8), true},
                      HeadCase{"ar", "!<arch>\ndebian-binary   ", true},
                      HeadCase{"bzip2", std::string("BZh91AY&SY") + "xyz", true},
                      HeadCase{"bzip2 look alike text", "BZh9 is not a stream", false},
                      HeadCase{"tar", at(257, "ustar"), true},
                      HeadCase{"ustar elsewhere", at(200, "ustar"), false},
                      HeadCase{"tar v7 header", oldTarHeader(true), true},
                      HeadCase{"tar v7 header with a wrong checksum", oldTarHeader(false),
                               false},
                      HeadCase{"warc", "WARC/1.0\r\nWARC-Type: warcinfo\r\n", true},
                      HeadCase{"cpio new", "07070100000001000041ed", true},
                      HeadCase{"cpio portable", "070707000001000002", true},
                      HeadCase{"digits that are no cpio", "070701 is a number", false},
                      HeadCase{"cpio binary",
                               std::string("\xc7\x71", 2) + std::string(18, '\1') +
                                   std::string("\x0c\x00", 2) + std::string(10, 'n'),
                               true},
                      HeadCase{"cpio binary magic with no name",
                               std::string("\xc7\x71", 2) + std::string(30, '\0'), false},
                      HeadCase{"ISO 9660 mark in a long head", at(32769, "CD001"), true},
                      HeadCase{"ELF",
                               std::string("\x7f"
                                           "ELF\x02\x01\x01",
                                           7),
                               false},
                      HeadCase{"text", "just some words", false}, HeadCase{"nothing", "", false}),
    describedName);

} // namespace
} // namespace quorvane::engine
