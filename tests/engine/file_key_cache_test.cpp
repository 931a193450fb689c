// SPDX-License-Identifier: Apache-2.0
// The file-key cache: versions told apart, marks bound to their sets, unsettled files left out,
// the stored form (round trip, damage of every kind set aside whole, another machine), joins of
// concurrent saves, pruning and clearing.
#include "engine/file_key_cache.h"

#include "platform/fake/fake_platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace quorvane::engine {
namespace {

// The cache file is kHome + "/filekeys.cache", as store and stored use.
constexpr const char* kHome = "/home/alice/.quorvane";
// Times are nanoseconds since the epoch, so kDay is 86,400 × 10^9.
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kDay = 86'400 * kSecond;

// Every byte equals the seed, so distinct seeds give distinct digests and a test can tell which
// reading came back.
platform::Md5Digest md5Of(std::uint8_t seed) {
  platform::Md5Digest digest{};
  digest.fill(seed);
  return digest;
}

// Built like md5Of; CheckSets takes a rules identity then a data identity, so sets is rules 1,
// data 2.
SetIdentity setOf(std::uint8_t seed) {
  SetIdentity identity{};
  identity.fill(seed);
  return identity;
}

class FileKeyCacheTest : public ::testing::Test {
protected:
  platform::fake::FakePlatform fake;
  platform::Platform& p = fake.platform;
  CheckSets sets{setOf(1), setOf(2)};

  // Each parent folder is made before its child so the cache has its home folder to write into.
  void SetUp() override {
    for (const char* folder : {"/home", "/home/alice", kHome})
      ASSERT_FALSE(fake.files.createDirectory(folder));
  }

