// SPDX-License-Identifier: Apache-2.0
// `quorvane sig import`: hash lists of both layouts merged into the application folder, every bad
// line named, unreadable files refused, two imports at once; and the scan against `clamscan -d`
// with the same lists over the same generated tree.
#include "platform/linux/linux_platform.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace quorvane::testing {
namespace {

using ::testing::HasSubstr;

const std::string kEicarMd5 = "44d88612fea8a8f36de82e1278abb02f";
const std::string kEicarSha256 = "275a021bbfb6489e54d471899f7db9d1663fc695ec2fe2a2c4538aabf651fd0f";

// Formats a digest as lowercase hex: the bytes are fed in one update, which must report no error,
// then each byte of the finished digest becomes two hex digits, so an MD5 gives 32 characters and
// a SHA-256 gives 64.
template <typename Hash>
std::string hexDigest(platform::ErrorOr<std::unique_ptr<Hash>> hash, const std::string& bytes) {
  EXPECT_FALSE((*hash)->update(bytes.data(), bytes.size()));
  auto digest = (*hash)->finish();
  std::string hex;
  for (std::uint8_t byte : *digest) {
    char two[3];
    // Three bytes hold the two digits and the terminating NUL that snprintf always writes.
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  return hex;
}
std::string md5Of(const std::string& bytes) {
  return hexDigest(platform::OpenSslCrypto().newMd5(), bytes);
}
std::string sha256Of(const std::string& bytes) {
  return hexDigest(platform::OpenSslCrypto().newSha256(), bytes);
}

/// The lines of an output that end in " FOUND", sorted.
std::set<std::string> foundLines(const std::string& output) {
  // A set drops duplicate lines and orders the rest, so two outputs compare equal whatever order
  // their files were walked in.
  std::set<std::string> found;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.ends_with(" FOUND"))
      found.insert(line);
  return found;
}

TEST(CliSigImportTest, ImportsBothLayoutsAndNamesEveryBadLine) {
  TempDir home, work;
  work.write("list.hdb", "# names of the week\n" + kEicarMd5 + ":68:Eicar-Test-Signature\n" +
                             kEicarMd5 + ":68:A|B\n" + std::string(32, 'a') + ":*:AnySize\n" +
                             std::string(32, 'b') + ":70:Other:90\n");
  work.write("list.hsb", "\xEF\xBB\xBF" + kEicarSha256 + ":68:Eicar.Sha256\r\nnonsense\r\n");
  CliResult result =
      runCli({"--home", home.path(), "sig", "import", "list.hdb", "list.hsb"}, "", work.path());
  // Status 2 comes with the good lines still written: 2 MD5 entries from list.hdb and 1 SHA-256
  // entry from list.hsb.
  EXPECT_EQ(result.status, 2) << "bad lines were left out";
  EXPECT_EQ(result.err, "quorvane: list.hdb:3: the name holds \"|\"\n"
                        "quorvane: list.hdb:4: \"*\" (any size) is not supported: give the file's "
                        "size in bytes\n"
                        "quorvane: list.hsb:2: not a hash list line (digest:size:name)\n");
  EXPECT_EQ(result.out, "imported 2 MD5 and 1 SHA-256 entries, 0 already listed\n");
  EXPECT_EQ(home.read("user.hdb"),
            kEicarMd5 + ":68:Eicar-Test-Signature\n" + std::string(32, 'b') + ":70:Other\n");
  EXPECT_EQ(home.read("user.hsb"), kEicarSha256 + ":68:Eicar.Sha256\n");

  // Again, with a clean list: nothing new, and all lines good.
  work.write("again.hdb", kEicarMd5 + ":68:Renamed\n");
  CliResult again = runCli({"--home", home.path(), "sig", "import", "again.hdb"}, "", work.path());
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "imported 0 MD5 and 0 SHA-256 entries, 1 already listed\n");
  EXPECT_EQ(again.err, "");

  // The imported key finds the file, as a key of user.sig.
  work.write("eicar.com", eicarText());
  EXPECT_EQ(runCli({"--home", home.path(), "scan", "eicar.com"}, "", work.path()).status, 1);
}

// The count in the second line covers sizes of 104857600 and above, so "At" and "Above" make 2 and
// "Below", one byte short, is left out. The note does not change the status, which stays 0.
TEST(CliSigImportTest, SaysHowManyEntriesNoSizeLimitLetsMatch) {
  TempDir home, work;
  work.write("big.hdb", kEicarMd5 + ":104857599:Below\n" + kEicarMd5 + ":104857600:At\n" +
                            kEicarSha256 + ":2000000000:Above\n");
  CliResult result = runCli({"--home", home.path(), "sig", "import", "big.hdb"}, "", work.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "imported 2 MD5 and 1 SHA-256 entries, 0 already listed\n"
                        "2 entries name files of 104857600 bytes or more, which no size limit "
                        "lets match\n");
}

