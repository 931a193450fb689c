// SPDX-License-Identifier: Apache-2.0
// Hash lists with names: the lines read and refused, the loaded lists' lookups, and the import
// into the application folder (merging, repeats, concurrent imports, user.sig's layout).
#include "engine/hash_lists.h"

#include "app/appfolder.h"
#include "engine/filekey.h"
#include "engine/sigtools.h"
#include "platform/linux/linux_platform.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace quorvane::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Kind = HashListEntry::Kind;

// Lowercase: the parser's entries carry the digest in this form even when a line gives it in
// capitals.
const std::string kEicarMd5 = "44d88612fea8a8f36de82e1278abb02f";
const std::string kEicarSha256 = "275a021bbfb6489e54d471899f7db9d1663fc695ec2fe2a2c4538aabf651fd0f";

// Reads 2*Size hex digits two at a time with stoi in base 16, so hex must hold at least that many;
// a shorter string makes substr or stoi throw.
template <std::size_t Size> std::array<std::uint8_t, Size> bytesOf(const std::string& hex) {
  std::array<std::uint8_t, Size> bytes{};
  for (std::size_t i = 0; i < Size; ++i)
    bytes[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return bytes;
}

// A line has three outcomes: an entry, a problem message, or neither, which is how blank and
// comment lines are read.
struct LineCase {
  std::string line;
  std::optional<HashListEntry> entry; ///< when the line is one
  std::string problem;                ///< when it is bad ("" and no entry: nothing)
};

std::vector<LineCase> lineCases() {
  std::string name1024(1024, 'n');
  // Blanks around a line are trimmed, and a numeric fourth field is read and kept out of the name.
  // Sizes from 0 up to 9223372036854775807, the largest signed 64-bit value, are taken, and one
  // more is refused. Also refused: signs, spaces or hex in the size, 31 or 33 digits, 40 digits, a
  // name over 1024 bytes, "|", control bytes including DEL and two-byte ones, malformed UTF-8, and
  // extra colons.
  return {
      {kEicarMd5 + ":68:Eicar-Test-Signature",
       HashListEntry{Kind::Md5, kEicarMd5, 68, "Eicar-Test-Signature"}, ""},
      {"44D88612FEA8A8F36DE82E1278ABB02F:68:Upper",
       HashListEntry{Kind::Md5, kEicarMd5, 68, "Upper"}, ""},
      {" \t" + kEicarMd5 + ":68:Blanks around \t",
       HashListEntry{Kind::Md5, kEicarMd5, 68, "Blanks around"}, ""},
      {kEicarSha256 + ":68:Eicar.Sha", HashListEntry{Kind::Sha256, kEicarSha256, 68, "Eicar.Sha"},
       ""},
      {kEicarMd5 + ":68:Leveled:73", HashListEntry{Kind::Md5, kEicarMd5, 68, "Leveled"}, ""},
      {kEicarMd5 + ":0:Empty", HashListEntry{Kind::Md5, kEicarMd5, 0, "Empty"}, ""},
      {kEicarMd5 + ":9223372036854775807:Largest",
       HashListEntry{Kind::Md5, kEicarMd5, 9223372036854775807ull, "Largest"}, ""},
      {kEicarMd5 + ":68:" + name1024, HashListEntry{Kind::Md5, kEicarMd5, 68, name1024}, ""},
      {kEicarMd5 + ":68:Caf\xC3\xA9 \xE2\x82\xAC",
       HashListEntry{Kind::Md5, kEicarMd5, 68, "Caf\xC3\xA9 \xE2\x82\xAC"}, ""},
      {"", std::nullopt, ""},
      {"   \t", std::nullopt, ""},
      {"# a comment: " + kEicarMd5 + ":68:X", std::nullopt, ""},
      {"  # indented comment", std::nullopt, ""},
      {"nonsense", std::nullopt, "not a hash list line (digest:size:name)"},
      {kEicarMd5 + ":68", std::nullopt, "the name is missing"},
      {kEicarMd5 + ":68:", std::nullopt, "the name is missing"},
      {kEicarMd5 + ":*:AnySize", std::nullopt,
       "\"*\" (any size) is not supported: give the file's size in bytes"},
      {kEicarMd5 + "::X", std::nullopt, "the size is missing"},
      {kEicarMd5 + ":+68:X", std::nullopt, "the size is not a decimal number of bytes"},
      {kEicarMd5 + ":-1:X", std::nullopt, "the size is not a decimal number of bytes"},
      {kEicarMd5 + ":6 8:X", std::nullopt, "the size is not a decimal number of bytes"},
      {kEicarMd5 + ":0x44:X", std::nullopt, "the size is not a decimal number of bytes"},
      {kEicarMd5 + ":9223372036854775808:X", std::nullopt,
       "the size is too large (at most 9223372036854775807)"},
      {kEicarMd5 + ":99999999999999999999999:X", std::nullopt,
       "the size is too large (at most 9223372036854775807)"},
      {kEicarMd5.substr(1) + ":68:X", std::nullopt,
       "the digest has 31 digits: an MD5 has 32, a SHA-256 64"},
      {kEicarMd5 + "0:68:X", std::nullopt, "the digest has 33 digits: an MD5 has 32, a SHA-256 64"},
      {std::string(40, 'a') + ":68:X", std::nullopt,
       "SHA-1 digests are not supported: give the MD5 (32 digits) or SHA-256 (64 digits)"},
      {"g" + kEicarMd5.substr(1) + ":68:X", std::nullopt, "the digest is not hexadecimal"},
      {":68:X", std::nullopt, "the digest is missing"},
      {kEicarMd5 + ":68:" + name1024 + "n", std::nullopt, "the name is longer than 1024 bytes"},
      {kEicarMd5 + ":68:A|B", std::nullopt, "the name holds \"|\""},
      {kEicarMd5 + ":68:A" + std::string(1, '\0') + "B", std::nullopt,
       "the name holds a control character"},
      {kEicarMd5 + ":68:A\x1b[31mB", std::nullopt, "the name holds a control character"},
      {kEicarMd5 + ":68:A\x7f", std::nullopt, "the name holds a control character"},
      {kEicarMd5 + ":68:A\xC2\x85", std::nullopt, "the name holds a control character"},
      {kEicarMd5 + ":68:A\xFF", std::nullopt, "the name is not UTF-8 text"},
      {kEicarMd5 + ":68:A\xC0\xAF", std::nullopt, "the name is not UTF-8 text"},
      {kEicarMd5 + ":68:A\xED\xA0\x80", std::nullopt, "the name is not UTF-8 text"},
      {kEicarMd5 + ":68:X:level", std::nullopt,
       "the fourth field (the lowest engine level) is not a number"},
      {kEicarMd5 + ":68:X:", std::nullopt,
       "the fourth field (the lowest engine level) is not a number"},
      {kEicarMd5 + ":68:Name:with:colons", std::nullopt,
       "too many fields (digest:size:name, with at most a fourth: the lowest engine level); a name "
       "holds no \":\""},
  };
}

TEST(HashListLineTest, ReadsGoodLinesAndSaysWhatIsWrongWithBadOnes) {
  for (const LineCase& test : lineCases()) {
    // No value means a blank or comment line; otherwise the variant holds either the entry or the
    // problem text.
    std::optional<HashListLine> read = parseHashListLine(test.line);
    // PrintToString escapes control and non-ASCII bytes, so failures on the name cases stay
    // readable.
    std::string shown = ::testing::PrintToString(test.line);
    if (test.entry) {
      ASSERT_TRUE(read && std::holds_alternative<HashListEntry>(*read)) << shown;
      const auto& entry = std::get<HashListEntry>(*read);
      EXPECT_EQ(entry.kind, test.entry->kind) << shown;
      EXPECT_EQ(entry.digest, test.entry->digest) << shown;
      EXPECT_EQ(entry.size, test.entry->size) << shown;
      EXPECT_EQ(entry.name, test.entry->name) << shown;
    } else if (test.problem.empty()) {
      EXPECT_FALSE(read) << shown;
    } else {
      ASSERT_TRUE(read && std::holds_alternative<std::string>(*read)) << shown;
      EXPECT_EQ(std::get<std::string>(*read), test.problem) << shown;
    }
  }
}

// CR LF, a lone CR and LF each end exactly one line, and the byte-order mark is dropped. The lines
// therefore count 1 First, 2 note, 3 bad line, 4 empty, 5 Second, 6 Third, 7 Last, and the
// problems must land on 3 and 6, as the table loader numbers them.
TEST(HashListLineTest, AWholeListNumbersItsLinesAsTheTableLoaderCutsThem) {
  // A byte-order mark, CR LF, a lone CR, LF, and a last line without an end.
  std::string text = "\xEF\xBB\xBF" + kEicarMd5 + ":68:First\r\n# note\rbad line\n\n" +
                     kEicarSha256 + ":68:Second\r\n" + kEicarMd5 + ":*:Third\r" + kEicarMd5 +
                     ":69:Last";
  ParsedHashList parsed = parseHashList(text);
  ASSERT_EQ(parsed.entries.size(), 3u);
  EXPECT_EQ(parsed.entries[0].name, "First");
  EXPECT_EQ(parsed.entries[1].name, "Second");
  EXPECT_EQ(parsed.entries[2].name, "Last");
  EXPECT_THAT(parsed.problems, ElementsAre(::testing::Field(&HashListProblem::line, 3u),
                                           ::testing::Field(&HashListProblem::line, 6u)));
  // The sixth line is refused for its "*" size, not for anything else on it.
  EXPECT_THAT(parsed.problems[1].message, HasSubstr("\"*\""));
}

TEST(NamedHashesTest, LooksUpByDigestAndSizeWithLengthPrefilters) {
  std::string otherMd5(32, 'b'), otherSha(64, 'c');
  // fromTexts takes the MD5 text, then the SHA-256 text; the bad line is skipped and not counted.
  NamedHashes hashes = NamedHashes::fromTexts(
      kEicarMd5 + ":68:Eicar\n" + otherMd5 + ":1000:Other\nbad line\n" + otherMd5 + ":7:Small\n",
      kEicarSha256 + ":68:EicarSha\n" + otherSha + ":5000:ShaOther\n");
  EXPECT_EQ(hashes.md5Count(), 3u);
  EXPECT_EQ(hashes.sha256Count(), 2u);
  EXPECT_EQ(hashes.md5Name(bytesOf<16>(kEicarMd5), 68), "Eicar");
  EXPECT_EQ(hashes.md5Name(bytesOf<16>(otherMd5), 7), "Small");
  EXPECT_EQ(hashes.md5Name(bytesOf<16>(otherMd5), 1000), "Other");
  EXPECT_EQ(hashes.md5Name(bytesOf<16>(kEicarMd5), 69), std::nullopt) << "the size counts";
  EXPECT_EQ(hashes.md5Name(bytesOf<16>(std::string(32, '0')), 68), std::nullopt);
  EXPECT_EQ(hashes.sha256Name(bytesOf<32>(kEicarSha256), 68), "EicarSha");
  EXPECT_EQ(hashes.sha256Name(bytesOf<32>(otherSha), 5000), "ShaOther");
  EXPECT_EQ(hashes.sha256Name(bytesOf<32>(otherSha), 68), std::nullopt);
  // The length prefilter says yes only for sizes that some entry of that kind lists: 7, 68 and
  // 1000 for MD5, 68 and 5000 for SHA-256. So 1000 is a no for SHA-256, and an empty table says no
  // to everything.
  for (std::uint64_t size : {0, 6, 8, 69, 5000, 999})
    EXPECT_FALSE(hashes.md5MayMatchLength(size)) << size;
  for (std::uint64_t size : {7, 68, 1000})
    EXPECT_TRUE(hashes.md5MayMatchLength(size)) << size;
  EXPECT_TRUE(hashes.sha256MayMatchLength(68));
  EXPECT_TRUE(hashes.sha256MayMatchLength(5000));
  EXPECT_FALSE(hashes.sha256MayMatchLength(1000));
  EXPECT_FALSE(NamedHashes().md5MayMatchLength(0));
  EXPECT_EQ(NamedHashes().md5Name(bytesOf<16>(kEicarMd5), 68), std::nullopt);
}

TEST(NamedHashesTest, AnEntryListedTwiceKeepsTheFirstNameAndNamesAreStoredOnce) {
  std::string a(32, 'a'), b(32, 'b');
  // a with size 1 appears twice, so three entries are counted, not four; an entry is digest plus
  // size, so a:2 is new.
  NamedHashes hashes = NamedHashes::fromTexts(
      b + ":1:Shared\n" + a + ":1:First\n" + a + ":1:Second\n" + a + ":2:Shared\n", "");
  EXPECT_EQ(hashes.md5Count(), 3u);
  EXPECT_EQ(hashes.md5Name(bytesOf<16>(a), 1), "First");
  auto shared1 = hashes.md5Name(bytesOf<16>(b), 1), shared2 = hashes.md5Name(bytesOf<16>(a), 2);
  ASSERT_TRUE(shared1 && shared2);
  // Equal data pointers show that both lookups return the one stored copy of "Shared", not two
  // equal copies.
  EXPECT_EQ(shared1->data(), shared2->data()) << "one copy of a name many entries carry";
}

TEST(NamedHashesTest, FindsEveryEntryOfALargeList) {
  std::string text;
  std::vector<std::pair<std::string, std::uint64_t>> listed;
  for (int i = 0; i < 2000; ++i) {
    char digest[33];
    // The second field is i, so all 2000 digests differ; the first spreads them with a multiplier
    // that wraps in unsigned arithmetic, and sizes i % 37 give many entries the same size.
    std::snprintf(digest, sizeof digest, "%08x%08x%08x%08x", i * 2654435761u, i, i * 7u, 99u);
    listed.emplace_back(digest, static_cast<std::uint64_t>(i % 37));
    text += std::string(digest) + ":" + std::to_string(i % 37) + ":N" + std::to_string(i) + "\n";
  }
  NamedHashes hashes = NamedHashes::fromTexts(text, "");
  for (std::size_t i = 0; i < listed.size(); ++i)
    EXPECT_EQ(hashes.md5Name(bytesOf<16>(listed[i].first), listed[i].second),
              "N" + std::to_string(i));
}

class HashListImportTest : public ::testing::Test {
protected:
  // Each test starts from its own empty temporary folder, opened as the data folder; a false
  // result means the folder was opened.
  void SetUp() override { ASSERT_FALSE(files.openDataFolder(home.path())); }

  // The default limit is 104857600 bytes, 100 MiB; every import here passes one file named
  // list.hdb.
  platform::ErrorOr<HashListImport> import(const std::string& text,
                                           std::uint64_t limit = 104857600) {
    return importHashLists(files, home.path(), {{"list.hdb", text}}, limit);
  }

  testing::TempDir home;
  platform::LinuxFileSystem files;
};

TEST_F(HashListImportTest, MergesNamesIntoTheFolderListsAndKeysIntoUserSig) {
  std::string a(32, 'a'), sha(64, 'e');
  auto first = import(a + ":10:Alpha\n" + kEicarSha256 + ":68:Eicar.Sha\nbad\n" +
                      "44D88612FEA8A8F36DE82E1278ABB02F:68:Eicar\n");
  ASSERT_TRUE(first) << first.message();
  EXPECT_EQ(first->md5Added, 2u);
  EXPECT_EQ(first->sha256Added, 1u);
  EXPECT_EQ(first->alreadyListed, 0u);
  ASSERT_EQ(first->problems.size(), 1u);
  EXPECT_EQ(first->problems[0].first, "list.hdb");
  EXPECT_EQ(first->problems[0].second.line, 3u);
  // user.hdb is written in digest order, not input order, with the digest in lowercase; user.sig
  // holds the keys of the MD5 entries only, as buildSignatureText lays them out.
  EXPECT_EQ(home.read("user.hdb"), kEicarMd5 + ":68:Eicar\n" + a + ":10:Alpha\n");
  EXPECT_EQ(home.read("user.hsb"), kEicarSha256 + ":68:Eicar.Sha\n");
  EXPECT_EQ(home.read("user.sig"),
            buildSignatureText({fileKeyText(a, 10), fileKeyText(kEicarMd5, 68)}));

  // A second list: one entry new, one listed already under another name (the first name stays).
  auto second = import(sha + ":5:Epsilon\n" + a + ":10:Renamed\n" + a + ":11:Alpha11\n");
  ASSERT_TRUE(second) << second.message();
  // a:10:Renamed is already listed, so it counts there and Alpha keeps its name; a:11 is added
  // because the size is part of the entry.
  EXPECT_EQ(second->md5Added, 1u);
  EXPECT_EQ(second->sha256Added, 1u);
  EXPECT_EQ(second->alreadyListed, 1u);
  EXPECT_EQ(home.read("user.hdb"),
            kEicarMd5 + ":68:Eicar\n" + a + ":10:Alpha\n" + a + ":11:Alpha11\n");
  EXPECT_EQ(home.read("user.hsb"), kEicarSha256 + ":68:Eicar.Sha\n" + sha + ":5:Epsilon\n");
  // Reloading the written files checks that what the import writes is what NamedHashes reads.
  NamedHashes loaded = NamedHashes::fromTexts(home.read("user.hdb"), home.read("user.hsb"));
  EXPECT_EQ(loaded.md5Name(bytesOf<16>(a), 10), "Alpha");
  EXPECT_EQ(loaded.sha256Name(bytesOf<32>(sha), 5), "Epsilon");
}

TEST_F(HashListImportTest, ImportingAgainChangesNothing) {
  std::string list = std::string(32, 'a') + ":10:Alpha\n" + kEicarSha256 + ":68:Sha\n";
  ASSERT_TRUE(import(list));
  std::string folder = testing::treeListing(home.path());
  auto version = [&](const char* name) { return *files.status(home / name); };
  platform::FileStatus sig = version("user.sig"), hdb = version("user.hdb"),
                       hsb = version("user.hsb");
  // The list appears twice within one import, so both of its entries count as already listed both
  // times, giving 4.
  auto again = import(list + list);
  ASSERT_TRUE(again) << again.message();
  EXPECT_EQ(again->md5Added + again->sha256Added, 0u);
  EXPECT_EQ(again->alreadyListed, 4u);
  // An unchanged tree listing shows that no side file was left behind in the folder.
  EXPECT_EQ(testing::treeListing(home.path()), folder);
  EXPECT_TRUE(version("user.sig").sameVersionAs(sig)) << "an unchanged list is not rewritten";
  EXPECT_TRUE(version("user.hdb").sameVersionAs(hdb));
  EXPECT_TRUE(version("user.hsb").sameVersionAs(hsb));
}

TEST_F(HashListImportTest, UserSigKeepsItsLayoutAndIsTouchedOnlyForNewKeys) {
  // As `sig add` writes it: sorted keys, CR LF ends.
  std::string added = buildSignatureText({fileKeyText(std::string(32, 'f'), 1)});
  home.write("user.sig", added);
  ASSERT_TRUE(import(kEicarMd5 + ":68:Eicar\n"));
  // Adding a key rewrites user.sig in full through buildSignatureText, so the result must still
  // pass verifySignatureText.
  EXPECT_EQ(home.read("user.sig"),
            buildSignatureText({fileKeyText(std::string(32, 'f'), 1), fileKeyText(kEicarMd5, 68)}));
  EXPECT_TRUE(verifySignatureText(home.read("user.sig")).problems.empty());

  // A hand-made user.sig (LF ends, a byte-order mark) stays byte for byte while no key is added.
  std::string handMade = "\xEF\xBB\xBF" + fileKeyText(kEicarMd5, 68) + "\n";
  home.write("user.sig", handMade);
  // The SHA-256 entry adds no key, and the EICAR key is already in the hand-made file, so user.sig
  // is not touched and its byte-order mark and LF ends stay.
  ASSERT_TRUE(import(kEicarSha256 + ":68:Sha\n" + kEicarMd5 + ":68:Eicar\n"));
  EXPECT_EQ(home.read("user.sig"), handMade);
}

TEST_F(HashListImportTest, AKeyLostToAKilledImportIsWrittenByTheNext) {
  // user.hdb names an entry whose key never reached user.sig.
  home.write("user.hdb", kEicarMd5 + ":68:Eicar\n");
  auto result = import(kEicarMd5 + ":68:Eicar\n");
  ASSERT_TRUE(result) << result.message();
  // The entry counts as already listed, yet its key is written, so a key missing from user.sig is
  // supplied even for an entry that adds nothing to user.hdb.
  EXPECT_EQ(result->alreadyListed, 1u);
  EXPECT_EQ(home.read("user.sig"), buildSignatureText({fileKeyText(kEicarMd5, 68)}));
}

TEST_F(HashListImportTest, FolderListsWithLinesThatAreNotEntriesAreLeftAlone) {
  // Each case gives one folder file a line that is not an entry of its kind: free text or a
  // comment in user.sig, a "*" size in user.hdb, or a "|" in a name in user.hsb.
  const std::vector<std::pair<std::string, std::string>> kept = {
      {"user.sig", fileKeyText(kEicarMd5, 68) + "\r\nkept by hand\r\n"},
      {"user.sig", "# a note\r\n"},
      {"user.hdb", kEicarMd5 + ":68:Eicar\n" + kEicarMd5 + ":*:Any\n"},
      {"user.hsb", kEicarSha256 + ":68:Sha|pipe\n"},
  };
  for (const auto& [name, text] : kept) {
    testing::TempDir folder;
    platform::LinuxFileSystem disk;
    ASSERT_FALSE(disk.openDataFolder(folder.path()));
    folder.write(name, text);
    auto result =
        importHashLists(disk, folder.path(), {{"l", std::string(32, 'a') + ":1:A\n"}}, 104857600);
    // The import fails, names that file and says it was left unchanged; the listing shows only the
    // lock file and that file, so no other list was written first.
    ASSERT_FALSE(result) << name;
    EXPECT_THAT(result.message(), HasSubstr(name + ":")) << name;
    EXPECT_THAT(result.message(), HasSubstr("left unchanged")) << name;
    EXPECT_EQ(folder.read(name), text) << name;
    EXPECT_EQ(testing::treeListing(folder.path()),
              std::string(platform::kDataLockFile) + "\n" + name + "\n")
        << name << ": nothing else written";
  }
}

TEST_F(HashListImportTest, ALinkInPlaceOfAListIsNeitherReadNorReplaced) {
  testing::TempDir elsewhere;
  std::string target = elsewhere.write("names", kEicarMd5 + ":68:Eicar\n");
  // user.hdb is a symbolic link to a file outside the folder that holds a valid entry.
  std::filesystem::create_symlink(target, home / "user.hdb");
  auto result = import(std::string(32, 'a') + ":1:A\n");
  // The import fails instead of following the link: the link stays a link, and the file it points
  // to is unchanged.
  EXPECT_FALSE(result);
  EXPECT_TRUE(std::filesystem::is_symlink(home / "user.hdb"));
  EXPECT_EQ(elsewhere.read("names"), kEicarMd5 + ":68:Eicar\n");
}

TEST_F(HashListImportTest, CountsTheEntriesAtOrAboveTheSizeLimit) {
  std::string a(32, 'a');
  // With a limit of 100, the size-99 entry is below, 100 is at and 5000 is above, so two are
  // counted, yet all three are still added.
  auto result = import(a + ":99:Below\n" + a + ":100:At\n" + kEicarSha256 + ":5000:Above\n", 100);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->beyondSizeLimit, 2u);
  EXPECT_EQ(result->md5Added + result->sha256Added, 3u) << "listed all the same";
}

