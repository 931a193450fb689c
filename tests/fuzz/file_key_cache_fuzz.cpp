// The file-key cache's stored form: any bytes (with the checksum made right, so that the checks
// behind it are reached) either are refused whole or read into entries that are written back
// and read again as the same entries.
#include "engine/file_key_cache.h"
#include "fuzz_support.h"

#include <cstring>

namespace {

/// Where the header keeps the checksum of everything after it, and the header's length.
constexpr std::size_t kChecksumAt = 8 + 4 + 4 + 32 + 8 + 8;
constexpr std::size_t kHeaderBytes = kChecksumAt + 8;

std::uint64_t checksumOf(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  std::string stored(quorvane::fuzz::asText(data, size));
  if (stored.size() >= kHeaderBytes) {
    std::uint64_t checksum = checksumOf(std::string_view(stored).substr(kHeaderBytes));
    for (std::size_t i = 0; i < 8; ++i)
      stored[kChecksumAt + i] = static_cast<char>((checksum >> (8 * i)) & 0xFF);
  }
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
