// SPDX-License-Identifier: Apache-2.0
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

/// Why a reading stopped on an encrypted member, as a person is told. The other reasons name
/// their limit: "a member is larger than N bytes", "archives nested deeper than N", "the archive
/// has more than N members", "the archive expands to more than N bytes", "the archive expands to
/// more than N times its size", "the archive is damaged: WHAT THE READER SAID".
inline constexpr std::string_view kMemberEncrypted = "a member is encrypted";

/// Whether this build reads archives at all.
bool archiveReadingBuiltIn();

/// True when `head`, a file's first bytes (at least 512 where the file has them), begins an
/// archive or compressed stream the reader knows by its magic bytes. An ISO 9660 image keeps its
/// mark 32,769 bytes in, and is known by it only from a head that long (the walk knows an image
/// by its name too).
bool looksLikeArchive(std::string_view head);

struct ArchiveLimits {
  int maxDepth = 5;                              ///< archives inside archives, at most
  std::uint64_t maxMembers = 10000;              ///< members of all depths together
  std::uint64_t maxExpandedBytes = 400ull << 20; ///< bytes expanded, all members together
  std::uint64_t maxMemberBytes = 100ull << 20;   ///< one member's bytes
  double maxRatio = 100;                         ///< bytes expanded per byte of archive...
  std::uint64_t ratioFloor = 16ull << 20;        ///< ...once this many are expanded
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
  /// NotChecked for a cause of the moment (the reader ran out of memory), not of the archive's
  /// bytes and the limits: reading it again may come to more.
  bool ofTheMoment = false;
};

/// Called for every regular member at every depth (links, folders and devices are no members),
/// with its path below the outermost archive (nested parts joined by kMemberSeparator; a single
/// compressed stream's one member is named as the reader names it, "data") and its whole
/// content. A member's name is whatever bytes the archive holds: it is reported, never used as a
/// path. Returns false to stop the reading (a detection was made).
using MemberVisitor =
    std::function<bool(const std::string& member, std::span<const std::uint8_t> content)>;

/// Visits the members of the archive `content`: every member is visited, then, when it is an
/// archive itself and the depth allows, its members. Data that is neither an archive nor a
/// compressed stream, and empty content, are NotAnArchive. The limits are checked while members
/// expand, block by block; no buffer is sized by what a header claims beyond them. Damage found
/// only at a stream's end (a gzip stream's check value) makes the reading NotChecked after its
/// members were visited. `control` pauses and cancels between blocks (a cancelled reading is
/// NotChecked with `why` empty).
ArchiveReading readArchiveMembers(std::span<const std::uint8_t> content,
                                  const ArchiveLimits& limits, const MemberVisitor& visit,
                                  RunControl* control = nullptr);

} // namespace quorvane::engine