  // The fake clock only moves when a test adds to epochNs, so every now() in one test step agrees.
  std::int64_t now() { return fake.clock.epochNs; }
  /// A version whose status changed a minute ago: settled.
  platform::FileVersion settled(std::uint64_t inode, std::uint64_t size = 100) {
    // Fields in order are device 7, inode, size, modification time and status-change time; one
    // minute back is old enough for the cache to keep the version.
    return {7, inode, size, now() - 60 * kSecond, now() - 60 * kSecond};
  }
  // A reading with a digest and a head but no clean marks, SHA-256 or archive outcome.
  CachedFile computed(std::uint8_t seed) {
    CachedFile what;
    what.md5 = md5Of(seed);
    what.head = FileHead{true, false};
    return what;
  }
  std::string stored() { return fake.files.content(std::string(kHome) + "/filekeys.cache"); }
  void store(const std::string& bytes) {
    ASSERT_FALSE(fake.files.writeFile(std::string(kHome) + "/filekeys.cache", bytes));
  }
};

// A hit needs every field of the version to match: changing any one of the five fields gives a
// miss.
TEST_F(FileKeyCacheTest, AVersionIsFoundAsComputedAndNoOtherVersionOfTheFileIs) {
  FileKeyCache cache(p, kHome);
  cache.load();
  platform::FileVersion version = settled(42);
  cache.remember(version, computed(9), sets, now());

  std::optional<CachedFile> known = cache.find(version, sets);
  ASSERT_TRUE(known);
  EXPECT_EQ(known->md5, md5Of(9));
  EXPECT_EQ(known->head, (FileHead{true, false}));

  // Each change bumps one field by one on a copy of the version, so every other field still
  // matches.
  const std::vector<std::pair<const char*, std::function<void(platform::FileVersion&)>>> changes{
      {"device", [](auto& v) { ++v.device; }},
      {"inode", [](auto& v) { ++v.inode; }},
      {"size", [](auto& v) { ++v.size; }},
      {"modification time", [](auto& v) { ++v.modifiedNs; }},
      {"status-change time", [](auto& v) { ++v.changedNs; }},
  };
  for (const auto& [what, change] : changes) {
    platform::FileVersion other = version;
    change(other);
    EXPECT_FALSE(cache.find(other, sets)) << what;
  }
  // The one hit is the first find; the five misses are the changed copies.
  EXPECT_EQ(cache.stats().hits, 1u);
  EXPECT_EQ(cache.stats().misses, changes.size());
}

// rulesClean is tied to the rules set and membersClean to the data set it was remembered with,
// while the digest is found under any sets.
TEST_F(FileKeyCacheTest, CleanMarksHoldOnlyForTheSetsTheyWereMadeWith) {
  FileKeyCache cache(p, kHome);
  cache.load();
  platform::FileVersion version = settled(5);
  CachedFile what = computed(1);
  what.rulesClean = true;
  what.membersClean = true;
  cache.remember(version, what, sets, now());

  auto known = cache.find(version, sets);
  ASSERT_TRUE(known);
  EXPECT_TRUE(known->rulesClean);
  EXPECT_TRUE(known->membersClean);

  // Only the rules identity differs here, so only rulesClean is withheld.
  known = cache.find(version, CheckSets{setOf(3), sets.data});
  ASSERT_TRUE(known);
  EXPECT_FALSE(known->rulesClean) << "another rule set: the rules run again";
  EXPECT_TRUE(known->membersClean);
  EXPECT_EQ(known->md5, md5Of(1)) << "the digest holds whatever the sets";

  known = cache.find(version, CheckSets{sets.rules, setOf(4)});
  ASSERT_TRUE(known);
  EXPECT_FALSE(known->membersClean) << "other lists: the members are read again";

  // An archive's outcome is bound to the lists and limits as a clean mark is.
  platform::FileVersion archive = settled(6);
  // Head {false, true} is the one used for archives here; the outcome then holds for the data set
  // it was made with.
  CachedFile outcome = computed(2);
  outcome.head = FileHead{false, true};
  outcome.archiveOutcome =
      std::make_shared<const ArchiveOutcome>(ArchiveOutcome{ArchiveOutcome::Kind::NotChecked,
                                                            "a//b",
                                                            {},
                                                            MatchEngine::Md5,
                                                            "",
                                                            "",
                                                            "a member is encrypted"});
  cache.remember(archive, outcome, sets, now());
  known = cache.find(archive, sets);
  ASSERT_TRUE(known);
  ASSERT_TRUE(known->archiveOutcome);
  EXPECT_EQ(*known->archiveOutcome, *outcome.archiveOutcome);
  // The data set changes, so the outcome is left out while the entry itself is still found.
  known = cache.find(archive, CheckSets{sets.rules, setOf(4)});
  ASSERT_TRUE(known);
  EXPECT_FALSE(known->archiveOutcome);
}

// Two remembers of the same version merge: the head from the first and the digest from the second
// both survive.
TEST_F(FileKeyCacheTest, ReadingsOfOneVersionAreJoinedAndAnOlderVersionNeverReplacesANewer) {
  FileKeyCache cache(p, kHome);
  cache.load();
  platform::FileVersion version = settled(8);
  CachedFile head;
  head.head = FileHead{false, true};
  cache.remember(version, head, sets, now());
  CachedFile digest;
  digest.md5 = md5Of(3);
  cache.remember(version, digest, sets, now());
  auto known = cache.find(version, sets);
  ASSERT_TRUE(known);
  EXPECT_EQ(known->md5, md5Of(3));
  EXPECT_EQ(known->head, (FileHead{false, true}));

  platform::FileVersion older = version;
  // One second earlier status change: a reading that began before the last change must not
  // overwrite the entry of the newer version.
  older.changedNs -= kSecond;
  cache.remember(older, computed(4), sets, now());
  EXPECT_FALSE(cache.find(older, sets)) << "a reading that began before the last change";
  EXPECT_TRUE(cache.find(version, sets));
}

TEST_F(FileKeyCacheTest, AFileChangedTooRecentlyOrWithoutAStatusChangeTimeIsNotKept) {
  FileKeyCache cache(p, kHome);
  cache.load();
  // Changed one second ago, too recent to be kept: a write in the same clock tick could leave all
  // times as they were.
  platform::FileVersion fresh{7, 1, 100, now() - kSecond, now() - kSecond};
  cache.remember(fresh, computed(1), sets, now());
  EXPECT_FALSE(cache.find(fresh, sets)) << "a write within the same clock tick keeps the times";

  // A zero status-change time means the version cannot be told apart from a later one, so it is
  // not kept either; the entry count stays 0.
  platform::FileVersion timeless{7, 2, 100, now() - kDay, 0};
  cache.remember(timeless, computed(1), sets, now());
  EXPECT_FALSE(cache.find(timeless, sets));
  EXPECT_EQ(cache.stats().entries, 0u);
}

TEST_F(FileKeyCacheTest, WhatIsSavedIsLoadedByTheNextProcessPrivatelyInUnder64BytesAFile) {
  {
    FileKeyCache cache(p, kHome);
    cache.load();
    for (std::uint64_t inode = 1; inode <= 100; ++inode) {
      CachedFile what = computed(static_cast<std::uint8_t>(inode));
      // Rules clean on even inodes, members clean on multiples of three, SHA-256 only on 50 and
      // 100.
      what.rulesClean = inode % 2 == 0;
      what.membersClean = inode % 3 == 0;
      if (inode % 50 == 0) // only files of a length the SHA-256 list carries have one
        what.sha256 = platform::Sha256Digest{static_cast<std::uint8_t>(inode)};
      if (inode == 99) { // an archive whose members came to more than nothing found
        what.head = FileHead{false, true};
        // membersClean is cleared for inode 99, so the expectation later excludes it from the
        // multiples of three.
        what.membersClean = false;
        what.archiveOutcome = std::make_shared<const ArchiveOutcome>(
            ArchiveOutcome{ArchiveOutcome::Kind::MemberListed, "a//b", md5Of(9), MatchEngine::Md5,
                           "vir.sig", "Quorvane.Threat", ""});
      }
      // Size is inode × 10, so each version is distinct in size as well as inode.
      cache.remember(settled(inode, inode * 10), what, sets, now());
    }
    // A digest and an outcome dropped by a later version of their file go with it.
    CachedFile replaced = computed(1);
    replaced.sha256 = platform::Sha256Digest{1};
    // Inode 101 first gets a SHA-256, then a version with a later status change that has none; the
    // newer version replaces it rather than merging, so the SHA-256 is gone.
    cache.remember(settled(101, 10), replaced, sets, now());
    platform::FileVersion rewritten = settled(101, 10);
    rewritten.changedNs += kSecond;
    cache.remember(rewritten, computed(2), sets, now());
    EXPECT_FALSE(cache.find(rewritten, sets)->sha256);
    ASSERT_FALSE(cache.save());
  }
  // The stored file is readable by its owner only.
  EXPECT_EQ(fake.files.modes[std::string(kHome) + "/filekeys.cache"], 0600u);
  // The limit is 101 × 64 + 100 = 6,564 bytes: under 64 bytes an entry plus a small allowance.
  EXPECT_LT(stored().size(), 101u * 64 + 100) << "101 files, one an archive with its outcome";

  FileKeyCache next(p, kHome);
  next.load();
  // 100 inodes plus the single surviving version of inode 101.
  EXPECT_EQ(next.stats().entries, 101u);
  for (std::uint64_t inode = 1; inode <= 100; ++inode) {
    auto known = next.find(settled(inode, inode * 10), sets);
    ASSERT_TRUE(known) << inode;
    EXPECT_EQ(known->md5, md5Of(static_cast<std::uint8_t>(inode)));
    EXPECT_EQ(known->rulesClean, inode % 2 == 0);
    EXPECT_EQ(known->membersClean, inode % 3 == 0 && inode != 99);
    EXPECT_EQ(known->sha256.has_value(), inode % 50 == 0);
    EXPECT_EQ(known->archiveOutcome != nullptr, inode == 99);
  }
  auto archive = next.find(settled(99, 990), sets);
  ASSERT_TRUE(archive && archive->archiveOutcome);
  EXPECT_EQ(archive->archiveOutcome->member, "a//b");
  EXPECT_EQ(archive->archiveOutcome->memberMd5, md5Of(9));
  // The outcome's binding to the data set is kept through save and load.
  EXPECT_FALSE(next.find(settled(99, 990), CheckSets{sets.rules, setOf(5)})->archiveOutcome)
      << "bound to the lists it was made with after a load as before";
  platform::FileVersion rewritten = settled(101, 10);
  rewritten.changedNs += kSecond;
  auto later = next.find(rewritten, sets);
  ASSERT_TRUE(later);
  EXPECT_FALSE(later->sha256);
  EXPECT_EQ(later->md5, md5Of(2));
}

TEST_F(FileKeyCacheTest, MarksForMoreSetsThanAProcessHoldsAreDroppedAndNeverTakenForAnothers) {
  // A guard that runs for years meets a new rule set with every update: past the sets a process
  // holds, a mark is not kept (the file is read again), and the marks already kept still hold
  // for their own sets only.
  FileKeyCache cache(p, kHome);
  cache.load();
  std::uint64_t inode = 1;
  // Each call remembers a fresh inode clean for a new rules set, all with the same data set.
  auto markFor = [&](const SetIdentity& rules) {
    CachedFile what = computed(1);
    what.rulesClean = true;
    platform::FileVersion version = settled(inode++);
    cache.remember(version, what, CheckSets{rules, sets.data}, now());
    return version;
  };
  // The low eight bytes carry n and byte 15 is 0xAA, so these identities differ from each other
  // and from every setOf identity, whose bytes are all equal.
  auto setNumbered = [](std::size_t n) {
    SetIdentity identity{};
    for (std::size_t i = 0; i < 8; ++i)
      identity[i] = static_cast<std::uint8_t>(n >> (8 * i));
    identity[15] = 0xAA;
    return identity;
  };
  std::vector<platform::FileVersion> versions;
  for (std::size_t n = 0; n < 5000; ++n)
    versions.push_back(markFor(setNumbered(n)));
  std::size_t kept = 0;
  for (std::size_t n = 0; n < versions.size(); ++n) {
    // The entry must still be found under its own set whether or not its mark was kept.
    auto known = cache.find(versions[n], CheckSets{setNumbered(n), sets.data});
    ASSERT_TRUE(known) << n;
    EXPECT_EQ(known->md5, md5Of(1)) << "the digest is kept whatever the marks";
    kept += known->rulesClean ? 1 : 0;
    if (n > 0) {
      // A neighbour's set never reports clean, even once the entry's own mark was dropped.
      EXPECT_FALSE(cache.find(versions[n], CheckSets{setNumbered(n - 1), sets.data})->rulesClean)
          << n;
    }
  }
  // At least 1,000 of the 5,000 marks are kept but not all of them.
  EXPECT_GE(kept, 1000u);
  EXPECT_LT(kept, versions.size());
}

TEST_F(FileKeyCacheTest, ALoadedCacheFindsEveryFileOfEveryDeviceAndNoOther) {
  // Inode numbers bunched, spread far apart and at the ends of their range, on several devices:
  // a loaded cache is looked up by stretches of them.
  std::mt19937_64 random(38);
  std::vector<platform::FileVersion> kept;
  auto versionOf = [&](std::uint64_t device, std::uint64_t inode) {
    return platform::FileVersion{device, inode, 100, now() - 60 * kSecond, now() - 60 * kSecond};
  };
  for (std::uint64_t inode = 1; inode <= 3000; ++inode)
    kept.push_back(versionOf(7, inode * (inode < 2000 ? 1 : 997)));
  for (int i = 0; i < 3000; ++i)
    kept.push_back(versionOf(8, random() | 1)); // odd: an even number is never kept
  // Inode 0, the largest inode and the largest device test the ends of the range.
  kept.push_back(versionOf(9, 0));
  kept.push_back(versionOf(9, ~std::uint64_t{0}));
  kept.push_back(versionOf(~std::uint64_t{0}, 5));
  {
    FileKeyCache cache(p, kHome);
    cache.load();
    for (const platform::FileVersion& version : kept)
      cache.remember(version, computed(3), sets, now());
    ASSERT_FALSE(cache.save());
  }
  FileKeyCache loaded(p, kHome);
  loaded.load();
  EXPECT_EQ(loaded.stats().entries, kept.size());
  for (const platform::FileVersion& version : kept)
    ASSERT_TRUE(loaded.find(version, sets)) << version.device << ":" << version.inode;
  // Device 7 has no inode 0, 2000 or 2001 (those became multiples of 997), and 3001 × 997 is past
  // the last; device 9 has only its two ends; devices 6 and 10 were never stored.
  std::vector<platform::FileVersion> absent{versionOf(7, 0), versionOf(7, 2000), versionOf(7, 2001),
                                            versionOf(7, 3001 * 997), versionOf(9, 1),
                                            versionOf(6, 1), versionOf(10, 1)};
  for (int i = 0; i < 3000; ++i)
    absent.push_back(versionOf(8, random() & ~std::uint64_t{1}));
  for (const platform::FileVersion& version : absent)
    ASSERT_FALSE(loaded.find(version, sets)) << version.device << ":" << version.inode;
}

TEST_F(FileKeyCacheTest, AStoredCacheThatIsNotWholeOrNotThisMachinesIsSetAsideWhole) {
  {
    FileKeyCache cache(p, kHome);
    cache.load();
    for (std::uint64_t inode = 1; inode <= 20; ++inode)
      cache.remember(settled(inode), computed(1), sets, now());
    ASSERT_FALSE(cache.save());
  }
  const std::string good = stored();
  // Each kind of damage must leave zero entries: the whole file is refused, not read up to the
  // fault.
  std::vector<std::pair<std::string, std::string>> damaged{
      {"cut in the header", good.substr(0, 40)},
      {"cut in an entry", good.substr(0, good.size() - 30)},
      {"one byte more", good + "x"},
      {"a byte flipped in an entry",
       [&] {
         std::string bad = good;
         // A flipped bit 100 bytes from the end lands inside an entry, not the header.
         bad[good.size() - 100] ^= 0x01;
         return bad;
       }()},
      {"an older layout",
       [&] {
         std::string bad = good;
         // Zeroing byte 8 of the header must be refused like the other damage.
         bad[8] = 0;
         return bad;
       }()},
      {"empty", ""},
  };
  for (const auto& [what, bytes] : damaged) {
    store(bytes);
    FileKeyCache cache(p, kHome);
    cache.load();
    EXPECT_EQ(cache.stats().entries, 0u) << what;
  }

  store(good);
  // A different machine identity than the one the file was written under makes a valid file
  // unusable.
  fake.environment.machine = "fedcba9876543210fedcba9876543210";
  FileKeyCache elsewhere(p, kHome);
  elsewhere.load();
  EXPECT_EQ(elsewhere.stats().entries, 0u) << "a cache copied from another machine";
}

// serialise and parse are used directly, without a file, so their result is compared entry for
// entry.
TEST_F(FileKeyCacheTest, TheStoredFormReadsBackExactlyAndRefusesWhatItCouldNotHaveWritten) {
  std::vector<FileKeyCache::Entry> entries;
  for (std::uint64_t inode = 1; inode <= 5; ++inode) {
    FileKeyCache::Entry entry;
    entry.version = settled(inode);
    entry.what = computed(static_cast<std::uint8_t>(inode));
    entry.what.rulesClean = inode != 3;
    // Entries alternate between rules identities 1 and 0; lastUsedDay counts days and must read
    // back exactly.
    entry.rules = setOf(static_cast<std::uint8_t>(inode % 2));
    entry.lastUsedDay = 20000 + static_cast<std::int64_t>(inode);
    entries.push_back(entry);
  }
  // Archives: a member listed, one not checked, and one whose outcome is too long to be kept.
  const std::string hostile = "in|ner\n\xff.zip//x";
  entries[1].what.head = entries[3].what.head = entries[4].what.head = FileHead{false, true};
  entries[1].what.archiveOutcome = std::make_shared<const ArchiveOutcome>(
      ArchiveOutcome{ArchiveOutcome::Kind::MemberListed, hostile, md5Of(9), MatchEngine::Rule,
                     "rules", "Planted_Marker", ""});
  entries[1].data = setOf(7);
  entries[3].what.archiveOutcome = std::make_shared<const ArchiveOutcome>(
      ArchiveOutcome{ArchiveOutcome::Kind::NotChecked,
                     "",
                     {},
                     MatchEngine::Md5,
                     "",
                     "",
                     "the archive has more than 10000 members"});
  entries[3].data = setOf(8);
  // Copied before entry 4 gets its over-long outcome: the outcome is dropped on serialise while
  // the rest of that entry is kept.
  std::vector<FileKeyCache::Entry> expected = entries;
  entries[4].what.archiveOutcome = std::make_shared<const ArchiveOutcome>(
      ArchiveOutcome{ArchiveOutcome::Kind::NotChecked,
                     std::string(FileKeyCache::kMaxOutcomeText + 1, 'm'),
                     {},
                     MatchEngine::Md5,
                     "",
                     "",
                     "damaged"});
  std::string bytes = FileKeyCache::serialise(entries, "machine");
  auto back = FileKeyCache::parse(bytes, "machine");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, expected);
  // The same bytes under another machine name give no result.
  EXPECT_FALSE(FileKeyCache::parse(bytes, "another machine"));
}

