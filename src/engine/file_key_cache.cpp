// SPDX-License-Identifier: Apache-2.0
// The file-key cache and its stored form.
#include "engine/file_key_cache.h"

#include "engine/archive_members.h"
#include "engine/datafiles.h"
#include "engine/file_head.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace quorvane::engine {
namespace {

// The stored form, little-endian throughout:
//   header  kMagic, layout (u32), identity count (u32), machine (32 bytes, the machine's
//           identity text cut or padded with zeros), entry count (u64), SHA-256 count (u64),
//           archive outcome count (u64), checksum of everything after the header (u64,
//           cacheFileChecksum)
//   identities   16 bytes each: the sets the entries' clean marks hold for
//   entries      kEntryBytes each, ascending by (device, inode), no two alike: device, inode,
//                size (u64), modification and status-change times (i64 ns), MD5 (16 bytes),
//                flags (u16), day last used (u16, days since the epoch), rule set and data set
//                (u8 each, an index into the identities)
//   SHA-256      36 bytes each, ascending by entry: the entry's index (u32), the digest
//   outcomes     ascending by entry, one for each entry flagged kArchiveOutcome: the entry's
//                index (u32), kind (u8), engine (u8), the member's MD5 (16 bytes), then the
//                member's path, the list, the name and why, each a length (u16) and its bytes
constexpr std::string_view kMagic = "QVKCACHE";
// decode refuses any stored layout other than this one, so a stored file of another layout reads
// as no cache at all.
constexpr std::uint32_t kLayout = 3;
constexpr std::size_t kMachineBytes = 32;
// 8 + 4 + 4 + 32 + 8 + 8 + 8 + 8 = 80 bytes; the checksum is the last 8 of them.
constexpr std::size_t kHeaderBytes = 8 + 4 + 4 + kMachineBytes + 8 + 8 + 8 + 8;
// Index 4, kind 1, engine 1, MD5 16 and four u16 text lengths 8: 30 bytes, what an outcome takes
// when all its texts are empty.
constexpr std::size_t kOutcomeFixedBytes = 4 + 1 + 1 + 16 + 4 * 2;
constexpr std::size_t kIdentityBytes = 16;
constexpr std::size_t kShaBytes = 4 + 32;
// A record's set index is one byte, so at most 255 identities (indices 0 to 254) are written.
constexpr std::size_t kMaxIdentities = 255;

// Only the low eight bits are stored with an entry; decode refuses a record with any bit beyond
// kAllFlags.
enum Flag : std::uint16_t {
  kHasMd5 = 1,
  kHeadKnown = 2,
  kProgram = 4,
  kArchive = 8,
  kRulesClean = 16,
  kMembersClean = 32,
  kNoArchiveForCertain = 64,
  kArchiveOutcome = 128,
  kAllFlags = 255,
  /// Held in memory only: a SHA-256 digest lies beside the entry (the stored form lists them).
  kHasSha256 = 256,
};

/// The flags that tell whether a file's MD5 digest is known, and what its head said.
std::uint16_t digestAndHeadFlags(const CachedFile& what) {
  // Only the MD5 and head bits are set here; the clean marks and the outcome bit are added by
  // callers, and only once they have found a place for the set they hold for.
  std::uint16_t flags = what.md5 ? kHasMd5 : 0;
  // Without a known head no head bit is set, and decode refuses program, archive or no-archive
  // bits that come without kHeadKnown.
  if (what.head) {
    flags |= kHeadKnown;
    if (what.head->program)
      flags |= kProgram;
    if (what.head->archive)
      flags |= kArchive;
    if (what.head->noArchiveForCertain)
      flags |= kNoArchiveForCertain;
  }
  return flags;
}

/// What the head flags of a held entry say.
template <typename Held> std::optional<FileHead> headKnown(const Held& held) {
  // A held entry without kHeadKnown has no head at all, not a head that is all false.
  if (!(held.flags & kHeadKnown))
    return std::nullopt;
  return FileHead{(held.flags & kProgram) != 0, (held.flags & kArchive) != 0,
                  (held.flags & kNoArchiveForCertain) != 0};
}

/// Whether an outcome fits the stored form: its texts within the bound, and only what its kind
/// says (a listed member has no reason, a reason no finding).
bool storable(const ArchiveOutcome& outcome) {
  // The bound on each text fits the u16 length it is stored with.
  for (const std::string* text : {&outcome.member, &outcome.list, &outcome.name, &outcome.why})
    if (text->size() > FileKeyCache::kMaxOutcomeText)
      return false;
  // A listed member may carry a list, a name, an engine and a member MD5, but no reason.
  if (outcome.kind == ArchiveOutcome::Kind::MemberListed)
    return outcome.why.empty();
  // Any other outcome is stored only as NotChecked with just a reason: no list, no name, the MD5
  // engine and an all-zero member MD5. Every other kind is refused.
  return outcome.kind == ArchiveOutcome::Kind::NotChecked && outcome.list.empty() &&
         outcome.name.empty() && outcome.engine == MatchEngine::Md5 &&
         outcome.memberMd5 == platform::Md5Digest{};
}

// 86,400 seconds times 10^9; e.g. 172,800 × 10^9 ns since the epoch is day 2.
constexpr std::int64_t kNsPerDay = 86'400LL * 1'000'000'000;

// Writes in the stored form's little-endian order, whatever the host's byte order.
class Writer {
public:
  void bytes(const void* data, std::size_t size) {
    out.append(static_cast<const char*>(data), size);
  }
  template <typename T> void number(T value) {
    // Widening to u64 first lets signed times be written as their two's-complement bytes; e.g.
    // number<std::uint16_t>(0x1234) appends 0x34 then 0x12.
    auto bits = static_cast<std::uint64_t>(value);
    char little[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
      little[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    out.append(little, sizeof(T));
  }
  std::string out;
};

// Each read checks what is left before it takes anything and fails without moving on when too
// little is left; at_ only moves past checked bytes, so in_.size() - at_ cannot wrap.
class Reader {
public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool bytes(void* data, std::size_t size) {
    if (in_.size() - at_ < size)
      return false;
    std::memcpy(data, in_.data() + at_, size);
    at_ += size;
    return true;
  }
  bool text(std::string& value) {
    std::uint16_t length = 0;
    // A length over kMaxOutcomeText is refused even when that many bytes are there, so decode
    // never yields a text longer than storable() lets serialise write.
    if (!number(length) || length > FileKeyCache::kMaxOutcomeText || in_.size() - at_ < length)
      return false;
    value.assign(in_.data() + at_, length);
    at_ += length;
    return true;
  }
  // Lets decode refuse a file with bytes left over after everything the header counted.
  bool atEnd() const { return at_ == in_.size(); }
  template <typename T> bool number(T& value) {
    if (in_.size() - at_ < sizeof(T))
      return false;
    // Built byte by byte, lowest first, and cut back to T; e.g. bytes 0x34, 0x12 read as a u16
    // give 0x1234.
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
      bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(in_[at_ + i])) << (8 * i);
    at_ += sizeof(T);
    value = static_cast<T>(bits);
    return true;
  }

private:
  std::string_view in_;
  std::size_t at_ = 0;
};

// Two machine identities that agree in their first 32 bytes give the same field and so accept each
// other's cache.
std::string machineField(const std::string& machine) {
  std::string field = machine.substr(0, kMachineBytes);
  field.resize(kMachineBytes, '\0');
  return field;
}

// Orders by (device, inode) alone: two versions of one file are the same key, which the merge in
// save and the unique step in serialise rely on.
bool keyBefore(const FileKeyCache::Entry& left, const FileKeyCache::Entry& right) {
  return std::pair(left.version.device, left.version.inode) <
         std::pair(right.version.device, right.version.inode);
}

/// Joins what two readings of one version computed.
void join(FileKeyCache::Entry& into, const FileKeyCache::Entry& other) {
  // What `into` already holds stays; only what it lacks is taken from `other`.
  if (!into.what.md5)
    into.what.md5 = other.what.md5;
  if (!into.what.sha256)
    into.what.sha256 = other.what.sha256;
  // The head is taken from `other` when `into` has none, or when only `other`'s can rule out an
  // archive for certain, which needs the whole file or enough of it to have been read.
  if (!into.what.head || (other.what.head && other.what.head->noArchiveForCertain &&
                          !into.what.head->noArchiveForCertain))
    into.what.head = other.what.head;
  // The rule set moves with the clean mark, so a mark never ends up beside a set it was not earned
  // for.
  if (!into.what.rulesClean && other.what.rulesClean) {
    into.what.rulesClean = true;
    into.rules = other.rules;
  }
  // What the members came to is kept for one set: this reading's, or else the other's.
  if (!into.what.membersClean && !into.what.archiveOutcome &&
      (other.what.membersClean || other.what.archiveOutcome)) {
    into.what.membersClean = other.what.membersClean;
    into.what.archiveOutcome = other.what.archiveOutcome;
    into.data = other.data;
  }
  // The later of the two days of use stays.
  into.lastUsedDay = std::max(into.lastUsedDay, other.lastUsedDay);
}

} // namespace

FileHead headOf(std::string_view head, std::uint64_t size) {
  // The deepest mark looksLikeArchive looks for: an ISO 9660 image's, 32,769 bytes in.
  constexpr std::size_t kDeepestMarkEnd = 32769 + 5;
  FileHead known;
  known.program = isProgramImage(head.substr(0, kProgramHeadSize), size);
  known.archive = looksLikeArchive(head);
  // Example: a 10,000-byte file read whole can rule out an archive; a larger file of which only
  // 4,096 bytes were read cannot, since a mark may lie beyond what was read.
  known.noArchiveForCertain =
      !known.archive && (head.size() >= size || head.size() >= kDeepestMarkEnd);
  return known;
}

// Only the status-change time decides; with equal times neither version counts as newer.
bool newerVersion(const platform::FileVersion& left, const platform::FileVersion& right) {
  return left.changedNs > right.changedNs;
}

// Set identities are compared only where a mark makes them count, so entries that differ only in a
// set no mark uses are equal; remember relies on this to skip changes that add nothing.
bool FileKeyCache::Entry::operator==(const Entry& other) const {
  auto same = [](const CachedFile& a, const CachedFile& b) {
    return a.md5 == b.md5 && a.sha256 == b.sha256 && a.head == b.head &&
           a.rulesClean == b.rulesClean && a.membersClean == b.membersClean &&
           sameOutcome(a.archiveOutcome, b.archiveOutcome);
  };
  return version == other.version && same(what, other.what) &&
         (!what.rulesClean || rules == other.rules) &&
         (!(what.membersClean || what.archiveOutcome) || data == other.data) &&
         lastUsedDay == other.lastUsedDay;
}

std::size_t FileKeyCache::KeyHash::operator()(const Key& key) const noexcept {
  // Multiplying the inode by an odd constant before xoring in the device spreads the inode's bits.
  return std::hash<std::uint64_t>()(key.inode * 0x9E3779B97F4A7C15ULL ^ key.device);
}

std::uint64_t FileKeyCache::MixedKeyHash::operator()(const Key& key) const noexcept {
  // Further shift-xor-multiply rounds make the low bits depend on all of the key, since
  // presenceBit keeps only low bits.
  std::uint64_t mixed = KeyHash()(key);
  mixed ^= mixed >> 31;
  mixed *= 0x94D049BB133111EBULL;
  mixed ^= mixed >> 29;
  return mixed;
}

std::size_t FileKeyCache::presenceBit(const Key& key) {
  // The mask keeps the low bits, which equals the remainder only when kPresenceBits is a power of
  // two.
  return static_cast<std::size_t>(MixedKeyHash()(key) & (kPresenceBits - 1));
}

FileKeyCache::FileKeyCache(platform::Platform& platform, std::string appFolder)
    : p_(platform), appFolder_(std::move(appFolder)) {
  // One bit per slot, in 64-bit atomic words, so bits can be set while other threads test them.
  presence_ = std::make_unique<std::atomic<std::uint64_t>[]>(kPresenceBits / 64);
  // A fixed array: places given out by placeOfSet never move, which lets them be read without the
  // lock.
  sets_ = std::make_unique<SetIdentity[]>(kMaxHeldSets);
  // The day stamped on entries as their day of use; save renews it.
  markDay_ = today();
  // Room for a first scan's files without growing shard by shard.
  for (Shard& shard : shards_)
    shard.entries.reserve(4096);
  // This text goes into the stored header and must match it on load; with no machine identity the
  // computer's name stands in, prefixed "host:".
  machine_ = p_.environment.machineIdentity();
  if (machine_.empty())
    machine_ = "host:" + p_.environment.computerName();
}

std::string FileKeyCache::path() const {
  return platform::joinPath(appFolder_, std::string(kFileKeyCacheName));
}

std::int64_t FileKeyCache::today() const {
  return p_.clock.epochNanoseconds() / kNsPerDay;
}

// Entries are taken by value, so sorting and de-duplicating do not touch the caller's list.
std::string FileKeyCache::serialise(std::vector<Entry> entries, const std::string& machine) {
  if (!std::is_sorted(entries.begin(), entries.end(), keyBefore))
    std::sort(entries.begin(), entries.end(), keyBefore);
  // Only one entry per key stays; decode refuses a file whose keys are not strictly ascending.
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const Entry& a, const Entry& b) {
                              return !keyBefore(a, b) && !keyBefore(b, a);
                            }),
                entries.end());
  std::vector<SetIdentity> identities;
  // Identities get indices in the order entries first use them, up to kMaxIdentities.
  auto indexOf = [&](const SetIdentity& identity) -> std::optional<std::uint8_t> {
    auto found = std::find(identities.begin(), identities.end(), identity);
    if (found != identities.end())
      return static_cast<std::uint8_t>(found - identities.begin());
    if (identities.size() >= kMaxIdentities)
      return std::nullopt; // the mark is dropped: the file is read again for that set
    identities.push_back(identity);
    return static_cast<std::uint8_t>(identities.size() - 1);
  };

  // What each record says beyond its version and digest; the identities are known once every
  // entry was looked at, and precede the records.
  struct Marks {
    std::uint16_t flags = 0;
    std::uint8_t rules = 0, data = 0;
  };
  // Marks are worked out in a first pass because the identity table, which they fill, is written
  // before the records.
  std::vector<Marks> marks(entries.size());
  std::size_t shaCount = 0, outcomeCount = 0, outcomeBytes = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    Marks& mark = marks[i];
    mark.flags = digestAndHeadFlags(entry.what);
    if (entry.what.rulesClean)
      if (auto index = indexOf(entry.rules)) {
        mark.flags |= kRulesClean;
        mark.rules = *index;
      }
    if (entry.what.membersClean)
      if (auto index = indexOf(entry.data)) {
        mark.flags |= kMembersClean;
        mark.data = *index;
      }
    const std::shared_ptr<const ArchiveOutcome>& outcome = entry.what.archiveOutcome;
    // An outcome is kept only where decode would accept it: an archive head, no members-clean
    // mark, a storable outcome, and fewer than kMaxOutcomes already taken.
    if (outcome && !entry.what.membersClean && (mark.flags & kArchive) && storable(*outcome) &&
        outcomeCount < FileKeyCache::kMaxOutcomes)
      if (auto index = indexOf(entry.data)) {
        // The outcome shares the data index with the members-clean mark; the test above keeps the
        // two from both being set.
        mark.flags |= kArchiveOutcome;
        mark.data = *index;
        ++outcomeCount;
        outcomeBytes += kOutcomeFixedBytes + outcome->member.size() + outcome->list.size() +
                        outcome->name.size() + outcome->why.size();
      }
    // SHA-256 digests are listed whatever the marks say.
    shaCount += entry.what.sha256 ? 1 : 0;
  }

  Writer out;
  // Reserves the exact size: header, identities, records, digests and the outcomes' fixed and text
  // bytes.
  out.out.reserve(kHeaderBytes + identities.size() * kIdentityBytes + entries.size() * kEntryBytes +
                  shaCount * kShaBytes + outcomeBytes);
  out.bytes(kMagic.data(), kMagic.size());
  out.number(kLayout);
  out.number(static_cast<std::uint32_t>(identities.size()));
  std::string machineBytes = machineField(machine);
  out.bytes(machineBytes.data(), machineBytes.size());
  out.number(static_cast<std::uint64_t>(entries.size()));
  out.number(static_cast<std::uint64_t>(shaCount));
  out.number(static_cast<std::uint64_t>(outcomeCount));
  // A zero placeholder, overwritten by withChecksumMadeRight once the body is known.
  out.number(std::uint64_t{0}); // the checksum, once the body is written
  for (const SetIdentity& identity : identities)
    out.bytes(identity.data(), identity.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    out.number(entry.version.device);
    out.number(entry.version.inode);
    out.number(entry.version.size);
    out.number(entry.version.modifiedNs);
    out.number(entry.version.changedNs);
    // A missing MD5 is written as zeros; only the kHasMd5 bit tells it apart from a real digest.
    platform::Md5Digest md5 = entry.what.md5.value_or(platform::Md5Digest{});
    out.bytes(md5.data(), md5.size());
    out.number(marks[i].flags);
    // The day is clamped to what a u16 holds: below 0 gives 0, above 65,535 gives 65,535.
    out.number(static_cast<std::uint16_t>(std::clamp<std::int64_t>(entry.lastUsedDay, 0, 0xFFFF)));
    out.number(marks[i].rules);
    out.number(marks[i].data);
  }
  // Digests follow entry order, so their indices ascend strictly, as decode requires.
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (const auto& digest = entries[i].what.sha256) {
      out.number(static_cast<std::uint32_t>(i));
      out.bytes(digest->data(), digest->size());
    }
  // Only flagged entries, in ascending index, so their number equals the outcome count in the
  // header.
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (marks[i].flags & kArchiveOutcome) {
      const ArchiveOutcome& outcome = *entries[i].what.archiveOutcome;
      out.number(static_cast<std::uint32_t>(i));
      out.number(static_cast<std::uint8_t>(outcome.kind));
      out.number(static_cast<std::uint8_t>(outcome.engine));
      out.bytes(outcome.memberMd5.data(), outcome.memberMd5.size());
      for (const std::string* text :
           {&outcome.member, &outcome.list, &outcome.name, &outcome.why}) {
        out.number(static_cast<std::uint16_t>(text->size()));
        out.bytes(text->data(), text->size());
      }
    }
  return withChecksumMadeRight(std::move(out.out));
}

