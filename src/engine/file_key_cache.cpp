// The file-key cache and its stored form.
#include "engine/file_key_cache.h"

#include "engine/archive_members.h"
#include "engine/file_head.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>

namespace quorvane::engine {
namespace {

// The stored form, little-endian throughout:
//   header  kMagic, layout (u32), identity count (u32), machine (32 bytes, the machine's
//           identity text cut or padded with zeros), entry count (u64), SHA-256 count (u64),
//           checksum of everything after the header (u64, FNV-1a)
//   identities   16 bytes each: the sets the entries' clean marks hold for
//   entries      kEntryBytes each, ascending by (device, inode), no two alike: device, inode,
//                size (u64), modification and status-change times (i64 ns), MD5 (16 bytes),
//                flags (u16), day last used (u16, days since the epoch), rule set and data set
//                (u8 each, an index into the identities)
//   SHA-256      36 bytes each, ascending by entry: the entry's index (u32), the digest
constexpr std::string_view kMagic = "QVKCACHE";
constexpr std::uint32_t kLayout = 1;
constexpr std::size_t kMachineBytes = 32;
constexpr std::size_t kHeaderBytes = 8 + 4 + 4 + kMachineBytes + 8 + 8 + 8;
constexpr std::size_t kIdentityBytes = 16;
constexpr std::size_t kShaBytes = 4 + 32;
constexpr std::size_t kMaxIdentities = 255;

enum Flag : std::uint16_t {
  kHasMd5 = 1,
  kHeadKnown = 2,
  kProgram = 4,
  kArchive = 8,
  kRulesClean = 16,
  kMembersClean = 32,
  kNoArchiveForCertain = 64,
  kAllFlags = 127,
};

constexpr std::int64_t kNsPerDay = 86'400LL * 1'000'000'000;

std::uint64_t checksumOf(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

class Writer {
public:
  void bytes(const void* data, std::size_t size) {
    out.append(static_cast<const char*>(data), size);
  }
  template <typename T> void number(T value) {
    auto bits = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i)
      out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  }
  std::string out;
};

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
  template <typename T> bool number(T& value) {
    if (in_.size() - at_ < sizeof(T))
      return false;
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

std::string machineField(const std::string& machine) {
  std::string field = machine.substr(0, kMachineBytes);
  field.resize(kMachineBytes, '\0');
  return field;
}

bool keyBefore(const FileKeyCache::Entry& left, const FileKeyCache::Entry& right) {
  return std::pair(left.version.device, left.version.inode) <
         std::pair(right.version.device, right.version.inode);
}

/// Joins what two readings of one version computed.
void join(FileKeyCache::Entry& into, const FileKeyCache::Entry& other) {
  if (!into.what.md5)
    into.what.md5 = other.what.md5;
  if (!into.what.sha256)
    into.what.sha256 = other.what.sha256;
  if (!into.what.head || (other.what.head && other.what.head->noArchiveForCertain &&
                          !into.what.head->noArchiveForCertain))
    into.what.head = other.what.head;
  if (!into.what.rulesClean && other.what.rulesClean) {
    into.what.rulesClean = true;
    into.rules = other.rules;
  }
  if (!into.what.membersClean && other.what.membersClean) {
    into.what.membersClean = true;
    into.data = other.data;
  }
  into.lastUsedDay = std::max(into.lastUsedDay, other.lastUsedDay);
}

} // namespace

FileHead headOf(std::string_view head, std::uint64_t size) {
  // The deepest mark looksLikeArchive looks for: an ISO 9660 image's, 32,769 bytes in.
  constexpr std::size_t kDeepestMarkEnd = 32769 + 5;
  FileHead known;
  known.program = isProgramImage(head.substr(0, kProgramHeadSize), size);
  known.archive = looksLikeArchive(head);
  known.noArchiveForCertain = !known.archive && (head.size() >= size || head.size() >= kDeepestMarkEnd);
  return known;
}

bool newerVersion(const platform::FileVersion& left, const platform::FileVersion& right) {
  return left.changedNs > right.changedNs;
}

bool FileKeyCache::Entry::operator==(const Entry& other) const {
  auto same = [](const CachedFile& a, const CachedFile& b) {
    return a.md5 == b.md5 && a.sha256 == b.sha256 && a.head == b.head &&
           a.rulesClean == b.rulesClean && a.membersClean == b.membersClean;
  };
  return version == other.version && same(what, other.what) &&
         (!what.rulesClean || rules == other.rules) &&
         (!what.membersClean || data == other.data) && lastUsedDay == other.lastUsedDay;
}

std::size_t FileKeyCache::KeyHash::operator()(const Key& key) const noexcept {
  return std::hash<std::uint64_t>()(key.inode * 0x9E3779B97F4A7C15ULL ^ key.device);
}

FileKeyCache::FileKeyCache(platform::Platform& platform, std::string appFolder)
    : p_(platform), appFolder_(std::move(appFolder)) {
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

std::string FileKeyCache::serialise(const std::vector<Entry>& given, const std::string& machine) {
  std::vector<Entry> entries = given;
  std::sort(entries.begin(), entries.end(), keyBefore);
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const Entry& a, const Entry& b) {
                              return !keyBefore(a, b) && !keyBefore(b, a);
                            }),
                entries.end());
  std::vector<SetIdentity> identities;
  auto indexOf = [&](const SetIdentity& identity) -> std::optional<std::uint8_t> {
    auto found = std::find(identities.begin(), identities.end(), identity);
    if (found != identities.end())
      return static_cast<std::uint8_t>(found - identities.begin());
    if (identities.size() >= kMaxIdentities)
      return std::nullopt; // the mark is dropped: the file is read again for that set
    identities.push_back(identity);
    return static_cast<std::uint8_t>(identities.size() - 1);
  };