// Each save joins the file's current contents with its own entries; for one inode the version with
// the later status change wins, whatever the order of saving.
TEST_F(FileKeyCacheTest, TwoProcessesSavingKeepEachOthersEntriesAndTheNewerVersionOfAFile) {
  FileKeyCache first(p, kHome), second(p, kHome);
  first.load();
  second.load();
  platform::FileVersion shared = settled(100);
  platform::FileVersion sharedLater = shared;
  sharedLater.changedNs += kSecond;
  sharedLater.size += 1;
  first.remember(settled(1), computed(1), sets, now());
  first.remember(sharedLater, computed(5), sets, now());
  second.remember(settled(2), computed(2), sets, now());
  second.remember(shared, computed(6), sets, now());
  ASSERT_FALSE(first.save());
  ASSERT_FALSE(second.save());

  FileKeyCache after(p, kHome);
  after.load();
  EXPECT_TRUE(after.find(settled(1), sets));
  EXPECT_TRUE(after.find(settled(2), sets));
  auto known = after.find(sharedLater, sets);
  ASSERT_TRUE(known) << "the later version stays whoever saved last";
  EXPECT_EQ(known->md5, md5Of(5));
  EXPECT_FALSE(after.find(shared, sets));
}

// Day 0 stores inodes 1 and 2. Day 20 uses inode 1. Day 35 saves again: inode 2 has gone 35 days
// unused and is pruned, inode 1 only 15, so 1 and 3 remain.
TEST_F(FileKeyCacheTest, EntriesUnusedForAMonthArePrunedAndClearRemovesEverything) {
  {
    FileKeyCache cache(p, kHome);
    cache.load();
    cache.remember(settled(1), computed(1), sets, now());
    cache.remember(settled(2), computed(2), sets, now());
    ASSERT_FALSE(cache.save());
  }
  fake.clock.epochNs += 20 * kDay;
  {
    FileKeyCache cache(p, kHome);
    cache.load();
    // Used again 20 days later: the file is still there.
    EXPECT_TRUE(cache.find(
        {7, 1, 100, now() - 20 * kDay - 60 * kSecond, now() - 20 * kDay - 60 * kSecond}, sets));
    ASSERT_FALSE(cache.save());
  }
  fake.clock.epochNs += 15 * kDay;
  FileKeyCache later(p, kHome);
  later.load();
  later.remember(settled(3), computed(3), sets, now());
  ASSERT_FALSE(later.save());
  FileKeyCache pruned(p, kHome);
  pruned.load();
  EXPECT_EQ(pruned.stats().entries, 2u) << "inode 2 unused for 35 days is gone";

  // clear removes both the stored file and what this object holds in memory.
  ASSERT_FALSE(pruned.clear());
  EXPECT_FALSE(fake.files.exists(std::string(kHome) + "/filekeys.cache"));
  EXPECT_EQ(pruned.stats().entries, 0u);
  EXPECT_FALSE(pruned.find(settled(3), sets)) << "what was loaded is forgotten too";
}