// Yields records, identities and side lists without building entries; parse and load build on it.
std::optional<FileKeyCache::Decoded> FileKeyCache::decode(std::string_view stored,
                                                          const std::string& machine) {
  Reader header(stored);
  char magic[8];
  std::uint32_t layout = 0, identityCount = 0;
  char machineBytes[kMachineBytes];
  std::uint64_t entryCount = 0, shaCount = 0, outcomeCount = 0, checksum = 0;
  // A wrong magic, another layout, another machine's field or a header cut short all give no
  // cache; readStored then returns nothing and the next save writes a new file.
  if (!header.bytes(magic, sizeof magic) || std::string_view(magic, sizeof magic) != kMagic ||
      !header.number(layout) || layout != kLayout || !header.number(identityCount) ||
      !header.bytes(machineBytes, sizeof machineBytes) ||
      std::string_view(machineBytes, sizeof machineBytes) != machineField(machine) ||
      !header.number(entryCount) || !header.number(shaCount) || !header.number(outcomeCount) ||
      !header.number(checksum))
    return std::nullopt;
  // The whole length first: counts that do not add up to it (torn, cut, crafted) are refused
  // before anything is allocated for them.
  if (identityCount > kMaxIdentities || entryCount > kMaxEntries || shaCount > entryCount ||
      outcomeCount > entryCount || outcomeCount > kMaxOutcomes ||
      stored.size() < kHeaderBytes + identityCount * kIdentityBytes + entryCount * kEntryBytes +
                          shaCount * kShaBytes + outcomeCount * kOutcomeFixedBytes ||
      (outcomeCount == 0 && stored.size() != kHeaderBytes + identityCount * kIdentityBytes +
                                                 entryCount * kEntryBytes + shaCount * kShaBytes))
    return std::nullopt;
  // The checksum covers everything after the 80-byte header; a torn or damaged copy is refused
  // here.
  std::string_view body = stored.substr(kHeaderBytes);
  if (cacheFileChecksum(body) != checksum)
    return std::nullopt;

  Reader in(body);
  Decoded decoded;
  // The length check above covers every fixed-size read of identities, records and digests, so
  // those reads cannot run short and need no check.
  decoded.identities.resize(identityCount);
  for (SetIdentity& identity : decoded.identities)
    in.bytes(identity.data(), identity.size());
  std::vector<Held>& records = decoded.records;
  records.resize(static_cast<std::size_t>(entryCount));
  std::uint64_t flaggedOutcomes = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    Held& record = records[i];
    std::uint16_t day = 0;
    std::uint8_t rulesIndex = 0, dataIndex = 0;
    in.number(record.key.device);
    in.number(record.key.inode);
    in.number(record.size);
    in.number(record.modifiedNs);
    in.number(record.changedNs);
    in.bytes(record.md5.data(), record.md5.size());
    in.number(record.flags);
    in.number(day);
    in.number(rulesIndex);
    in.number(dataIndex);
    const std::uint16_t flags = record.flags;
    // Refused: unknown bits; a set index past the identity table; an outcome without an archive
    // head or beside a members-clean mark; head bits without kHeadKnown; archive and no-archive
    // together; keys not strictly ascending, on which loadedEntry's searches depend.
    if ((flags & ~kAllFlags) != 0 || ((flags & kRulesClean) && rulesIndex >= identityCount) ||
        ((flags & (kMembersClean | kArchiveOutcome)) && dataIndex >= identityCount) ||
        ((flags & kArchiveOutcome) && (!(flags & kArchive) || (flags & kMembersClean))) ||
        ((flags & (kProgram | kArchive | kNoArchiveForCertain)) && !(flags & kHeadKnown)) ||
        ((flags & kArchive) && (flags & kNoArchiveForCertain)) ||
        (i > 0 && std::pair(records[i - 1].key.device, records[i - 1].key.inode) >=
                      std::pair(record.key.device, record.key.inode)))
      return std::nullopt;
    // Without the flag the MD5 bytes are zeroed, so they never carry anything the flags do not
    // vouch for.
    if (!(flags & kHasMd5))
      record.md5 = {};
    record.lastUsedDay = day;
    // Indices of marks that are not set are zeroed.
    record.rules = (flags & kRulesClean) ? rulesIndex : 0;
    record.data = (flags & (kMembersClean | kArchiveOutcome)) ? dataIndex : 0;
    flaggedOutcomes += (flags & kArchiveOutcome) ? 1 : 0;
  }
  // -1, so that index 0 passes the strictly-ascending test.
  std::int64_t previous = -1;
  decoded.sha256.reserve(static_cast<std::size_t>(shaCount));
  for (std::uint64_t i = 0; i < shaCount; ++i) {
    std::uint32_t index = 0;
    platform::Sha256Digest digest{};
    in.number(index);
    in.bytes(digest.data(), digest.size());
    if (index >= records.size() || static_cast<std::int64_t>(index) <= previous)
      return std::nullopt;
    previous = index;
    // A memory-only bit that tells find and loadedBeside a digest is listed for this record.
    records[index].flags |= kHasSha256;
    decoded.sha256.emplace_back(index, digest);
  }
  // Flagged records must match the header's outcome count; with indices unique, ascending and
  // flagged below, each flagged record gets exactly one outcome.
  if (flaggedOutcomes != outcomeCount)
    return std::nullopt;
  previous = -1;
  for (std::uint64_t i = 0; i < outcomeCount; ++i) {
    std::uint32_t index = 0;
    std::uint8_t kind = 0, engine = 0;
    ArchiveOutcome outcome;
    // Outcome texts have variable lengths the length check could not cover, so each read is
    // checked here.
    if (!in.number(index) || !in.number(kind) || !in.number(engine) ||
        !in.bytes(outcome.memberMd5.data(), outcome.memberMd5.size()) || !in.text(outcome.member) ||
        !in.text(outcome.list) || !in.text(outcome.name) || !in.text(outcome.why))
      return std::nullopt;
    // An engine past MatchEngine::Rule is refused; the kind is checked by storable below, which
    // accepts only MemberListed and NotChecked.
    if (index >= records.size() || static_cast<std::int64_t>(index) <= previous ||
        !(records[index].flags & kArchiveOutcome) ||
        engine > static_cast<std::uint8_t>(MatchEngine::Rule))
      return std::nullopt;
    outcome.engine = static_cast<MatchEngine>(engine);
    outcome.kind = static_cast<ArchiveOutcome::Kind>(kind);
    if (!storable(outcome)) // only what serialise() writes
      return std::nullopt;
    previous = index;
    decoded.outcomes.emplace_back(index,
                                  std::make_shared<const ArchiveOutcome>(std::move(outcome)));
  }
  // Bytes left over are refused too.
  if (!in.atEnd())
    return std::nullopt;
  return decoded;
}

