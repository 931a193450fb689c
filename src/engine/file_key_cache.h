// SPDX-License-Identifier: Apache-2.0
// The file-key cache: what was computed of each version of a file (its MD5 digest, its SHA-256
// digest, what its head says, whether the rules or its archive members found nothing), kept in
// the application folder so that a later scan, a restarted guard or another process need not
// read an unchanged file again. It holds what a file is, never whether a list names it: every
// look-up is made against the lists of the moment.
#pragma once

#include "engine/flat_key_table.h"
#include "engine/match_engine.h"
#include "engine/set_identity.h"
#include "platform/platform.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace quorvane::engine {

/// The file in the application folder.
inline constexpr std::string_view kFileKeyCacheName = "filekeys.cache";
/// Beside it: the look-ups of the last run that saved it, hits and misses ("HITS MISSES").
inline constexpr std::string_view kFileKeyCacheRunName = "filekeys.lastrun";

/// What a file's first bytes said.
struct FileHead {
  bool program = false; ///< a program by its content (the walk's head test, with its size)
  bool archive = false; ///< an archive by its magic bytes
  /// `archive` is false for certain: enough of the file was seen to rule out every mark (a
  /// walk's 512 bytes cannot rule out an ISO 9660 image's, 32 KiB in).
  bool noArchiveForCertain = false;
  bool operator==(const FileHead&) const = default;
};

/// What the first bytes of a file of `size` bytes say, however many were read.
FileHead headOf(std::string_view head, std::uint64_t size);

/// What reading an archive's members came to other than nothing found, where reading them again
/// with the same sets comes to the same: a member listed, or the archive not checked for a
/// reason its bytes and the limits give (a limit, an encrypted member, damage), never for one of
/// the moment (a time-out, a failed digest).
struct ArchiveOutcome {
  enum class Kind : std::uint8_t { MemberListed = 1, NotChecked = 2 };
  Kind kind = Kind::NotChecked;
  std::string member; ///< the member's path ("a//b"); NotChecked: "" where about the archive
  /// MemberListed: the member's MD5 digest (whether the user marked it safe is asked anew).
  platform::Md5Digest memberMd5{};
  MatchEngine engine = MatchEngine::Md5; ///< MemberListed: what found it
  std::string list;                      ///< MemberListed: which list said so
  std::string name;                      ///< MemberListed: what was found
  std::string why;                       ///< NotChecked: why, for a person
  bool operator==(const ArchiveOutcome&) const = default;
};

/// What is known of one version of a file. `rulesClean`, `membersClean` and `archiveOutcome`
/// hold for the set they were asked or told about, never for another.
struct CachedFile {
  std::optional<platform::Md5Digest> md5;
  std::optional<platform::Sha256Digest> sha256;
  std::optional<FileHead> head;
  bool rulesClean = false;   ///< no rule of the rule set matched the whole file
  bool membersClean = false; ///< an archive none of whose members anything found
  /// An archive whose members came to more than nothing found (never with membersClean); held
  /// apart, for few files have one.
  std::shared_ptr<const ArchiveOutcome> archiveOutcome;
};

/// Whether two outcomes say the same (both none, or equal).
inline bool sameOutcome(const std::shared_ptr<const ArchiveOutcome>& left,
                        const std::shared_ptr<const ArchiveOutcome>& right) {
  return left == right || (left && right && *left == *right);
}

/// The sets a verdict is made with: the rules, and everything a check matches against (the
/// keys, the lists, the rules, the limits), on which a member's verdict depends.
struct CheckSets {
  SetIdentity rules{};
  SetIdentity data{};
};

class FileKeyCache {
public:
  /// At most this many files are kept: the least recently used go first.
  static constexpr std::size_t kMaxEntries = 1'000'000;
  /// An entry not used for this many days (its file gone, or outside every scan) is dropped.
  static constexpr std::int64_t kUnusedDays = 30;
  /// A file whose status changed less than this long before it was read is not kept: a write
  /// within the same tick of the file system's clock could leave its times as they were.
  static constexpr std::int64_t kSettledNs = 2'000'000'000;
  /// The bytes one file takes in the stored cache (an archive's outcome takes more, see
  /// ArchiveOutcome).
  static constexpr std::size_t kEntryBytes = 62;
  /// The longest text of an archive's outcome that is kept (a longer one is not: the archive is
  /// read again), and the most outcomes kept: a tree of crafted archives cannot make the cache
  /// larger than 10,000 times the four texts.
  static constexpr std::size_t kMaxOutcomeText = 1024;
  static constexpr std::size_t kMaxOutcomes = 10'000;

  FileKeyCache(platform::Platform& platform, std::string appFolder);

  /// Reads the stored cache, once. A cache that is torn, truncated, made on another machine or
  /// with another layout, owned by another user or not a regular file is set aside whole: a
  /// wrong answer is worse than a reading. Called before the cache is shared between threads
  /// (or through loadInBackground(), which every other call waits for).
  void load();
  /// Starts load() on a thread of its own, so that reading the stored cache overlaps what the
  /// caller does meanwhile (the lists loading); every other call waits until it is done.
  void loadInBackground();