// Day 0 stores the file. A single load then uses it on day 1 and again on day 21, saving each
// time. The pruning save on day 36 still finds it 15 days since last use, which shows that later
// uses after the first save are recorded too.
TEST_F(FileKeyCacheTest, ALoadedEntryUsedDayAfterDayInOneProcessIsSavedAsUsedEachTime) {
  // A guard loads the cache once and runs for weeks: a file it meets every day is never pruned.
  const platform::FileVersion file = settled(1);
  {
    FileKeyCache first(p, kHome);
    first.load();
    first.remember(file, computed(1), sets, now());
    ASSERT_FALSE(first.save());
  }
  fake.clock.epochNs += kDay;
  FileKeyCache guard(p, kHome);
  guard.load();
  ASSERT_TRUE(guard.find(file, sets));
  ASSERT_FALSE(guard.save());
  fake.clock.epochNs += 20 * kDay;
  guard.remember(settled(2), computed(2), sets, now());
  ASSERT_FALSE(guard.save()); // the day the guard marks its uses with moves on
  ASSERT_TRUE(guard.find(file, sets));
  ASSERT_FALSE(guard.save());
  fake.clock.epochNs += 15 * kDay;
  {
    FileKeyCache other(p, kHome);
    other.load();
    other.remember(settled(3), computed(3), sets, now());
    ASSERT_FALSE(other.save()); // drops what was unused for 30 days
  }
  FileKeyCache next(p, kHome);
  next.load();
  EXPECT_TRUE(next.find(file, sets)) << "used 15 days ago";
}