// The full entry list, as save's merge needs it.
std::optional<std::vector<FileKeyCache::Entry>> FileKeyCache::parse(std::string_view stored,
                                                                    const std::string& machine) {
  std::optional<Decoded> decoded = decode(stored, machine);
  if (!decoded)
    return std::nullopt;
  std::vector<Entry> entries;
  entries.reserve(decoded->records.size());
  for (const Held& record : decoded->records)
    entries.push_back(entryOf(record, decoded->identities.data(), nullptr));
  for (auto& [index, digest] : decoded->sha256)
    entries[index].what.sha256 = digest;
  for (auto& [index, outcome] : decoded->outcomes)
    entries[index].what.archiveOutcome = std::move(outcome);
  return entries;
}

// `beside` supplies the SHA-256 digest and outcome, which the held flags only say exist.
FileKeyCache::Entry FileKeyCache::entryOf(const Held& held, const SetIdentity* sets,
                                          const Beside* beside) {
  Entry entry;
  entry.version = {held.key.device, held.key.inode, held.size, held.modifiedNs, held.changedNs};
  if (held.flags & kHasMd5)
    entry.what.md5 = held.md5;
  entry.what.head = headKnown(held);
  if (held.flags & kRulesClean) {
    entry.what.rulesClean = true;
    entry.rules = sets[held.rules];
  }
  if (held.flags & kMembersClean) {
    entry.what.membersClean = true;
    entry.data = sets[held.data];
  }
  // An outcome's data set is carried even without members-clean, so join and save keep the outcome
  // with the set it holds for.
  if (held.flags & kArchiveOutcome)
    entry.data = sets[held.data];
  if (beside) {
    entry.what.sha256 = beside->sha256;
    entry.what.archiveOutcome = beside->archiveOutcome;
  }
  entry.lastUsedDay = held.lastUsedDay;
  return entry;
}

