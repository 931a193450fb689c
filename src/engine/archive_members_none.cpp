// SPDX-License-Identifier: Apache-2.0
// Archive members in a build without the archive reader: nothing is opened as an archive.
#include "engine/archive_members.h"

namespace quorvane::engine {

bool archiveReadingBuiltIn() {
  return false;
}

bool looksLikeArchive(std::string_view) {
  return false;
}

ArchiveReading readArchiveMembers(std::span<const std::uint8_t>, const ArchiveLimits&,
                                  const MemberVisitor&, RunControl*) {
  return {};
}

} // namespace quorvane::engine
