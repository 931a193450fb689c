// SPDX-License-Identifier: Apache-2.0
// What a set is known by across processes.
#include "engine/set_identity.h"

namespace quorvane::engine {

SetIdentity identityOf(std::string_view text) {
  // Two FNV-1a passes from different starting points: an identity, not a secret.
  SetIdentity identity{};
  std::uint64_t halves[2] = {0xcbf29ce484222325ULL, 0x84222325cbf29ce4ULL};
  for (std::uint64_t& half : halves)
    for (unsigned char c : text) {
      half ^= c;
      half *= 0x100000001b3ULL;
    }
  for (std::size_t i = 0; i < 16; ++i)
    identity[i] = static_cast<std::uint8_t>(halves[i / 8] >> (8 * (i % 8)));
  return identity;
}

} // namespace quorvane::engine
