// SPDX-License-Identifier: Apache-2.0
// What found a detection, and which list said so.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvane::engine {

/// The list a detection of today comes from: the MD5 digests and lengths of vir.sig and user.sig.
inline constexpr std::string_view kMd5ListName = "MD5 list";
/// The other lists a detection may come from: imported MD5 and SHA-256 entries, and the rules.
inline constexpr std::string_view kNamedMd5ListName = "named MD5 list";
inline constexpr std::string_view kSha256ListName = "SHA-256 list";
inline constexpr std::string_view kRulesListName = "rules";

/// What found a detection.
enum class MatchEngine : std::uint8_t {
  Md5,    ///< a key (MD5 and length) of the signature table or a named MD5 list
  Sha256, ///< a SHA-256 digest and length of the SHA-256 list
  Rule,   ///< a content rule
};

} // namespace quorvane::engine