  /// What is known of this version of a file, for these sets; nothing when the file is not
  /// known in this version. Safe to call from several threads at once.
  std::optional<CachedFile> find(const platform::FileVersion& version, const CheckSets& sets);
  /// The version find() just knew did not hold all a check needed (a digest of a length listed
  /// since, say): the file was read after all, and the look-up counts as a miss.
  void knownButRead() {
    --hits_;
    ++misses_;
  }
  /// What the head of this version of a file said, when known (not counted in the stats: a walk
  /// asks before the check does).
  std::optional<FileHead> knownHead(const platform::FileVersion& version);
  /// Keeps what was computed of this version of a file, read at `readAtNs` (wall clock), for
  /// these sets; joined with what is known of that very version already. A version that was
  /// not settled when it was read is not kept. Safe to call from several threads at once.
  void remember(const platform::FileVersion& version, const CachedFile& computed,
                const CheckSets& sets, std::int64_t readAtNs);

  /// Writes what changed since the load into the stored cache, under the data-files lock,
  /// joined with what other processes stored meanwhile (the newer version of a file wins), the
  /// unused entries dropped; the stored file is replaced whole, readable by this user only.
  std::error_code save();
  /// Forgets every entry and removes the stored cache.
  std::error_code clear();

  struct Stats {
    std::size_t entries = 0;
    /// find() calls that knew the version, but for those told of by knownButRead()
    std::uint64_t hits = 0;
    std::uint64_t misses = 0; ///< the other find() calls: the file was read
  };
  Stats stats() const;
  /// The hits and misses of the last run that saved the cache (from the file beside it).
  std::optional<std::pair<std::uint64_t, std::uint64_t>> lastRun();

  /// The stored form of a set of entries (for tests and the fuzz target): parse(serialise(x)) is
  /// x; anything else parse() refuses whole.
  struct Entry {
    platform::FileVersion version;
    CachedFile what;
    SetIdentity rules{}; ///< the set rulesClean holds for
    SetIdentity data{};  ///< the set membersClean or archiveOutcome holds for
    std::int64_t lastUsedDay = 0;
    bool operator==(const Entry& other) const;
  };
  static std::string serialise(std::vector<Entry> entries, const std::string& machine);
  static std::optional<std::vector<Entry>> parse(std::string_view stored,
                                                 const std::string& machine);
  /// `stored` with the header's checksum made that of what follows the header, so that a fuzzer
  /// reaches the checks behind it (bytes shorter than a header are given back as they are).
  static std::string withChecksumMadeRight(std::string stored);

private:
  struct Key {
    std::uint64_t device = 0, inode = 0;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };
  /// KeyHash with its bits mixed, for the entries' tables.
  struct MixedKeyHash {
    std::uint64_t operator()(const Key& key) const noexcept;
  };
  std::string path() const;
  /// Days since the epoch, by the clock.
  std::int64_t today() const;
  /// The day uses and readings are marked with: today() at the construction and at every save
  /// (a mark a day old in a process that ran over midnight only keeps an entry a day less).
  std::atomic<std::int64_t> markDay_{0};
  /// The entries of the stored cache, or none when it is not one of ours (see load()).
  std::vector<Entry> readStored();

  platform::Platform& p_;
  std::string appFolder_;
  std::string machine_;
  std::mutex loadMutex_;
  bool loaded_ = false;
  /// One version of a file and what is known of it, packed much as the stored form packs it:
  /// the sets its marks hold for by their places in sets_. Its SHA-256 digest and an
  /// archive's outcome, which few files have, are held beside it (Beside).
  struct Held {
    Key key{};
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0, changedNs = 0;
    /// The number of its last change or use since it was last saved; 0: saved as it is.
    std::uint64_t change = 0;
    platform::Md5Digest md5{};
    std::int32_t lastUsedDay = 0;
    std::uint16_t flags = 0; ///< the stored form's flags, and kHasSha256
    /// Where a mark is set: the place of the set it holds for (the rules, the data).
    std::uint16_t rules = 0, data = 0;
    bool sameVersion(const platform::FileVersion& version) const {
      return version.device == key.device && version.inode == key.inode && version.size == size &&
             version.modifiedNs == modifiedNs && version.changedNs == changedNs;
    }
  };
  struct Beside {
    std::optional<platform::Sha256Digest> sha256;
    std::shared_ptr<const ArchiveOutcome> archiveOutcome;
  };
  /// The entries, in shards of their own lock each: a scan's readers and its walk ask at once.
  struct Shard {
    mutable std::mutex mutex;
    FlatKeyTable<Held, Key, MixedKeyHash> entries;
    std::unordered_map<Key, Beside, KeyHash> beside;
  };
  static constexpr std::size_t kShards = 16;
  static std::size_t shardIndex(const Key& key) { return KeyHash()(key) >> 60 & (kShards - 1); }
  Shard& shardOf(const Key& key) { return shards_[shardIndex(key)]; }
  std::array<Shard, kShards> shards_;