std::optional<std::uint16_t> FileKeyCache::placeOfSet(const SetIdentity& set) {
  // Places once taken never change: those already taken are looked through without the lock.
  auto lookThrough = [&](std::size_t from, std::size_t count) -> std::optional<std::uint16_t> {
    for (std::size_t at = from; at < count; ++at)
      if (sets_[at] == set)
        return static_cast<std::uint16_t>(at);
    return std::nullopt;
  };
  // Acquire pairs with the release store below: every place counted here was written before it was
  // counted.
  const std::size_t seen = setCount_.load(std::memory_order_acquire);
  if (auto place = lookThrough(0, seen))
    return place;
  std::lock_guard lock(setsMutex_);
  const std::size_t count = setCount_.load(std::memory_order_relaxed);
  // Looked at again under the lock, since another thread may have added the set after the first
  // look.
  if (auto place = lookThrough(seen, count))
    return place;
  // A full table returns nothing; the caller drops the mark and the file is read again for that
  // set.
  if (count >= kMaxHeldSets)
    return std::nullopt;
  sets_[count] = set;
  setCount_.store(count + 1, std::memory_order_release);
  return static_cast<std::uint16_t>(count);
}

void FileKeyCache::hold(Shard& shard, Held& held, const Entry& entry) {
  // Taken before the flags are rewritten, so a side entry that is no longer needed can be erased
  // below.
  const bool hadBeside = held.flags & (kHasSha256 | kArchiveOutcome);
  held.size = entry.version.size;
  held.modifiedNs = entry.version.modifiedNs;
  held.changedNs = entry.version.changedNs;
  held.md5 = entry.what.md5.value_or(platform::Md5Digest{});
  held.lastUsedDay = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(entry.lastUsedDay, 0, std::numeric_limits<std::int32_t>::max()));
  held.flags = digestAndHeadFlags(entry.what);
  held.rules = held.data = 0;
  if (entry.what.rulesClean)
    if (auto place = placeOfSet(entry.rules)) {
      held.flags |= kRulesClean;
      held.rules = *place;
    }
  std::shared_ptr<const ArchiveOutcome> outcome;
  // An outcome is held only when its data set finds a place, and never beside a members-clean
  // mark.
  if (entry.what.membersClean || entry.what.archiveOutcome)
    if (auto place = placeOfSet(entry.data)) {
      held.data = *place;
      if (entry.what.membersClean)
        held.flags |= kMembersClean;
      else
        outcome = entry.what.archiveOutcome;
    }
  if (outcome)
    held.flags |= kArchiveOutcome;
  if (entry.what.sha256)
    held.flags |= kHasSha256;
  // Keeps the side map in step with the kHasSha256 and kArchiveOutcome bits, which besideOf tests
  // before it looks.
  if (entry.what.sha256 || outcome)
    shard.beside[held.key] = Beside{entry.what.sha256, std::move(outcome)};
  else if (hadBeside)
    shard.beside.erase(held.key);
}