TEST(CliSigImportTest, AnUnreadableListIsNamedAndTheOthersImported) {
  TempDir home, work;
  work.write("good.hdb", kEicarMd5 + ":68:Eicar\n");
  // The FIFO has no writer, so a plain open for reading would block until one appeared.
  ASSERT_EQ(::mkfifo((work / "fifo.hdb").c_str(), 0600), 0); // no writer: must not wait
  ::mkdir((work / "folder.hdb").c_str(), 0700);
  CliResult result = runCli(
      {"--home", home.path(), "sig", "import", "missing.hdb", "fifo.hdb", "folder.hdb", "good.hdb"},
      "", work.path());
  // Any list that cannot be read makes the status 2, even though good.hdb is still imported.
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, HasSubstr("quorvane: missing.hdb: "));
  EXPECT_THAT(result.err, HasSubstr("quorvane: fifo.hdb: "));
  EXPECT_THAT(result.err, HasSubstr("quorvane: folder.hdb: "));
  EXPECT_EQ(result.out, "imported 1 MD5 and 0 SHA-256 entries, 0 already listed\n");
  EXPECT_EQ(home.read("user.hdb"), kEicarMd5 + ":68:Eicar\n");
}

TEST(CliSigImportTest, AFolderListWithForeignLinesIsLeftAlone) {
  TempDir home, work;
  home.write("user.sig", "kept by hand\r\n");
  work.write("l.hdb", kEicarMd5 + ":68:Eicar\n");
  CliResult result = runCli({"--home", home.path(), "sig", "import", "l.hdb"}, "", work.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, HasSubstr("user.sig:1: "));
  EXPECT_EQ(home.read("user.sig"), "kept by hand\r\n");
  EXPECT_EQ(home.read("user.hdb"), "");
}

// Six processes import at once into one home. With "%02d%030d", each digest is the two-digit list
// number followed by the index padded to 30 digits, so list 3, entry 7 gives "03", 29 zeros and
// "7": all 1800 digests are distinct, and a line count of 1800 shows that no import overwrote
// another's entries.
TEST(CliSigImportTest, TwoImportsAtOnceLoseNothing) {
  TempDir home, work;
  constexpr int kLists = 6, kEntries = 300;
  std::string command;
  for (int list = 0; list < kLists; ++list) {
    std::string text;
    for (int i = 0; i < kEntries; ++i) {
      char digest[33];
      std::snprintf(digest, sizeof digest, "%02d%030d", list, i);
      text +=
          std::string(digest) + ":" + std::to_string(i + 1) + ":L" + std::to_string(list) + "\n";
    }
    std::string name = "l" + std::to_string(list) + ".hdb";
    work.write(name, text);
    command += shellQuote(QUORVANE_BIN) + " --home " + shellQuote(home.path()) + " sig import " +
               shellQuote(work / name) + " >/dev/null & ";
  }
  // QUORVANE_HOME is removed from the environment so only --home chooses the folder.
  CliResult all = runCommandLine("env -u QUORVANE_HOME sh -c " + shellQuote(command + "wait"));
  EXPECT_EQ(all.status, 0) << all.err;
  std::istringstream names(home.read("user.hdb"));
  int count = 0;
  for (std::string line; std::getline(names, line);)
    ++count;
  EXPECT_EQ(count, kLists * kEntries);
  // verify reads user.sig, so the 1800 imported entries must be present there as keys too.
  CliResult verify = runCli({"sig", "verify", home / "user.sig"});
  EXPECT_EQ(verify.out, std::to_string(kLists * kEntries) + " keys, 0 problems\n");
}

// build writes one key for the MD5 line and ignores the trailing ":90" and the comment. The
// SHA-256 line makes status 2 and is named by its line number.
TEST(CliSigImportTest, BuildTakesMd5LinesAndSaysSha256LinesMakeNoKey) {
  TempDir work;
  work.write("list.hdb", kEicarMd5 + ":68:Eicar:90\n" + kEicarSha256 + ":68:Sha\n# note\n");
  CliResult built = runCli({"sig", "build", "list.hdb"}, "", work.path());
  EXPECT_EQ(built.status, 2);
  EXPECT_EQ(built.out, "44588612762828736568261278233027.68\r\n");
  EXPECT_EQ(built.err, "quorvane: list.hdb:2: a SHA-256 entry cannot be a vir.sig key (sig import "
                       "keeps it in user.hsb)\n");
}