TEST_F(FileKeyCacheTest, AMereUseOfALoadedEntryKeepsWhatAnotherProcessStoredSince) {
  const platform::FileVersion file = settled(1);
  const CheckSets oldRules{setOf(1), setOf(2)}, newRules{setOf(9), setOf(2)};
  CachedFile clean = computed(1);
  clean.rulesClean = true;
  {
    FileKeyCache first(p, kHome);
    first.load();
    first.remember(file, clean, oldRules, now());
    ASSERT_FALSE(first.save());
  }
  fake.clock.epochNs += kDay;
  FileKeyCache guard(p, kHome);
  // The guard loads the old-rules entry before another process stores a mark for the new rules.
  guard.load();
  {
    FileKeyCache scan(p, kHome);
    scan.load();
    scan.remember(file, clean, newRules, now());
    ASSERT_FALSE(scan.save());
  }
  // A mere use of an entry loaded earlier must not write the guard's older copy back over the
  // newer mark on save.
  ASSERT_TRUE(guard.find(file, newRules));
  ASSERT_FALSE(guard.save());
  FileKeyCache next(p, kHome);
  next.load();
  ASSERT_TRUE(next.find(file, newRules));
  EXPECT_TRUE(next.find(file, newRules)->rulesClean) << "the newer rules' mark stays";
}