TEST_F(HashListImportTest, TwoImportsAtOnceLoseNothing) {
  constexpr int kPerThread = 40;
  // Builds one entry: the kind letter and 31 zero-padded digits of i make a 32-digit MD5, so the a
  // and b sets never share a digest, and all 80 entries must survive.
  auto entries = [](char kind, int i) {
    char digest[65];
    std::snprintf(digest, sizeof digest, "%c%031d", kind, i);
    return std::string(digest) + ":" + std::to_string(i) + ":" + kind + std::to_string(i) + "\n";
  };
  auto run = [&](char kind) {
    platform::LinuxFileSystem own; // each thread its own handle, as two processes would
    ASSERT_FALSE(own.openDataFolder(home.path()));
    for (int i = 0; i < kPerThread; ++i)
      ASSERT_TRUE(importHashLists(own, home.path(), {{"l", entries(kind, i)}}, 104857600));
  };
  std::thread first(run, 'a'), second(run, 'b');
  first.join();
  second.join();
  NamedHashes loaded = NamedHashes::fromTexts(home.read("user.hdb"), "");
  EXPECT_EQ(loaded.md5Count(), 2u * kPerThread);
  // keyTextsOfList reads user.sig's keys; a count of 80 shows that neither thread's write lost a
  // key of the other's.
  EXPECT_EQ(keyTextsOfList(home.read("user.sig")).keys.size(), 2u * kPerThread);
}

} // namespace
} // namespace quorvane::engine