  Writer body;
  std::vector<std::pair<std::uint32_t, platform::Sha256Digest>> shas;
  std::string entryBytes;
  Writer records;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    std::uint16_t flags = 0;
    std::uint8_t rulesIndex = 0, dataIndex = 0;
    if (entry.what.md5)
      flags |= kHasMd5;
    if (entry.what.head) {
      flags |= kHeadKnown;
      if (entry.what.head->program)
        flags |= kProgram;
      if (entry.what.head->archive)
        flags |= kArchive;
      if (entry.what.head->noArchiveForCertain)
        flags |= kNoArchiveForCertain;
    }
    if (entry.what.rulesClean)
      if (auto index = indexOf(entry.rules)) {
        flags |= kRulesClean;
        rulesIndex = *index;
      }
    if (entry.what.membersClean)
      if (auto index = indexOf(entry.data)) {
        flags |= kMembersClean;
        dataIndex = *index;
      }
    records.number(entry.version.device);
    records.number(entry.version.inode);
    records.number(entry.version.size);
    records.number(entry.version.modifiedNs);
    records.number(entry.version.changedNs);
    platform::Md5Digest md5 = entry.what.md5.value_or(platform::Md5Digest{});
    records.bytes(md5.data(), md5.size());
    records.number(flags);
    records.number(static_cast<std::uint16_t>(std::clamp<std::int64_t>(entry.lastUsedDay, 0, 0xFFFF)));
    records.number(rulesIndex);
    records.number(dataIndex);
    if (entry.what.sha256)
      shas.emplace_back(static_cast<std::uint32_t>(i), *entry.what.sha256);
  }
  for (const SetIdentity& identity : identities)
    body.bytes(identity.data(), identity.size());
  body.out += records.out;
  for (const auto& [index, digest] : shas) {
    body.number(index);
    body.bytes(digest.data(), digest.size());
  }

  Writer header;
  header.bytes(kMagic.data(), kMagic.size());
  header.number(kLayout);
  header.number(static_cast<std::uint32_t>(identities.size()));
  std::string machineBytes = machineField(machine);
  header.bytes(machineBytes.data(), machineBytes.size());
  header.number(static_cast<std::uint64_t>(entries.size()));
  header.number(static_cast<std::uint64_t>(shas.size()));
  header.number(checksumOf(body.out));
  return header.out + body.out;
}