  /// The sets marks hold for, each once, in the order they were met. A place once taken never
  /// changes, so that a mark's set reads without a lock; past kMaxHeldSets, a mark for yet
  /// another set is not kept (the file is read again for it).
  static constexpr std::size_t kMaxHeldSets = 4096;
  std::unique_ptr<SetIdentity[]> sets_;
  std::atomic<std::size_t> setCount_{0};
  std::mutex setsMutex_;
  std::optional<std::uint16_t> placeOfSet(const SetIdentity& set);

  /// The stored form decoded, the identities' places those of the stored form.
  struct Decoded {
    std::vector<SetIdentity> identities;
    std::vector<Held> records;                                            ///< ascending by key
    std::vector<std::pair<std::uint32_t, platform::Sha256Digest>> sha256; ///< by record
    std::vector<std::pair<std::uint32_t, std::shared_ptr<const ArchiveOutcome>>>
        outcomes; ///< by record
  };
  /// The stored cache as the load found it: looked up without a lock, for it never changes
  /// (but for the marks of use beside it), and in the order of the keys, so that the files of a
  /// folder, whose inodes lie close together, are looked up in memory close together. What this
  /// process learns goes to the shards, whose entry of a key stands for the loaded one.
  Decoded loadedEntries_;
  /// Beside each loaded entry: the day it was last used, and the day it was last stored as
  /// used on (days since the epoch; both the stored day at the load).
  struct LoadedUse {
    std::atomic<std::int32_t> used{0}, saved{0};
  };
  std::unique_ptr<LoadedUse[]> loadedUse_;
  /// Set by clear(): the loaded entries are forgotten (they stay in memory, unread).
  std::atomic<bool> loadedDropped_{false};
  /// Entries held in the shards.
  std::atomic<std::size_t> shardEntries_{0};
  /// The loaded entries of one device: where each stretch of its inode numbers starts among
  /// them. The numbers from the lowest to the highest are cut into equal stretches (about
  /// kEntriesPerStretch entries each, where they are spread evenly); a look-up searches only its
  /// inode's stretch, in a table of a few bytes a file that stays in the processor's caches.
  struct LoadedDevice {
    std::uint64_t device = 0;
    std::uint64_t lowest = 0;          ///< the lowest inode number
    double scale = 0.0;                ///< stretches per inode number
    std::vector<std::uint32_t> starts; ///< stretch s: entries starts[s] to starts[s + 1]
    std::size_t stretchOf(std::uint64_t inode) const;
  };
  static constexpr std::size_t kEntriesPerStretch = 8;
  std::vector<LoadedDevice> loadedDevices_;
  void indexLoaded();
  /// The loaded entry of a key, if any.
  const Held* loadedEntry(const Key& key) const;
  Beside loadedBeside(const Held& record) const;
  static std::optional<Decoded> decode(std::string_view stored, const std::string& machine);
  /// The entry a held version makes, its marks' sets found in `sets`.
  static Entry entryOf(const Held& held, const SetIdentity* sets, const Beside* beside);
  /// Holds `entry` in `held` (whose key is the entry's) and what goes beside it in `shard`.
  void hold(Shard& shard, Held& held, const Entry& entry);
  const Beside* besideOf(const Shard& shard, const Held& held) const;

  /// One bit for every key held (and some that are not): a file of a first scan is told unknown
  /// without a walk through a table far larger than the processor's caches.
  static constexpr std::size_t kPresenceBits = std::size_t{1} << 21;
  std::unique_ptr<std::atomic<std::uint64_t>[]> presence_;
  static std::size_t presenceBit(const Key& key);
  bool mayHold(const Key& key) const {
    std::size_t bit = presenceBit(key);
    return (presence_[bit / 64].load(std::memory_order_relaxed) >> (bit % 64)) & 1;
  }
  void markHeld(const Key& key) {
    std::size_t bit = presenceBit(key);
    presence_[bit / 64].fetch_or(std::uint64_t{1} << (bit % 64), std::memory_order_relaxed);
  }
  std::atomic<std::uint64_t> changes_{0};
  /// changes_ as it was when the last save that succeeded began: no change since, nothing to save.
  std::atomic<std::uint64_t> savedThrough_{0};
  std::atomic<std::uint64_t> hits_{0}, misses_{0};
  /// Archive outcomes taken in since the construction (loaded or remembered); past kMaxOutcomes,
  /// no more are.
  std::atomic<std::size_t> outcomesTaken_{0};
  /// Waits for a load loadInBackground() started.
  void awaitLoad() const {
    if (!loadAwaited_.load(std::memory_order_acquire))
      awaitLoadSlowly();
  }
  void awaitLoadSlowly() const;
  mutable std::atomic<bool> loadAwaited_{true};
  mutable std::mutex awaitMutex_;
  /// The load loadInBackground() started; last, so that it ends before anything it fills goes.
  mutable std::future<void> loading_;
};

/// Whether `left` is a newer version of the same file than `right` (by status-change time).
bool newerVersion(const platform::FileVersion& left, const platform::FileVersion& right);

} // namespace quorvane::engine
