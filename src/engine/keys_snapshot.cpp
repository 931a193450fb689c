// SPDX-License-Identifier: Apache-2.0
// The stored signature table.
#include "engine/keys_snapshot.h"

#include "engine/datafiles.h"
#include "platform/platform.h"

#include <cstring>

namespace quorvane::engine {
namespace {

// The stored form, in the machine's own byte order (little-endian on every machine we build
// for; another order would fail the magic):
//   header   kMagic, layout (u32), flags (u32), the versions of vir.sig and user.sig (device,
//            inode, size, modification and status-change times: 5 x 64 bits each, zeros when
//            absent), downloaded key count (i32), zero (u32), key count (u64), length count
//            (u64), checksum of everything after the header (u64)
//   keys     key count doubles, ascending
//   lengths  length count u64, ascending, distinct
static_assert(std::endian::native == std::endian::little);
constexpr std::string_view kMagic = "QVKEYTAB";
constexpr std::uint32_t kLayout = 1;
constexpr std::size_t kVersionBytes = 5 * 8;
constexpr std::size_t kHeaderBytes = 8 + 4 + 4 + 2 * kVersionBytes + 4 + 4 + 8 + 8 + 8;

constexpr std::uint32_t kHasDownloaded = 1, kHasUser = 2, kFiltersLengths = 4,
                        kArrivedSorted = 8, kAllFlags = 15;

template <typename T> void put(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

void putVersion(std::string& out, const std::optional<platform::FileVersion>& version) {
  platform::FileVersion v = version.value_or(platform::FileVersion{});
  put(out, v.device);
  put(out, v.inode);
  put(out, v.size);
  put(out, v.modifiedNs);
  put(out, v.changedNs);
}

/// Reads fixed-size fields in turn; the caller has checked the bytes are there.
class FieldReader {
public:
  explicit FieldReader(const char* at) : at_(at) {}
  template <typename T> T next() {
    T value;
    std::memcpy(&value, at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  platform::FileVersion version() {
    platform::FileVersion v;
    v.device = next<std::uint64_t>();
    v.inode = next<std::uint64_t>();
    v.size = next<std::uint64_t>();
    v.modifiedNs = next<std::int64_t>();
    v.changedNs = next<std::int64_t>();
    return v;
  }

private:
  const char* at_;
};

std::string snapshotPath(const std::string& folder) {
  return platform::joinPath(folder, std::string(kKeysSnapshotName));
}

} // namespace

std::string serialiseKeysSnapshot(const LoadedKeys& keys, const KeySources& sources) {
  const SignatureTable& table = keys.table;
  std::span<const double> entries = table.keys();
  std::span<const std::uint64_t> lengths = table.lengths();
  std::uint32_t flags = (sources.downloaded ? kHasDownloaded : 0) | (sources.user ? kHasUser : 0) |
                        (table.filtersLengths() ? kFiltersLengths : 0) |
                        (table.arrivedSorted() ? kArrivedSorted : 0);
  std::string out;
  out.reserve(kHeaderBytes + 8 * (entries.size() + lengths.size()));
  out.append(kMagic);
  put(out, kLayout);
  put(out, flags);
  putVersion(out, sources.downloaded);
  putVersion(out, sources.user);
  put(out, keys.downloadedCount);
  put(out, std::uint32_t{0});
  put(out, static_cast<std::uint64_t>(entries.size()));
  put(out, static_cast<std::uint64_t>(lengths.size()));
  put(out, std::uint64_t{0}); // the checksum, once the rest is written
  out.append(reinterpret_cast<const char*>(entries.data()), entries.size_bytes());
  out.append(reinterpret_cast<const char*>(lengths.data()), lengths.size_bytes());
  return keysSnapshotWithChecksumMadeRight(std::move(out));
}

std::string keysSnapshotWithChecksumMadeRight(std::string stored) {
  if (stored.size() < kHeaderBytes)
    return stored;
  std::uint64_t checksum = cacheFileChecksum(std::string_view(stored).substr(kHeaderBytes));
  std::memcpy(stored.data() + kHeaderBytes - 8, &checksum, 8);
  return stored;
}

std::optional<LoadedKeys> parseKeysSnapshot(std::string_view stored, const KeySources& sources) {
  if (stored.size() < kHeaderBytes || stored.substr(0, kMagic.size()) != kMagic)
    return std::nullopt;
  FieldReader header(stored.data() + kMagic.size());
  const auto layout = header.next<std::uint32_t>();
  const auto flags = header.next<std::uint32_t>();
  const platform::FileVersion downloaded = header.version();
  const platform::FileVersion user = header.version();
  const auto downloadedCount = header.next<std::int32_t>();
  const auto zero = header.next<std::uint32_t>();
  const auto keyCount = header.next<std::uint64_t>();
  const auto lengthCount = header.next<std::uint64_t>();
  const auto checksum = header.next<std::uint64_t>();
  const std::uint64_t bodyBytes = stored.size() - kHeaderBytes;
  if (layout != kLayout || (flags & ~kAllFlags) != 0 || zero != 0 ||
      keyCount > bodyBytes / 8 || lengthCount > bodyBytes / 8 ||
      (keyCount + lengthCount) * 8 != bodyBytes || downloadedCount < 0 ||
      static_cast<std::uint64_t>(downloadedCount) > keyCount ||
      (!(flags & kFiltersLengths) && lengthCount != 0) ||
      (!(flags & kHasDownloaded) && downloaded != platform::FileVersion{}) ||
      (!(flags & kHasUser) && user != platform::FileVersion{}))
    return std::nullopt;
  // Built from these very files, or not used.
  KeySources stated{(flags & kHasDownloaded) ? std::optional(downloaded) : std::nullopt,
                    (flags & kHasUser) ? std::optional(user) : std::nullopt};
  if (stated != sources || cacheFileChecksum(stored.substr(kHeaderBytes)) != checksum)
    return std::nullopt;
  // Room for the table's closing slot at once: a million keys are copied once, not three times.
  std::vector<double> keys;
  keys.reserve(keyCount + 1);
  keys.resize(keyCount);
  if (keyCount > 0) // an empty vector's data may be null, which memcpy may not be given
    std::memcpy(keys.data(), stored.data() + kHeaderBytes, keyCount * 8);
  std::optional<std::vector<std::uint64_t>> lengths;
  if (flags & kFiltersLengths) {
    lengths.emplace(lengthCount);
    if (lengthCount > 0)
      std::memcpy(lengths->data(), stored.data() + kHeaderBytes + keyCount * 8, lengthCount * 8);
  }
  std::optional<SignatureTable> table =
      SignatureTable::ofSortedParts(std::move(keys), std::move(lengths),
                                    (flags & kArrivedSorted) != 0);
  if (!table)
    return std::nullopt;
  return LoadedKeys{std::move(*table), downloadedCount};
}

std::optional<LoadedKeys> readKeysSnapshot(platform::FileSystem& files, const std::string& folder,
                                           const KeySources& sources) {
  if (!sources.downloaded && !sources.user)
    return std::nullopt;
  std::optional<std::string> stored = readOwnCacheFile(files, snapshotPath(folder));
  if (!stored)
    return std::nullopt;
  return parseKeysSnapshot(*stored, sources);
}

void storeKeysSnapshot(platform::FileSystem& files, const std::string& folder,
                       const LoadedKeys& keys, const KeySources& sources) {
  if (!sources.downloaded && !sources.user)
    return;
  auto temporary = files.createTemporaryFile(folder, std::string(kKeysSnapshotName));
  if (!temporary)
    return;
  // The new file's own status-change time is the file system's clock now.
  auto written = (*temporary)->readBack();
  if (!written)
    return;
  const std::int64_t now = (*written)->status().changedNs;
  for (const std::optional<platform::FileVersion>* source : {&sources.downloaded, &sources.user})
    if (*source && ((*source)->changedNs == 0 || now - (*source)->changedNs < kSnapshotSettledNs))
      return; // dropped with the temporary file
  (*temporary)->keepPrivate();
  // Not flushed: a snapshot torn by a power cut fails its checksum, and the texts are read.
  (*temporary)->skipFlush();
  if ((*temporary)->write(serialiseKeysSnapshot(keys, sources)))
    return;
  (void)(*temporary)->putInPlace(std::string(kKeysSnapshotName));
}

} // namespace quorvane::engine