// The flag test skips the map look-up for entries that have nothing beside them.
const FileKeyCache::Beside* FileKeyCache::besideOf(const Shard& shard, const Held& held) const {
  if (!(held.flags & (kHasSha256 | kArchiveOutcome)))
    return nullptr;
  auto found = shard.beside.find(held.key);
  return found == shard.beside.end() ? nullptr : &found->second;
}

std::string FileKeyCache::withChecksumMadeRight(std::string stored) {
  if (stored.size() < kHeaderBytes)
    return stored;
  // The header's last 8 bytes: offset 72.
  constexpr std::size_t kChecksumAt = kHeaderBytes - 8; // the header's last field
  std::uint64_t checksum = cacheFileChecksum(std::string_view(stored).substr(kHeaderBytes));
  for (std::size_t i = 0; i < 8; ++i)
    stored[kChecksumAt + i] = static_cast<char>((checksum >> (8 * i)) & 0xFF);
  return stored;
}

// A missing, foreign, damaged or other machine's cache gives an empty list, so save then starts
// from this process's changes alone.
std::vector<FileKeyCache::Entry> FileKeyCache::readStored() {
  std::optional<std::string> stored = readOwnCacheFile(p_.files, path());
  if (!stored)
    return {};
  return parse(*stored, machine_).value_or(std::vector<Entry>{});
}

void FileKeyCache::load() {
  {
    std::lock_guard lock(loadMutex_);
    if (loaded_)
      return;
  }
  // The file is read and decoded outside the lock, so two callers may both read; the check after
  // the lock decides which one installs its result.
  std::optional<Decoded> stored;
  if (std::optional<std::string> bytes = readOwnCacheFile(p_.files, path()))
    stored = decode(*bytes, machine_);
  std::lock_guard lock(loadMutex_);
  // Another thread finished first: its result stands and this reading is dropped.
  if (loaded_)
    return;
  // Set even when nothing was decoded, so a missing or refused cache is not read again.
  loaded_ = true;
  if (!stored)
    return;
  loadedEntries_ = std::move(*stored);
  indexLoaded();
  // Each record gets atomic days: `used` moved forward by find, `saved` by save, both starting
  // from the stored day.
  loadedUse_ = std::make_unique<LoadedUse[]>(loadedEntries_.records.size());
  for (std::size_t i = 0; i < loadedEntries_.records.size(); ++i) {
    loadedUse_[i].used.store(loadedEntries_.records[i].lastUsedDay, std::memory_order_relaxed);
    loadedUse_[i].saved.store(loadedEntries_.records[i].lastUsedDay, std::memory_order_relaxed);
  }
  // Sets presence bits for loaded keys, so mayHold lets find look them up.
  for (const Held& record : loadedEntries_.records)
    markHeld(record.key);
  // Loaded outcomes count against kMaxOutcomes, so remember adds no more than the stored form
  // holds.
  outcomesTaken_ += loadedEntries_.outcomes.size();
}

// Places an inode in proportion to its distance above the lowest; e.g. lowest 1,000, 4 stretches
// over a range of 4,000 (scale 0.001): inode 3,000 gives 2.0, stretch 2, and 5,000 gives 4.0,
// capped at the last, 3.
std::size_t FileKeyCache::LoadedDevice::stretchOf(std::uint64_t inode) const {
  const std::size_t last = starts.size() - 2;
  if (inode <= lowest)
    return 0;
  const double at = static_cast<double>(inode - lowest) * scale;
  return at >= static_cast<double>(last) ? last : static_cast<std::size_t>(at);
}

// Records ascend by device, then inode, so each device's records form one run.
void FileKeyCache::indexLoaded() {
  loadedDevices_.clear();
  const std::vector<Held>& records = loadedEntries_.records;
  for (std::size_t first = 0; first < records.size();) {
    std::size_t end = first;
    while (end < records.size() && records[end].key.device == records[first].key.device)
      ++end;
    LoadedDevice& device = loadedDevices_.emplace_back();
    device.device = records[first].key.device;
    device.lowest = records[first].key.inode;
    const std::size_t count = end - first;
    std::size_t stretches = 1;
    // The stretch count is the smallest power of two with at least kEntriesPerStretch of them
    // covering the run.
    while (stretches * kEntriesPerStretch < count)
      stretches *= 2;
    const std::uint64_t range = records[end - 1].key.inode - device.lowest;
    // A run with a single inode has range 0 and scale 0, so every look-up lands in stretch 0.
    device.scale = range > 0 ? static_cast<double>(stretches) / static_cast<double>(range) : 0.0;
    // Every start begins at the run's end, so a stretch no entry falls in is an empty range.
    device.starts.assign(stretches + 1, static_cast<std::uint32_t>(end));
    // stretchOf never falls as the number rises: each stretch's entries follow the last one's.
    for (std::size_t at = end; at-- > first;)
      device.starts[device.stretchOf(records[at].key.inode)] = static_cast<std::uint32_t>(at);
    // A stretch no entry fell in takes the next one's start; e.g. entries only in stretches 0 and
    // 2 of 4 leave starts [first, idx2, idx2, end, end], so each [starts[s], starts[s+1]) is a
    // valid range.
    for (std::size_t stretch = stretches; stretch-- > 0;)
      device.starts[stretch] = std::min(device.starts[stretch], device.starts[stretch + 1]);
    first = end;
  }
}

