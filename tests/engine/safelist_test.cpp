// SPDX-License-Identifier: Apache-2.0
// The safe list: what a safe.sig text lists, looked up in either case, read again when the file
// changes, and never read through a link.
#include "engine/safelist.h"

#include "app/text.h"
#include "platform/fake/fakes.h"
#include "platform/linux/linux_platform.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace quorvane::engine {
namespace {

using ::testing::ElementsAre;
using Digests = std::vector<std::string>;

// Each digest is 32 hex digits; kA is in lower case and kB in upper case, so case folding is
// exercised from both sides.
const std::string kA = "0123456789abcdef0123456789abcdef";
const std::string kB = "FEDCBA9876543210FEDCBA9876543210";

struct ParseCase {
  std::string what;
  std::string text;
  Digests digests;
};

class SafeListParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SafeListParseTest, ReadsEveryWholeDigest) {
  // Digests come back in lower case, in order, with repeats kept: the first case expects kA,
  // lower-case kB, kA.
  EXPECT_EQ(parseSafeList(GetParam().text), GetParam().digests) << GetParam().what;
}

// In the first case the 20-digit piece of kB is too short to count and is dropped, while the
// upper-case kA comes back in lower case.
INSTANTIATE_TEST_SUITE_P(
    Texts, SafeListParseTest,
    ::testing::Values(
        ParseCase{"digests back to back, any case, garbage ignored",
                  kA + kB + "\r\n\r\n" + "12345 not a digest zz\n" + kB.substr(0, 20) + "\n" +
                      app::toUpper(kA) + "\n",
                  {kA, app::toLower(kB), kA}},
        ParseCase{"an empty text", "", {}},
        ParseCase{"a leftover shorter than a digest after a whole one", kA + "abc", {kA}},
        ParseCase{"line ends of every kind and none at the end",
                  kA + "\r" + kA + "\n" + kA,
                  {kA, kA, kA}},
        ParseCase{"a digest cut by a character that is not a digit",
                  kA.substr(0, 16) + "-" + kA.substr(16),
                  {}},
        ParseCase{"bytes past ASCII around a digest", "\xff\xfe" + kA + "\xc3\xa9", {kA}}));

class SafeListTest : public ::testing::Test {
protected:
  platform::fake::MemoryFileSystem files;
  // safe is built before the constructor body makes /app, so the list must be read when it is
  // asked, not when it is made.
  SafeList safe{files, "/app/safe.sig"};
  SafeListTest() { files.createDirectory("/app"); }
};

TEST_F(SafeListTest, ADigestIsFoundInEitherCase) {
  files.put("/app/safe.sig", app::toUpper(kA) + "\r\n");
  EXPECT_TRUE(safe.contains(kA));
  EXPECT_TRUE(safe.contains(app::toUpper(kA)));
  EXPECT_FALSE(safe.contains(app::toLower(kB)));
}

TEST_F(SafeListTest, TheFileIsReadAgainWhenItChangesAndOnlyThen) {
  EXPECT_FALSE(safe.contains(kA)) << "no safe.sig: nothing is safe";
  files.put("/app/safe.sig", kA + "\r\n");
  EXPECT_TRUE(safe.contains(kA));
  int reads = files.reads["/app/safe.sig"];
  EXPECT_TRUE(safe.contains(kA));
  // The fake's read count shows that a second lookup on an unchanged file is answered from memory.
  EXPECT_EQ(files.reads["/app/safe.sig"], reads) << "an unchanged file is not read again";
  files.put("/app/safe.sig", kB + "\r\n"); // the line is replaced
  EXPECT_FALSE(safe.contains(kA));
  EXPECT_TRUE(safe.contains(kB));
  files.removeFile("/app/safe.sig");
  EXPECT_FALSE(safe.contains(kB)) << "a list that went takes its digests with it";
}

// This test runs on a real disk in temporary folders so that a real symbolic link can be made.
TEST(SafeListOnDiskTest, ALinkInPlaceOfSafeSigListsNothing) {
  testing::TempDir home, elsewhere;
  std::string listed = elsewhere.write("safe.sig", kA + "\r\n");
  platform::LinuxFileSystem disk;
  ASSERT_FALSE(disk.openDataFolder(home.path()));
  // home/safe.sig becomes a link to a file that does list kA.
  std::filesystem::create_symlink(listed, home / "safe.sig");
  SafeList safe(disk, home / "safe.sig");
  EXPECT_FALSE(safe.contains(kA)) << "a link's target is never read as the list";
  // The link is replaced by a regular file with the same text, which is then found; this shows
  // that the earlier miss came from the link, not from the content.
  std::filesystem::remove(home / "safe.sig");
  home.write("safe.sig", kA + "\r\n");
  EXPECT_TRUE(safe.contains(kA));
}

} // namespace
} // namespace quorvane::engine