std::optional<std::vector<FileKeyCache::Entry>> FileKeyCache::parse(std::string_view stored,
                                                                    const std::string& machine) {
  Reader header(stored);
  char magic[8];
  std::uint32_t layout = 0, identityCount = 0;
  char machineBytes[kMachineBytes];
  std::uint64_t entryCount = 0, shaCount = 0, checksum = 0;
  if (!header.bytes(magic, sizeof magic) || std::string_view(magic, sizeof magic) != kMagic ||
      !header.number(layout) || layout != kLayout || !header.number(identityCount) ||
      !header.bytes(machineBytes, sizeof machineBytes) ||
      std::string_view(machineBytes, sizeof machineBytes) != machineField(machine) ||
      !header.number(entryCount) || !header.number(shaCount) || !header.number(checksum))
    return std::nullopt;
  // The whole length first: counts that do not add up to it (torn, cut, crafted) are refused
  // before anything is allocated for them.
  if (identityCount > kMaxIdentities || entryCount > kMaxEntries || shaCount > entryCount ||
      stored.size() != kHeaderBytes + identityCount * kIdentityBytes + entryCount * kEntryBytes +
                           shaCount * kShaBytes)
    return std::nullopt;
  std::string_view body = stored.substr(kHeaderBytes);
  if (checksumOf(body) != checksum)
    return std::nullopt;

  Reader in(body);
  std::vector<SetIdentity> identities(identityCount);
  for (SetIdentity& identity : identities)
    in.bytes(identity.data(), identity.size());
  std::vector<Entry> entries(static_cast<std::size_t>(entryCount));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Entry& entry = entries[i];
    platform::Md5Digest md5{};
    std::uint16_t flags = 0, day = 0;
    std::uint8_t rulesIndex = 0, dataIndex = 0;
    in.number(entry.version.device);
    in.number(entry.version.inode);
    in.number(entry.version.size);
    in.number(entry.version.modifiedNs);
    in.number(entry.version.changedNs);
    in.bytes(md5.data(), md5.size());
    in.number(flags);
    in.number(day);
    in.number(rulesIndex);
    in.number(dataIndex);
    if ((flags & ~kAllFlags) != 0 || ((flags & kRulesClean) && rulesIndex >= identityCount) ||
        ((flags & kMembersClean) && dataIndex >= identityCount) ||
        ((flags & (kProgram | kArchive | kNoArchiveForCertain)) && !(flags & kHeadKnown)) ||
        ((flags & kArchive) && (flags & kNoArchiveForCertain)) ||
        (i > 0 && !keyBefore(entries[i - 1], entry)))
      return std::nullopt;
    if (flags & kHasMd5)
      entry.what.md5 = md5;
    if (flags & kHeadKnown)
      entry.what.head = FileHead{(flags & kProgram) != 0, (flags & kArchive) != 0,
                                 (flags & kNoArchiveForCertain) != 0};
    if (flags & kRulesClean) {
      entry.what.rulesClean = true;
      entry.rules = identities[rulesIndex];
    }
    if (flags & kMembersClean) {
      entry.what.membersClean = true;
      entry.data = identities[dataIndex];
    }
    entry.lastUsedDay = day;
  }
  std::int64_t previous = -1;
  for (std::uint64_t i = 0; i < shaCount; ++i) {
    std::uint32_t index = 0;
    platform::Sha256Digest digest{};
    in.number(index);
    in.bytes(digest.data(), digest.size());
    if (index >= entries.size() || static_cast<std::int64_t>(index) <= previous)
      return std::nullopt;
    previous = index;
    entries[index].what.sha256 = digest;
  }
  return entries;
}