const FileKeyCache::Held* FileKeyCache::loadedEntry(const Key& key) const {
  // After clear the loaded records are passed over, though their memory stays.
  if (loadedDropped_.load(std::memory_order_relaxed))
    return nullptr;
  // In the order of their numbers, as the entries are: however many there are, a look-up costs
  // a halving of them.
  auto found = std::lower_bound(
      loadedDevices_.begin(), loadedDevices_.end(), key.device,
      [](const LoadedDevice& device, std::uint64_t number) { return device.device < number; });
  if (found != loadedDevices_.end() && found->device == key.device) {
    const LoadedDevice& device = *found;
    // Only the stretch the inode maps to is searched, since indexLoaded placed every entry by that
    // same mapping.
    const std::size_t stretch = device.stretchOf(key.inode);
    const Held* first = loadedEntries_.records.data() + device.starts[stretch];
    const Held* end = loadedEntries_.records.data() + device.starts[stretch + 1];
    const Held* at =
        std::lower_bound(first, end, key.inode, [](const Held& held, std::uint64_t inode) {
          return held.key.inode < inode;
        });
    return at != end && at->key.inode == key.inode ? at : nullptr;
  }
  return nullptr;
}

FileKeyCache::Beside FileKeyCache::loadedBeside(const Held& record) const {
  Beside beside;
  // The record's index is its distance from the start of the records; both side lists ascend by
  // index, as decode checked, so each is searched by halving.
  const auto index = static_cast<std::uint32_t>(&record - loadedEntries_.records.data());
  auto byIndex = [&](const auto& list) {
    auto at = std::lower_bound(list.begin(), list.end(), index,
                               [](const auto& item, std::uint32_t i) { return item.first < i; });
    return at != list.end() && at->first == index ? &at->second : nullptr;
  };
  if (record.flags & kHasSha256)
    if (const auto* digest = byIndex(loadedEntries_.sha256))
      beside.sha256 = *digest;
  if (record.flags & kArchiveOutcome)
    if (const auto* outcome = byIndex(loadedEntries_.outcomes))
      beside.archiveOutcome = *outcome;
  return beside;
}

void FileKeyCache::loadInBackground() {
  std::lock_guard lock(awaitMutex_);
  // The load is started only once; later calls return at once.
  if (loading_.valid())
    return;
  try {
    loading_ = std::async(std::launch::async, [this] { load(); });
    // Cleared here, and set again by awaitLoadSlowly once it has waited.
    loadAwaited_.store(false, std::memory_order_release);
  } catch (const std::system_error&) {
    load(); // no thread to spare: read now
  }
}

void FileKeyCache::awaitLoadSlowly() const {
  std::lock_guard lock(awaitMutex_);
  // Waiting on a finished future returns at once, so repeated calls cost only the lock.
  if (loading_.valid())
    loading_.wait();
  loadAwaited_.store(true, std::memory_order_release);
}

namespace {

/// What a held entry says, its marks held against the sets asked with.
template <typename Held, typename Beside>
CachedFile whatIsKnown(const Held& held, const SetIdentity& rules, const SetIdentity& data,
                       const CheckSets& sets, const Beside* beside) {
  const std::uint16_t flags = held.flags;
  CachedFile known;
  if (flags & kHasMd5)
    known.md5 = held.md5;
  known.head = headKnown(held);
  // A clean mark counts only when the set it holds for is the set asked with now; the MD5, SHA-256
  // and head hold whatever the sets.
  known.rulesClean = (flags & kRulesClean) && rules == sets.rules;
  // Members-clean and the outcome share the data set, so one test serves both.
  const bool dataHolds = (flags & (kMembersClean | kArchiveOutcome)) && data == sets.data;
  known.membersClean = (flags & kMembersClean) && dataHolds;
  if (beside) {
    known.sha256 = beside->sha256;
    if ((flags & kArchiveOutcome) && dataHolds)
      known.archiveOutcome = beside->archiveOutcome;
  }
  return known;
}

} // namespace

std::optional<CachedFile> FileKeyCache::find(const platform::FileVersion& version,
                                             const CheckSets& sets) {
  awaitLoad();
  Key key{version.device, version.inode};
  // A clear bit means the key is certainly not held; a set bit may belong to another key, so the
  // look-ups below still decide.
  if (!mayHold(key)) {
    ++misses_;
    return std::nullopt;
  }
  // What this process learnt of the file stands for what was loaded.
  if (shardEntries_.load(std::memory_order_relaxed) > 0) {
    // Skipped with no lock taken while this process has learnt nothing.
    Shard& shard = shardOf(key);
    std::lock_guard lock(shard.mutex);
    if (Held* found = shard.entries.find(key)) {
      // The loaded record is not looked at: the shard's entry stands for it, and another version
      // is a miss.
      if (!found->sameVersion(version)) {
        ++misses_;
        return std::nullopt;
      }
      ++hits_;
      const std::int64_t day = markDay_;
      // The day and a change number are stamped at most once a day, so save sees the use.
      if (found->lastUsedDay != day) {
        found->lastUsedDay = static_cast<std::int32_t>(day);
        found->change = ++changes_;
      }
      return whatIsKnown(*found, sets_[found->rules], sets_[found->data], sets,
                         besideOf(shard, *found));
    }
  }
  const Held* record = loadedEntry(key);
  if (!record || !record->sameVersion(version)) {
    ++misses_;
    return std::nullopt;
  }
  ++hits_;
  // Used today: a change to save once a day, whatever the day the process started.
  std::atomic<std::int32_t>& used = loadedUse_[record - loadedEntries_.records.data()].used;
  const auto day = static_cast<std::int32_t>(markDay_.load(std::memory_order_relaxed));
  // Loaded records are read-only; only their atomic day moves, forward only, and only the thread
  // whose exchange succeeds counts the change.
  for (std::int32_t seen = used.load(std::memory_order_relaxed); seen < day;)
    if (used.compare_exchange_weak(seen, day, std::memory_order_relaxed)) {
      ++changes_;
      break;
    }
  const std::vector<SetIdentity>& identities = loadedEntries_.identities;
  static const SetIdentity kNone{};
  // The identity table is indexed only for marks that are set, so an unset mark's zeroed index
  // never touches a table that may be empty.
  const SetIdentity& rules = (record->flags & kRulesClean) ? identities[record->rules] : kNone;
  const SetIdentity& data =
      (record->flags & (kMembersClean | kArchiveOutcome)) ? identities[record->data] : kNone;
  // Only records with a side bit pay for the side-list searches.
  if (record->flags & (kHasSha256 | kArchiveOutcome)) {
    Beside beside = loadedBeside(*record);
    return whatIsKnown(*record, rules, data, sets, &beside);
  }
  return whatIsKnown(*record, rules, data, sets, static_cast<const Beside*>(nullptr));
}

