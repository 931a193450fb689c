// Archive members: the files inside an archive (zip, tar, 7z, cpio, cab, ar and .deb, ISO 9660
// and every other format the archive library reads) and single compressed streams (gzip,
// bzip2, xz, zstd), nested up to a depth, read from memory within limits that keep a crafted
// archive from taking unbounded time or memory.
#pragma once

#include "engine/run_control.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace quorvane::engine {

/// Joins an archive's path and its members' paths in what is reported: "ARCHIVE//MEMBER".
inline constexpr std::string_view kMemberSeparator = "//";

/// Whether this build reads archives at all.
bool archiveReadingBuiltIn();

/// True when `head`, a file's first bytes (at least 512 where the file has them), begins an
/// archive or compressed stream the reader knows by its magic bytes.
bool looksLikeArchive(std::string_view head);

struct ArchiveLimits {
  int maxDepth = 5;                                    ///< archives inside archives, at most
  std::uint64_t maxMembers = 10000;                    ///< members of all depths together
  std::uint64_t maxExpandedBytes = 400ull << 20;       ///< bytes expanded, all members together
  std::uint64_t maxMemberBytes = 100ull << 20;         ///< one member's bytes
  double maxRatio = 100;                               ///< bytes expanded per byte of archive...
  std::uint64_t ratioFloor = 16ull << 20;              ///< ...once this many are expanded
};

/// What reading an archive came to.
struct ArchiveReading {
  enum class Kind {
    NotAnArchive, ///< the content is no archive or stream the reader knows
    Read,         ///< every member was visited (or the visitor stopped the reading)
    NotChecked,   ///< a limit was reached, a member is encrypted, the archive is damaged
  };
  Kind kind = Kind::NotAnArchive;
  std::string why;    ///< NotChecked: why, for a person ("a member is encrypted", ...)
  std::string member; ///< NotChecked: the member it is about, when there is one ("a//b")
};

/// Called for every regular member at every depth, with its path below the outermost archive
/// (nested parts joined by kMemberSeparator) and its whole content. Returns false to stop the
/// reading (a detection was made).
using MemberVisitor =
    std::function<bool(const std::string& member, std::span<const std::uint8_t> content)>;

/// Visits the members of the archive `content`: every member is visited, then, when it is an
/// archive itself and the depth allows, its members. `control` pauses and cancels between
/// blocks (a cancelled reading is NotChecked with `why` empty).
ArchiveReading readArchiveMembers(std::span<const std::uint8_t> content,
                                  const ArchiveLimits& limits, const MemberVisitor& visit,
                                  RunControl* control = nullptr);

} // namespace quorvane::engine
