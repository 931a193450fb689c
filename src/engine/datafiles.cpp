// SPDX-License-Identifier: Apache-2.0
// The folder-scan hand-over file, the safe record and the caches' checksum.
#include "engine/datafiles.h"

#include "app/appfolder.h"
#include "app/text.h"
#include "platform/platform.h"

#include <bit>
#include <cstring>

namespace quorvane::engine {

// Returns an owned copy of the field, so the result stays valid after the caller's line goes away.
std::string firstDelimitedField(std::string_view line) {
  // Only the first physical line counts: anything from the first CR or LF on is cut before the
  // field is looked for.
  line = line.substr(0, line.find_first_of("\r\n"));
  std::size_t start = line.find_first_not_of(" \t");
  // A line that is empty or all blanks has no field and yields an empty string.
  if (start == std::string_view::npos)
    return {};
  line.remove_prefix(start);
  // A quoted field is taken as it stands up to the next quote, so commas and blanks inside it
  // stay; with no closing quote it runs to the line end. Example: `  "a, b" ,c` gives `a, b`.
  if (line.front() == '"') {
    line.remove_prefix(1);
    return std::string(line.substr(0, line.find('"')));
  }
  // An unquoted field is the text before the first comma with trailing blanks trimmed, e.g. `abc
  // ,d` gives `abc`.
  return std::string(app::trimBlanks(line.substr(0, line.find(','))));
}

std::error_code appendSafeRecord(platform::FileSystem& files, const std::string& safeSigPath,
                                 const std::vector<std::string>& digests) {
  // An empty list writes nothing, not even an empty line.
  if (digests.empty())
    return {};
  std::string line;
  for (const std::string& digest : digests)
    line += app::toUpper(digest);
  line += "\r\n";
  std::string folder = app::folderOf(safeSigPath);
  // The lock is taken before the existing text is read, so the check of its last byte and the
  // append below happen under one hold of it; a path without a folder locks the current folder.
  platform::DataFilesLock lock(files, folder.empty() ? "." : folder);
  // A last line without its line end (written by hand) would swallow the new digests.
  if (auto text = files.readFile(safeSigPath); text && !text->empty() && text->back() != '\n')
    line = "\r\n" + line;
  return files.appendFile(safeSigPath, line);
}

std::optional<std::string> readOwnCacheFile(platform::FileSystem& files, const std::string& path) {
  auto status = files.status(path);
  // Missing, non-regular and foreign-owned files all come back as absent, the same as unreadable
  // ones.
  if (!status || status->kind != platform::FileKind::Regular || status->foreignOwner)
    return std::nullopt;
  auto stored = files.readFile(path);
  if (!stored)
    return std::nullopt;
  return std::move(*stored);
}

std::uint64_t cacheFileChecksum(std::string_view bytes) {
  constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL, kPrime2 = 0xC2B2AE3D27D4EB4FULL;
  // Four lanes each take every fourth 8-byte word of a 32-byte block.
  std::uint64_t lanes[4] = {kPrime1, kPrime2, ~kPrime1, ~kPrime2};
  std::size_t at = 0;
  auto word = [&](std::size_t from) {
    std::uint64_t value;
    std::memcpy(&value, bytes.data() + from, 8);
    return value;
  };
  // Only whole 32-byte blocks go through the lanes; e.g. 70 bytes make two blocks (64 bytes), and
  // the last 6 are folded in one by one below.
  for (; at + 32 <= bytes.size(); at += 32)
    for (std::size_t lane = 0; lane < 4; ++lane)
      lanes[lane] = std::rotl(lanes[lane] + word(at + 8 * lane) * kPrime2, 31) * kPrime1;
  // Starting from the length makes inputs of different sizes start from different sums.
  std::uint64_t sum = bytes.size();
  for (std::uint64_t lane : lanes)
    sum = std::rotl(sum ^ (std::rotl(lane * kPrime2, 31) * kPrime1), 27) * kPrime1 + kPrime2;
  for (; at < bytes.size(); ++at)
    sum = std::rotl(sum ^ (static_cast<unsigned char>(bytes[at]) * kPrime1), 11) * kPrime2;
  // The last xor-shift folds high bits into the low ones.
  return sum ^ (sum >> 29);
}

} // namespace quorvane::engine
