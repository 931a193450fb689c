// SPDX-License-Identifier: Apache-2.0
#include "engine/keys_snapshot.h"

#include "platform/fake/fakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace quorvane::engine {
namespace {

using ::testing::ElementsAreArray;

// Texts must have been unchanged this long on the fake clock before a snapshot is written; the
// test at 90 shows that kSettled - 10 is too short and kSettled is enough.
constexpr std::int64_t kSettled = kSnapshotSettledNs;

// These helpers copy a table's keys or lengths into vectors so that gmock matchers can compare two
// tables element by element.
std::vector<double> keysOf(const SignatureTable& table) {
  return {table.keys().begin(), table.keys().end()};
}
std::vector<std::uint64_t> lengthsOf(const SignatureTable& table) {
  return {table.lengths().begin(), table.lengths().end()};
}

class KeysSnapshotTest : public ::testing::Test {
protected:
  platform::fake::MemoryFileSystem files;
  const std::string folder = "/app";
  const std::string virSig = "/app/vir.sig";
  const std::string userSig = "/app/user.sig";
  const std::string snapshot = "/app/keys.table";

  // The fake's createDirectory returns a falsy value when it succeeds, so the assertion holds once
  // /app exists.
  void SetUp() override { ASSERT_FALSE(files.createDirectory(folder)); }

