// SPDX-License-Identifier: Apache-2.0
// The file-key cache's stored form: any bytes (with the checksum made right, so that the checks
// behind it are reached) either are refused whole or read into entries that are written back
// and read again as the same entries.
#include "engine/file_key_cache.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  std::string stored = engine::FileKeyCache::withChecksumMadeRight(
      std::string(quorvane::fuzz::asText(data, size)));
  const std::string machine = "fuzzing machine";
  auto entries = engine::FileKeyCache::parse(stored, machine);
  if (!entries)
    return 0;
  FUZZ_EXPECT(entries->size() <= engine::FileKeyCache::kMaxEntries);
  std::string again = engine::FileKeyCache::serialise(*entries, machine);
  auto back = engine::FileKeyCache::parse(again, machine);
  FUZZ_EXPECT(back && *back == *entries);
  FUZZ_EXPECT(!engine::FileKeyCache::parse(again, "another machine"));
  return 0;
}