std::string FileKeyCache::withChecksumMadeRight(std::string stored) {
  if (stored.size() < kHeaderBytes)
    return stored;
  constexpr std::size_t kChecksumAt = kHeaderBytes - 8; // the header's last field
  std::uint64_t checksum = checksumOf(std::string_view(stored).substr(kHeaderBytes));
  for (std::size_t i = 0; i < 8; ++i)
    stored[kChecksumAt + i] = static_cast<char>((checksum >> (8 * i)) & 0xFF);
  return stored;
}

std::vector<FileKeyCache::Entry> FileKeyCache::readStored() {
  auto status = p_.files.status(path());
  // Another user's file, a link, a folder: not ours to trust (and the next save replaces it).
  if (!status || status->kind != platform::FileKind::Regular || status->foreignOwner)
    return {};
  auto stored = p_.files.readFile(path());
  if (!stored)
    return {};
  return parse(*stored, machine_).value_or(std::vector<Entry>{});
}

void FileKeyCache::load() {
  std::vector<Entry> stored;
  {
    std::lock_guard lock(mutex_);
    if (loaded_)
      return;
  }
  stored = readStored();
  std::lock_guard lock(mutex_);
  if (loaded_)
    return;
  loaded_ = true;
  entries_.reserve(stored.size());
  for (Entry& entry : stored)
    entries_.emplace(Key{entry.version.device, entry.version.inode}, std::move(entry));
}

std::optional<CachedFile> FileKeyCache::find(const platform::FileVersion& version,
                                             const CheckSets& sets) {
  std::int64_t day = today();
  std::lock_guard lock(mutex_);
  auto found = entries_.find(Key{version.device, version.inode});
  if (found == entries_.end() || found->second.version != version) {
    ++misses_;
    return std::nullopt;
  }
  ++hits_;
  Entry& entry = found->second;
  if (entry.lastUsedDay != day) {
    entry.lastUsedDay = day;
    changed_[found->first] = ++changes_;
  }
  CachedFile known = entry.what;
  known.rulesClean = known.rulesClean && entry.rules == sets.rules;
  known.membersClean = known.membersClean && entry.data == sets.data;
  return known;
}

std::optional<FileHead> FileKeyCache::knownHead(const platform::FileVersion& version) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(Key{version.device, version.inode});
  if (found == entries_.end() || found->second.version != version)
    return std::nullopt;
  return found->second.what.head;
}

void FileKeyCache::remember(const platform::FileVersion& version, const CachedFile& computed,
                            const CheckSets& sets, std::int64_t readAtNs) {
  // Without a status-change time, or one too recent to be sure a later write moves it, the
  // version cannot be told from the next one.
  if (version.changedNs == 0 || readAtNs - version.changedNs < kSettledNs)
    return;
  Entry fresh{version, computed, sets.rules, sets.data, today()};
  Key key{version.device, version.inode};
  std::lock_guard lock(mutex_);
  auto found = entries_.find(key);
  if (found != entries_.end()) {
    if (found->second.version == version)
      join(fresh, found->second);
    else if (newerVersion(found->second.version, version))
      return; // a later version of the file is known: this reading is older than it
  }
  entries_[key] = fresh;
  changed_[key] = ++changes_;
}

