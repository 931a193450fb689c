// SPDX-License-Identifier: Apache-2.0
// Archive reading: any bytes read as an archive within small limits never crash, never hand over
// more than the limits allow, and never end unchecked without a reason.
#include "engine/archive_members.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  engine::ArchiveLimits limits;
  limits.maxDepth = 3;
  limits.maxMembers = 64;
  limits.maxExpandedBytes = 4 << 20;
  limits.maxMemberBytes = 1 << 20;
  limits.maxRatio = 50;
  limits.ratioFloor = 256 << 10;
  std::uint64_t visited = 0;
  std::uint64_t expanded = 0;
  engine::ArchiveReading reading = engine::readArchiveMembers(
      {data, size}, limits, [&](const std::string&, std::span<const std::uint8_t> content) {
        FUZZ_EXPECT(content.size() <= limits.maxMemberBytes);
        ++visited;
        expanded += content.size();
        return true;
      });
  FUZZ_EXPECT(visited <= limits.maxMembers);
  FUZZ_EXPECT(expanded <= limits.maxExpandedBytes);
  if (reading.kind == engine::ArchiveReading::Kind::NotAnArchive)
    FUZZ_EXPECT(visited == 0);
  if (reading.kind == engine::ArchiveReading::Kind::NotChecked)
    FUZZ_EXPECT(!reading.why.empty());
  else
    FUZZ_EXPECT(reading.why.empty() && reading.member.empty());
  return 0;
}
