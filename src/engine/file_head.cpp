// SPDX-License-Identifier: Apache-2.0
// What a file's first bytes say it is.
#include "engine/file_head.h"

#include <string_view>

namespace quorvane::engine {
namespace {

constexpr std::string_view kElfMagic = "\x7f"
                                       "ELF";
constexpr std::string_view kScriptMagic = "#!";
constexpr std::string_view kDosMagic = "MZ";
constexpr std::string_view kPeMagic{"PE\0\0", 4};
/// Where a DOS header keeps the offset of the PE header (e_lfanew, 32 bits, little-endian).
constexpr std::size_t kPeOffsetField = 0x3c;

} // namespace

bool isProgramImage(std::string_view head, std::uint64_t size) {
  if (head.starts_with(kElfMagic) || head.starts_with(kScriptMagic))
    return true;
  if (!head.starts_with(kDosMagic) || head.size() < kPeOffsetField + 4)
    return false;
  std::uint64_t peOffset = 0;
  for (std::size_t i = 0; i < 4; ++i)
    peOffset |= std::uint64_t{static_cast<unsigned char>(head[kPeOffsetField + i])} << (8 * i);
  if (peOffset + kPeMagic.size() <= head.size())
    return head.substr(static_cast<std::size_t>(peOffset), kPeMagic.size()) == kPeMagic;
  return peOffset + kPeMagic.size() <= size; // beyond what was read: it may be there
}

} // namespace quorvane::engine