// The same order of look-ups as find, but no hits, misses or days are counted.
std::optional<FileHead> FileKeyCache::knownHead(const platform::FileVersion& version) {
  awaitLoad();
  Key key{version.device, version.inode};
  if (!mayHold(key))
    return std::nullopt;
  if (shardEntries_.load(std::memory_order_relaxed) > 0) {
    Shard& shard = shardOf(key);
    std::lock_guard lock(shard.mutex);
    if (const Held* found = shard.entries.find(key))
      return found->sameVersion(version) ? headKnown(*found) : std::nullopt;
  }
  const Held* record = loadedEntry(key);
  return record && record->sameVersion(version) ? headKnown(*record) : std::nullopt;
}

void FileKeyCache::remember(const platform::FileVersion& version, const CachedFile& computed,
                            const CheckSets& sets, std::int64_t readAtNs) {
  awaitLoad();
  // Without a status-change time, or one too recent to be sure a later write moves it, the
  // version cannot be told from the next one.
  if (version.changedNs == 0 || readAtNs - version.changedNs < kSettledNs)
    return;
  // The fresh entry holds the sets asked with and the current day of use.
  Entry fresh{version, computed, sets.rules, sets.data, markDay_};
  // Outcomes are dropped under the same rules as serialise applies; the counter, which includes
  // loaded outcomes, rises only once the earlier tests pass.
  if (fresh.what.archiveOutcome &&
      (fresh.what.membersClean || !fresh.what.head || !fresh.what.head->archive ||
       !storable(*fresh.what.archiveOutcome) || outcomesTaken_++ >= kMaxOutcomes))
    fresh.what.archiveOutcome.reset(); // what the stored form could not hold is not kept
  Key key{version.device, version.inode};
  Shard& shard = shardOf(key);
  std::lock_guard lock(shard.mutex);
  std::optional<Entry> known;
  // What is known comes from the shard first, else from the loaded records.
  if (const Held* held = shard.entries.find(key)) {
    known = entryOf(*held, sets_.get(), besideOf(shard, *held));
  } else if (const Held* record = loadedEntry(key)) {
    Beside beside = loadedBeside(*record);
    known = entryOf(*record, loadedEntries_.identities.data(), &beside);
  }
  if (known) {
    // For the same version the fresh reading takes what earlier readings found and it lacks.
    if (known->version == version)
      join(fresh, *known);
    else if (newerVersion(known->version, version))
      return; // a later version of the file is known: this reading is older than it
    // Nothing new: no change is numbered, so save has nothing to write for it.
    if (fresh == *known)
      return; // nothing new: nothing to save
  }
  // A new key raises shardEntries_, which lets find and knownHead take the shard lock.
  auto [found, added] = shard.entries.findOrAdd(key);
  if (added)
    ++shardEntries_;
  Held& held = *found;
  hold(shard, held, fresh);
  // Each change gets its own number, so save can tell whether the entry changed again while it was
  // saving.
  held.change = ++changes_;
  // Sets the key's presence bit so find looks for it.
  markHeld(key);
}

