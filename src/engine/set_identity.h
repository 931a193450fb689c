// SPDX-License-Identifier: Apache-2.0
// What a set of rules, or everything a check matches against, is known by across processes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quorvane::engine {

/// A digest of what a set was made from: two sets with one identity judge alike.
using SetIdentity = std::array<std::uint8_t, 16>;

/// The identity of a set made from `text` (what the set was built from, in a form that changes
/// with it).
SetIdentity identityOf(std::string_view text);

} // namespace quorvane::engine