TEST_F(FileKeyCacheTest, WhatAProcessLearnsOfALoadedFileStandsForWhatWasLoaded) {
  {
    FileKeyCache cache(p, kHome);
    cache.load();
    cache.remember(settled(1), computed(1), sets, now());
    cache.remember(settled(2), computed(2), sets, now());
    ASSERT_FALSE(cache.save());
  }
  FileKeyCache cache(p, kHome);
  cache.load();
  platform::FileVersion rewritten = settled(1);
  rewritten.changedNs += kSecond;
  // A later version of a loaded file replaces the loaded one rather than sitting beside it.
  cache.remember(rewritten, computed(7), sets, now());
  EXPECT_FALSE(cache.find(settled(1), sets)) << "the loaded version is not the file's any more";
  ASSERT_TRUE(cache.find(rewritten, sets));
  EXPECT_EQ(cache.find(rewritten, sets)->md5, md5Of(7));
  // A reading of a loaded version joins what was loaded.
  CachedFile rules;
  rules.rulesClean = true;
  // A partial reading of a loaded version merges with it: the loaded digest stays and the clean
  // mark is added, still two entries.
  cache.remember(settled(2), rules, sets, now());
  auto joined = cache.find(settled(2), sets);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->md5, md5Of(2));
  EXPECT_TRUE(joined->rulesClean);
  EXPECT_EQ(cache.stats().entries, 2u);
  ASSERT_FALSE(cache.save());

  FileKeyCache next(p, kHome);
  next.load();
  EXPECT_FALSE(next.find(settled(1), sets));
  EXPECT_EQ(next.find(rewritten, sets)->md5, md5Of(7));
  EXPECT_TRUE(next.find(settled(2), sets)->rulesClean);
}

} // namespace
} // namespace quorvane::engine