std::error_code FileKeyCache::save() {
  awaitLoad();
  std::vector<Entry> changed; // ascending by key once sorted
  // Which change of each key was saved, by shard.
  std::array<std::vector<std::pair<Key, std::uint64_t>>, kShards> taken;
  // This run's hits and misses as "hits misses" and a line end, the text lastRun reads back.
  std::string lastRun = std::to_string(hits_) + " " + std::to_string(misses_) + "\n";
  const std::uint64_t changesNow = changes_;
  // When no change was numbered since the last save, the shards are not walked at all.
  for (std::size_t at = 0; at < kShards && changesNow != savedThrough_; ++at) {
    std::lock_guard lock(shards_[at].mutex);
    for (const Held& held : shards_[at].entries.items())
      if (held.change != 0) {
        changed.push_back(entryOf(held, sets_.get(), besideOf(shards_[at], held)));
        // Key and change number are kept, so only entries not changed since are marked saved
        // afterwards.
        taken[at].emplace_back(held.key, held.change);
      }
  }
  // The loaded entries used since on a later day than they were stored as used on; of a key the
  // shards hold, theirs is saved. Such a use changes nothing but the day (see the join below).
  // The entry (ascending, so by key too) and the day.
  std::vector<std::pair<std::size_t, std::int32_t>> usedLoaded;
  const std::vector<Held>& records = loadedEntries_.records;
  for (std::size_t i = 0; i < records.size() && changesNow != savedThrough_ &&
                          !loadedDropped_.load(std::memory_order_relaxed);
       ++i) {
    // Only loaded records whose day of use moved past the one last saved.
    const std::int32_t usedOn = loadedUse_[i].used.load(std::memory_order_relaxed);
    if (usedOn <= loadedUse_[i].saved.load(std::memory_order_relaxed))
      continue;
    Shard& shard = shardOf(records[i].key);
    {
      std::lock_guard lock(shard.mutex);
      // A key the shards hold was already taken above, with its own day.
      if (shard.entries.find(records[i].key))
        continue;
    }
    Beside beside = loadedBeside(records[i]);
    Entry& used =
        changed.emplace_back(entryOf(records[i], loadedEntries_.identities.data(), &beside));
    used.lastUsedDay = usedOn;
    usedLoaded.emplace_back(i, usedOn);
  }
  // What this run asked of the cache, for `cache stats`.
  (void)p_.files.writeFile(platform::joinPath(appFolder_, std::string(kFileKeyCacheRunName)),
                           lastRun);
  // Nothing changed: the run file is still written and the change count is caught up.
  if (changed.empty()) {
    savedThrough_ = changesNow;
    return {};
  }
  std::sort(changed.begin(), changed.end(), keyBefore);
  // Held from reading the stored file until the new one is put in place, so the merge is made
  // against the stored file as it is while locked.
  platform::DataFilesLock lockedForSaving(p_.files, appFolder_);
  // What is stored now (other processes may have saved since the load; ascending by key), with
  // this process's changes joined in: of two versions of a file the newer stays. Entries unused
  // for kUnusedDays go.
  std::vector<Entry> stored = readStored();
  // Entries stored or changed whose day of use is earlier than today minus kUnusedDays are dropped
  // by `keep`.
  markDay_ = today();
  const std::int64_t oldest = markDay_ - kUnusedDays;
  std::vector<Entry> kept;
  kept.reserve(stored.size() + changed.size());
  auto keep = [&](Entry&& entry) {
    if (entry.lastUsedDay >= oldest)
      kept.push_back(std::move(entry));
  };
  // A merge of two lists ascending by key: entries only on one side pass through, and a key on
  // both sides is settled below.
  auto mine = changed.begin();
  for (Entry& theirs : stored) {
    for (; mine != changed.end() && keyBefore(*mine, theirs); ++mine)
      keep(std::move(*mine));
    if (mine == changed.end() || keyBefore(theirs, *mine)) {
      keep(std::move(theirs));
      continue;
    }
    if (mine->version == theirs.version) {
      // A mere use keeps what is stored (another process may have marked it for newer sets
      // since the load) and makes it used that day.
      const auto onlyUsed = std::lower_bound(
          usedLoaded.begin(), usedLoaded.end(), theirs, [&](const auto& used, const Entry& entry) {
            const Key& key = records[used.first].key;
            return std::pair(key.device, key.inode) <
                   std::pair(entry.version.device, entry.version.inode);
          });
      // A key found in usedLoaded changed only its day: the stored entry stays, with the later
      // day.
      if (onlyUsed != usedLoaded.end() &&
          records[onlyUsed->first].key == Key{theirs.version.device, theirs.version.inode}) {
        theirs.lastUsedDay = std::max(theirs.lastUsedDay, mine->lastUsedDay);
        keep(std::move(theirs));
        ++mine;
        continue;
      }
      // The same version otherwise: this process's entry takes what the stored one has and it
      // lacks.
      join(*mine, theirs);
    }
    // Of two versions the newer by status-change time stays; with equal times this process's entry
    // stays.
    keep(std::move(newerVersion(theirs.version, mine->version) ? theirs : *mine));
    ++mine;
  }
  for (; mine != changed.end(); ++mine)
    keep(std::move(*mine));
  std::vector<Entry>().swap(changed); // all of it is in `kept` now
  std::vector<Entry>().swap(stored);
  // Past kMaxEntries, the least recently used go.
  auto lessRecentlyUsed = [](const Entry& a, const Entry& b) {
    return a.lastUsedDay > b.lastUsedDay;
  };
  if (kept.size() > kMaxEntries) {
    std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kMaxEntries),
                     kept.end(), lessRecentlyUsed);
    kept.resize(kMaxEntries);
  }
  // serialise sorts again, since nth_element left the kept entries out of key order.
  std::string bytes = serialise(std::move(kept), machine_);
  auto temporary = p_.files.createTemporaryFile(appFolder_, std::string(kFileKeyCacheName));
  if (!temporary)
    return temporary.error();
  (*temporary)->keepPrivate();
  // Not flushed: a cache torn by a power cut fails its checksum and is set aside whole.
  (*temporary)->skipFlush();
  // On a failed write or move nothing below runs, so the changes stay marked and are saved next
  // time.
  if (std::error_code error = (*temporary)->write(bytes))
    return error;
  if (std::error_code error = (*temporary)->putInPlace(std::string(kFileKeyCacheName)))
    return error;

  savedThrough_ = changesNow;
  // The saved day only moves forward, since another save may have stored a later one.
  for (const auto& [i, day] : usedLoaded)
    if (loadedUse_[i].saved.load(std::memory_order_relaxed) < day)
      loadedUse_[i].saved.store(day, std::memory_order_relaxed);
  // Saved: but for the entries changed again while saving, which are saved next time.
  std::size_t held = 0;
  for (std::size_t at = 0; at < kShards; ++at) {
    std::lock_guard lock(shards_[at].mutex);
    // A change number still equal to the one taken means no change came since: the entry counts as
    // saved.
    for (const auto& [key, change] : taken[at])
      if (Held* found = shards_[at].entries.find(key); found && found->change == change)
        found->change = 0;
    held += shards_[at].entries.size();
  }
  // A process that runs for long (a guard) learns no more than the stored cache may hold (beside
  // what it loaded).
  if (held > kMaxEntries) {
    // The trim below keeps the kMaxEntries most recently used of the shards' entries.
    std::vector<std::pair<std::int64_t, Key>> byUse;
    for (Shard& shard : shards_) {
      std::lock_guard lock(shard.mutex);
      for (const Held& kept : shard.entries.items())
        byUse.emplace_back(kept.lastUsedDay, kept.key);
    }
    // Counted again from what was gathered, since the shards may have changed since `held` was
    // summed.
    if (byUse.size() > kMaxEntries) {
      std::nth_element(byUse.begin(), byUse.begin() + static_cast<std::ptrdiff_t>(kMaxEntries),
                       byUse.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      for (auto at = byUse.begin() + static_cast<std::ptrdiff_t>(kMaxEntries); at != byUse.end();
           ++at) {
        Shard& shard = shardOf(at->second);
        std::lock_guard lock(shard.mutex);
        if (shard.entries.find(at->second)) {
          shard.entries.erase(at->second);
          shard.beside.erase(at->second);
          --shardEntries_;
        }
      }
    }
  }
  return {};
}

std::error_code FileKeyCache::clear() {
  awaitLoad();
  platform::DataFilesLock held(p_.files, appFolder_);
  for (Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    shard.entries.clear();
    shard.beside.clear();
  }
  shardEntries_ = 0;
  // The loaded records are passed over from now on rather than freed.
  loadedDropped_ = true;
  hits_ = 0;
  misses_ = 0;
  (void)p_.files.removeFile(platform::joinPath(appFolder_, std::string(kFileKeyCacheRunName)));
  std::error_code error = p_.files.removeFile(path());
  // A cache file already gone counts as cleared.
  if (error == std::errc::no_such_file_or_directory)
    return {};
  return error;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> FileKeyCache::lastRun() {
  auto text = p_.files.readFile(platform::joinPath(appFolder_, std::string(kFileKeyCacheRunName)));
  if (!text)
    return std::nullopt;
  std::uint64_t hits = 0, misses = 0;
  // The text is "hits misses"; without a space it is refused.
  std::size_t space = text->find(' ');
  if (space == std::string::npos)
    return std::nullopt;
  auto first = std::from_chars(text->data(), text->data() + space, hits);
  auto second = std::from_chars(text->data() + space + 1, text->data() + text->size(), misses);
  // The first number must run exactly up to the space; the second need only start with digits, so
  // the trailing line end is left unread.
  if (first.ec != std::errc() || first.ptr != text->data() + space || second.ec != std::errc())
    return std::nullopt;
  return std::pair(hits, misses);
}

FileKeyCache::Stats FileKeyCache::stats() const {
  awaitLoad();
  // The loaded entries, and those learnt since of other files.
  std::size_t entries = loadedDropped_ ? 0 : loadedEntries_.records.size();
  // The loaded records, plus each shard key not among them; after clear, loadedEntry finds
  // nothing, so every shard key counts.
  for (const Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    for (const Held& held : shard.entries.items())
      entries += loadedEntry(held.key) ? 0 : 1;
  }
  return {entries, hits_, misses_};
}

} // namespace quorvane::engine
