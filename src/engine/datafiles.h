// SPDX-License-Identifier: Apache-2.0
// The small data files beside vir.sig: the first field of the folder-scan hand-over file and
// the safe record's lines, and what checks the caches kept beside them.
#pragma once

#include "platform/files.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::engine {

/// The first field of a line read as delimited input: leading blanks skipped; a field opening
/// with a double quote runs to the next one (quotes dropped); any other field runs to the first
/// comma or the line end, trailing blanks dropped.
std::string firstDelimitedField(std::string_view line);

/// Appends one line to safe.sig: the digests, upper-cased, joined without separator (under the
/// data-file lock of the folder that holds it).
std::error_code appendSafeRecord(platform::FileSystem& files, const std::string& safeSigPath,
                                 const std::vector<std::string>& digests);

/// The bytes of a file this program keeps for itself (a cache beside the data files): nothing
/// when it is missing or unreadable, not a regular file (a link is never followed), or another
/// user's, which is not ours to trust (the next store replaces it).
std::optional<std::string> readOwnCacheFile(platform::FileSystem& files, const std::string& path);

/// A checksum of 64-bit words in four lanes, for such a cache (a torn or damaged copy fails it):
/// fast enough that checking a million keys costs a few milliseconds.
std::uint64_t cacheFileChecksum(std::string_view bytes);

} // namespace quorvane::engine