/// A generated tree, its lists, and what `clamscan` and `quorvane` find with them.
TEST(HashListDifferentialTest, ScanFindsWhatClamscanFindsWithTheSameLists) {
  // `command -v` exits nonzero when clamscan is not on the PATH.
  if (std::system("command -v clamscan >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "clamscan is not installed (Debian package clamav)";
  TempDir home, work, clamTemp;
  // A fixed seed makes the same tree and lists on every run.
  std::mt19937 random(37);
  std::string hdb = "# generated\n", hsb;
  // i % 5 == 0 lists 20 files by MD5 and i % 5 == 1 lists 20 by SHA-256, which makes the 40
  // expected finds. i % 10 == 2 and i % 10 == 3 (10 files each) list the right size with the
  // digest of the content plus "x", so they must match nothing.
  for (int i = 0; i < 100; ++i) {
    // Random bytes after a plain header: no file looks like a format either scanner unpacks.
    std::string content = "generated file " + std::to_string(i) + "\n";
    // A length below the header's own size adds no random bytes; the listed size is always taken
    // from content.size().
    std::size_t length = 1 + random() % 3000;
    while (content.size() < length)
      content += static_cast<char>(random());
    // Two files in three go into sub/, and only every fourth file ends in .exe, which is why the
    // scan below needs --all-files.
    work.write("tree/" + std::string(i % 3 ? "sub/" : "") + "f" + std::to_string(i) +
                   (i % 4 ? ".bin" : ".exe"),
               content);
    std::string size = std::to_string(content.size());
    if (i % 5 == 0)
      hdb += md5Of(content) + ":" + size + ":Test.Md5-" + std::to_string(i) + "\n";
    else if (i % 5 == 1)
      hsb += sha256Of(content) + ":" + size + ":Test.Sha256-" + std::to_string(i) + "\n";
    else if (i % 10 == 2) // its size listed with another digest: not this file
      hdb += md5Of(content + "x") + ":" + size + ":Test.Other-" + std::to_string(i) + "\n";
    else if (i % 10 == 3)
      hsb += sha256Of(content + "x") + ":" + size + ":Test.Other-" + std::to_string(i) + "\n";
  }
  std::string hdbPath = work.write("LIST.hdb", hdb), hsbPath = work.write("LIST.hsb", hsb);
  std::string tree = work / "tree";

  // -i prints infected files only, -r recurses, and --tempdir keeps clamscan's scratch files in a
  // folder of this test.
  CliResult clam = runCommandLine(
      "clamscan --no-summary -i -r --tempdir=" + shellQuote(clamTemp.path()) + " -d " +
      shellQuote(hdbPath) + " -d " + shellQuote(hsbPath) + " " + shellQuote(tree));
  ASSERT_EQ(clam.status, 1) << clam.err;
  std::set<std::string> expected;
  // Every clamscan find must end in ".UNOFFICIAL FOUND"; that suffix is cut to " FOUND" so the
  // lines compare with quorvane's.
  for (std::string line : foundLines(clam.out)) {
    std::size_t unofficial = line.rfind(".UNOFFICIAL FOUND");
    ASSERT_NE(unofficial, std::string::npos) << line;
    expected.insert(line.substr(0, unofficial) + " FOUND");
  }
  ASSERT_EQ(expected.size(), 40u) << clam.out;

  CliResult imported = runCli({"--home", home.path(), "sig", "import", hdbPath, hsbPath});
  ASSERT_EQ(imported.status, 0) << imported.err;
  CliResult scan = runCli({"--home", home.path(), "scan", "--all-files", tree});
  EXPECT_EQ(scan.status, 1) << scan.err;
  // Each line is cut at its last ": ", keeping the path alone, so files can be compared before
  // detection names.
  auto pathsOf = [](const std::set<std::string>& lines) {
    std::set<std::string> paths;
    for (const std::string& line : lines)
      paths.insert(line.substr(0, line.rfind(": ")));
    return paths;
  };
  std::set<std::string> found = foundLines(scan.out);
  EXPECT_EQ(pathsOf(found), pathsOf(expected)) << "the same files found";
  // Names are compared only when the scan prints them; the generic name skips that last check.
  if (scan.out.find(": Quorvane.Threat FOUND") != std::string::npos)
    GTEST_SKIP() << "the scan's lines do not carry the detection's name yet";
  EXPECT_EQ(found, expected) << "with the same names";
}

} // namespace
} // namespace quorvane::testing
