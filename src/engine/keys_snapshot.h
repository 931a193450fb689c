// SPDX-License-Identifier: Apache-2.0
// The signature table as built, kept beside vir.sig: a later process loads it in a few
// milliseconds instead of converting a million key texts again. It holds for the versions of
// vir.sig and user.sig it was built from and for nothing else; a snapshot that is torn, of other
// versions, of another layout, not a regular file or another user's is not used, and the texts
// are read as without it.
#pragma once

#include "engine/sigtable.h"
#include "platform/files.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::engine {

/// The snapshot's file, in the folder of vir.sig.
inline constexpr std::string_view kKeysSnapshotName = "keys.table";

/// The versions of the files a table was built from; none for a file that was absent or could
/// not be read.
struct KeySources {
  std::optional<platform::FileVersion> downloaded; ///< vir.sig
  std::optional<platform::FileVersion> user;       ///< user.sig
  bool operator==(const KeySources&) const = default;
};

/// A table and how many of its keys came from vir.sig.
struct LoadedKeys {
  SignatureTable table;
  std::int32_t downloadedCount = 0;
};

/// The stored form of a table built from `sources` (for tests and the fuzz target):
/// parseKeysSnapshot(serialiseKeysSnapshot(k, s), s) gives k back.
std::string serialiseKeysSnapshot(const LoadedKeys& keys, const KeySources& sources);
/// The table of a stored snapshot built from exactly `sources`; nothing for any other bytes.
std::optional<LoadedKeys> parseKeysSnapshot(std::string_view stored, const KeySources& sources);

/// `stored` with its checksum made that of what follows the header, so that a test or a fuzzer
/// reaches the checks behind it (bytes shorter than a header are given back as they are).
std::string keysSnapshotWithChecksumMadeRight(std::string stored);

/// The snapshot in `folder`, when it is ours and was built from `sources`.
std::optional<LoadedKeys> readKeysSnapshot(platform::FileSystem& files, const std::string& folder,
                                           const KeySources& sources);
/// Stores the snapshot of a table just built from `sources` in `folder`, replacing the one
/// there, readable by this user only. Not stored when no source was read, or when a source
/// changed less than kSettledNs before now: a write in the same tick of the file system's clock
/// could leave its times as they were, and the snapshot would outlive the keys it holds. A
/// snapshot that cannot be stored costs only the next process's time.
void storeKeysSnapshot(platform::FileSystem& files, const std::string& folder,
                       const LoadedKeys& keys, const KeySources& sources);

/// How long a source must have been left unchanged before a snapshot of it is stored.
inline constexpr std::int64_t kSnapshotSettledNs = 2'000'000'000;

} // namespace quorvane::engine