std::error_code FileKeyCache::save() {
  std::unordered_map<Key, Entry, KeyHash> changed;
  std::unordered_map<Key, std::uint64_t, KeyHash> taken; // which change of each key was saved
  std::string lastRun;
  {
    std::lock_guard lock(mutex_);
    lastRun = std::to_string(hits_) + " " + std::to_string(misses_) + "\n";
    taken = changed_;
    for (const auto& [key, _] : changed_)
      if (auto entry = entries_.find(key); entry != entries_.end())
        changed.emplace(key, entry->second);
  }
  // What this run asked of the cache, for `cache stats`.
  (void)p_.files.writeFile(platform::joinPath(appFolder_, std::string(kFileKeyCacheRunName)),
                           lastRun);
  if (taken.empty())
    return {};
  platform::DataFilesLock held(p_.files, appFolder_);
  // What is stored now (other processes may have saved since the load), with this process's
  // changes joined in: of two versions of a file the newer stays.
  std::map<std::pair<std::uint64_t, std::uint64_t>, Entry> merged;
  for (Entry& entry : readStored())
    merged.emplace(std::pair(entry.version.device, entry.version.inode), std::move(entry));
  for (auto& [key, entry] : changed) {
    auto [at, added] = merged.emplace(std::pair(key.device, key.inode), entry);
    if (added)
      continue;
    if (at->second.version == entry.version)
      join(at->second, entry);
    else if (!newerVersion(at->second.version, entry.version))
      at->second = entry;
  }
  // Entries unused for kUnusedDays go; past kMaxEntries, the least recently used.
  const std::int64_t oldest = today() - kUnusedDays;
  std::vector<Entry> kept;
  kept.reserve(merged.size());
  for (auto& [key, entry] : merged)
    if (entry.lastUsedDay >= oldest)
      kept.push_back(std::move(entry));
  if (kept.size() > kMaxEntries) {
    std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kMaxEntries),
                     kept.end(), [](const Entry& a, const Entry& b) {
                       return a.lastUsedDay > b.lastUsedDay;
                     });
    kept.resize(kMaxEntries);
  }
  std::string stored = serialise(kept, machine_);
  auto temporary = p_.files.createTemporaryFile(appFolder_, std::string(kFileKeyCacheName));
  if (!temporary)
    return temporary.error();
  (*temporary)->keepPrivate();
  if (std::error_code error = (*temporary)->write(stored))
    return error;
  if (std::error_code error = (*temporary)->putInPlace(std::string(kFileKeyCacheName)))
    return error;

  // What is stored now is what this process knows, but for the entries it changed while saving:
  // those stay as they are, and are saved next time.
  std::lock_guard lock(mutex_);
  std::unordered_map<Key, Entry, KeyHash> known;
  known.reserve(kept.size());
  for (Entry& entry : kept)
    known.emplace(Key{entry.version.device, entry.version.inode}, std::move(entry));
  for (auto change = changed_.begin(); change != changed_.end();) {
    auto saved = taken.find(change->first);
    if (saved != taken.end() && saved->second == change->second) {
      change = changed_.erase(change);
      continue;
    }
    if (auto entry = entries_.find(change->first); entry != entries_.end())
      known[change->first] = entry->second;
    ++change;
  }
  entries_ = std::move(known);
  return {};
}

std::error_code FileKeyCache::clear() {
  platform::DataFilesLock held(p_.files, appFolder_);
  {
    std::lock_guard lock(mutex_);
    entries_.clear();
    changed_.clear();
    hits_ = misses_ = 0;
  }
  (void)p_.files.removeFile(platform::joinPath(appFolder_, std::string(kFileKeyCacheRunName)));
  std::error_code error = p_.files.removeFile(path());
  if (error == std::errc::no_such_file_or_directory)
    return {};
  return error;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> FileKeyCache::lastRun() {
  auto text = p_.files.readFile(platform::joinPath(appFolder_, std::string(kFileKeyCacheRunName)));
  if (!text)
    return std::nullopt;
  std::uint64_t hits = 0, misses = 0;
  std::size_t space = text->find(' ');
  if (space == std::string::npos)
    return std::nullopt;
  auto first = std::from_chars(text->data(), text->data() + space, hits);
  auto second = std::from_chars(text->data() + space + 1, text->data() + text->size(), misses);
  if (first.ec != std::errc() || first.ptr != text->data() + space || second.ec != std::errc())
    return std::nullopt;
  return std::pair(hits, misses);
}

FileKeyCache::Stats FileKeyCache::stats() const {
  std::lock_guard lock(mutex_);
  return {entries_.size(), hits_, misses_};
}

} // namespace quorvane::engine
