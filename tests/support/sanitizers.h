// SPDX-License-Identifier: Apache-2.0
// Whether the tests run under AddressSanitizer, which reserves terabytes of address space for its
// shadow memory and keeps freed memory in a quarantine: a limit on the address space cannot be set
// under it, and a process's peak memory does not say what it held.
#pragma once

namespace quorvane::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

} // namespace quorvane::testing
