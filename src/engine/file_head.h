// SPDX-License-Identifier: Apache-2.0
// What a file's first bytes say it is: a program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvane::engine {

/// How many of a file's first bytes tell a program (a walk reads no more of a file to tell).
inline constexpr std::size_t kProgramHeadSize = 512;

/// True when `head`, the first bytes of a file of `size` bytes, begin a program: an ELF image, a
/// script naming its interpreter ("#!"), or a PE image ("MZ", and "PE\0\0" where its e_lfanew
/// field points). A PE header that lies beyond the bytes read but within the file cannot be
/// ruled out, and counts as a program.
bool isProgramImage(std::string_view head, std::uint64_t size);

} // namespace quorvane::engine