  /// A database of the folder, loaded as a new process loads it.
  std::shared_ptr<const SignatureTable> load(std::int32_t* downloaded = nullptr) {
    // A new SignatureDatabase is built on every call, so no in-memory state carries over between
    // loads; only what is on the fake file system does.
    SignatureDatabase database(files, virSig);
    database.loadSignatureTable();
    if (downloaded)
      *downloaded = database.downloadedSignatureCount();
    return database.current();
  }
  // The fake counts the reads of each path, and a load answered from the snapshot leaves this sum
  // unchanged.
  int textReads() { return files.reads[virSig] + files.reads[userSig]; }
};

TEST_F(KeysSnapshotTest, ASettledTableIsKeptAndTheNextProcessLoadsItWithoutReadingTheTexts) {
  files.put(virSig, "30.5\n10.100\n20.7\n");
  files.put(userSig, "40.9\n");
  files.advanceClock(kSettled);
  std::int32_t downloaded = 0;
  // The clock is already past the settling time, so this first load reads both texts and also
  // writes keys.table.
  auto built = load(&downloaded);
  ASSERT_TRUE(files.exists(snapshot));
  EXPECT_EQ(files.modes[snapshot], 0600u);
  int readsBefore = textReads();

  std::int32_t loadedDownloaded = 0;
  auto loaded = load(&loadedDownloaded);
  EXPECT_EQ(textReads(), readsBefore); // neither text was read
  EXPECT_THAT(keysOf(*loaded), ElementsAreArray(keysOf(*built)));
  // A length is the digits after the dot: 30.5 gives 5, 10.100 gives 100, 20.7 gives 7 and 40.9
  // gives 9, which sort to 5, 7, 9, 100.
  EXPECT_THAT(lengthsOf(*loaded), ElementsAreArray(std::vector<std::uint64_t>{5, 7, 9, 100}));
  EXPECT_EQ(loaded->arrivedSorted(), built->arrivedSorted());
  // Only vir.sig's three lines count as downloaded; user.sig's 40.9 joins the table but not this
  // count.
  EXPECT_EQ(loadedDownloaded, 3);
  EXPECT_EQ(downloaded, 3);
  for (double key : {10.1, 20.7, 30.5, 40.9})
    EXPECT_TRUE(loaded->contains(key)) << key;
  // No key carries length 6, so the length filter rejects it.
  EXPECT_FALSE(loaded->mayMatchLength(6));
}

TEST_F(KeysSnapshotTest, ANewVersionOfEitherTextIsReadAndNeverAnsweredFromTheSnapshot) {
  files.put(virSig, "1.1\n2.2\n");
  files.advanceClock(kSettled);
  load();
  ASSERT_TRUE(files.exists(snapshot));

  // The user's list appears; then vir.sig is replaced by one of the same size; then it goes.
  files.put(userSig, "3.3\n");
  EXPECT_TRUE(load()->contains(3.3));
  // "4.4\n5.5\n" has the same eight bytes as "1.1\n2.2\n", so a size check alone would not catch
  // the change.
  files.put(virSig, "4.4\n5.5\n");
  auto replaced = load();
  EXPECT_TRUE(replaced->contains(4.4));
  EXPECT_FALSE(replaced->contains(1.1));
  // The removal should leave only user.sig's 3.3 in the next table.
  ASSERT_FALSE(files.removeFile(virSig));
  auto userOnly = load();
  EXPECT_FALSE(userOnly->contains(4.4));
  EXPECT_TRUE(userOnly->contains(3.3));
}

TEST_F(KeysSnapshotTest, NothingIsKeptOfATextChangedWithinTheSettlingTimeOrOfNoText) {
  // With neither text present, nothing is written.
  load(); // no text at all
  EXPECT_FALSE(files.exists(snapshot));
  files.put(virSig, "1.1\n");
  // The text is now 10 ns short of settled, so it is read but not kept.
  files.advanceClock(kSettled - 10);
  load();
  EXPECT_FALSE(files.exists(snapshot));
  // /app holds only vir.sig, so an abandoned write left no temporary file.
  EXPECT_THAT(*files.listDirectory(folder), ::testing::SizeIs(1)); // no temporary left
  files.advanceClock(10);
  load();
  EXPECT_TRUE(files.exists(snapshot));
}

TEST_F(KeysSnapshotTest, ASnapshotThatIsNotWholeOrNotOursIsPassedOverAndTheTextsRead) {
  files.put(virSig, "1.1\n2.2\n");
  files.advanceClock(kSettled);
  load();
  const std::string good = files.content(snapshot);
  std::string wrongChecksum = good;
  // Flipping the lowest bit of the last byte keeps the size and breaks the checksum.
  wrongChecksum.back() ^= 1;
  for (const std::string& bad : {good.substr(0, good.size() - 8), good.substr(0, 40), wrongChecksum,
                                 std::string(good.size(), '\0')}) {
    files.put(snapshot, bad);
    // The mode is reset to 0600 so that only the bytes, not the permissions, decide whether the
    // snapshot is passed over.
    files.modes[snapshot] = 0600;
    int readsBefore = textReads();
    EXPECT_TRUE(load()->contains(2.2));
    // A rise in text reads shows that the loader fell back to the texts.
    EXPECT_GT(textReads(), readsBefore);
  }
}

TEST(KeysSnapshotFormTest, ReadsBackWhatItWroteAndRefusesAnyOtherSourcesOrBytes) {
  KeySources sources{platform::FileVersion{1, 2, 3, 4, 5}, std::nullopt};
  // The keys and lengths are given out of order, so the round trip must sort them and report
  // arrivedSorted as false.
  LoadedKeys keys{SignatureTable({3.0, 1.0, 2.0}, std::vector<std::uint64_t>{9, 4}), 2};
  std::string stored = serialiseKeysSnapshot(keys, sources);
  auto back = parseKeysSnapshot(stored, sources);
  ASSERT_TRUE(back);
  EXPECT_THAT(keysOf(back->table), ElementsAreArray({1.0, 2.0, 3.0}));
  EXPECT_THAT(lengthsOf(back->table), ElementsAreArray({4u, 9u}));
  EXPECT_FALSE(back->table.arrivedSorted());
  EXPECT_EQ(back->downloadedCount, 2);

  // Other sources: another time, another inode, a user list that was not there.
  for (KeySources other : {KeySources{platform::FileVersion{1, 2, 3, 4, 6}, std::nullopt},
                           KeySources{platform::FileVersion{1, 9, 3, 4, 5}, std::nullopt},
                           KeySources{sources.downloaded, platform::FileVersion{1, 2, 3, 4, 5}},
                           KeySources{}})
    EXPECT_FALSE(parseKeysSnapshot(stored, other));

  // Bytes it could not have written, each with its checksum made right so that the check
  // behind it is reached: keys out of order, a NaN among them, lengths out of order or repeated,
  // more downloaded keys than keys, an unknown flag; and bytes added or cut.
  const std::size_t keysAt = stored.size() - 5 * 8, lengthsAt = stored.size() - 2 * 8;
  // The downloaded count is taken at byte 16 + 2 * 40 = 96.
  const std::size_t flagsAt = 12, downloadedAt = 16 + 2 * 40;
  auto patched = [&](std::size_t at, auto value) {
    std::string bytes = stored;
    std::memcpy(bytes.data() + at, &value, sizeof(value));
    // The checksum is recomputed after each patch, so parsing gets past the checksum and must
    // refuse the patched field itself.
    return keysSnapshotWithChecksumMadeRight(bytes);
  };
  // The unpatched bytes with a recomputed checksum still parse, so each refusal below is caused by
  // its patch alone.
  ASSERT_TRUE(parseKeysSnapshot(keysSnapshotWithChecksumMadeRight(stored), sources));
  // The patches are: 9.0 as the first key (above 2.0 and 3.0), NaN as the second key, 10 as the
  // first length (above 9), 9 repeating the second length, a downloaded count of 4 (more than 3
  // keys) or -1, and unknown flag bits.
  for (const std::string& bad :
       {patched(keysAt, 9.0), patched(keysAt + 8, std::nan("")), patched(lengthsAt, std::uint64_t{10}),
        patched(lengthsAt, std::uint64_t{9}), patched(downloadedAt, std::int32_t{4}),
        patched(downloadedAt, std::int32_t{-1}), patched(flagsAt, std::uint32_t{16 | 1 | 4}),
        keysSnapshotWithChecksumMadeRight(stored + "x"),
        keysSnapshotWithChecksumMadeRight(stored.substr(0, stored.size() - 8)), stored.substr(0, 20)})
    EXPECT_FALSE(parseKeysSnapshot(bad, sources));
}

} // namespace
} // namespace quorvane::engine
