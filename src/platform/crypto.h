// SPDX-License-Identifier: Apache-2.0
// Cryptographic facility: MD5 and SHA-256 digests.
#pragma once

#include "platform/error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorvane::platform {

/// A digest computation of `Size` bytes, fed piece by piece.
template <std::size_t Size> class DigestComputation {
public:
  using Digest = std::array<std::uint8_t, Size>;
  virtual ~DigestComputation() = default;
  [[nodiscard]] virtual std::error_code update(const void* data, std::size_t size) = 0;
  virtual ErrorOr<Digest> finish() = 0;
};

using Md5Hash = DigestComputation<16>;
using Md5Digest = Md5Hash::Digest;
using Sha256Hash = DigestComputation<32>;
using Sha256Digest = Sha256Hash::Digest;

class Crypto {
public:
  virtual ~Crypto() = default;
  /// A new MD5 computation, or an error when the provider is missing.
  virtual ErrorOr<std::unique_ptr<Md5Hash>> newMd5() = 0;
  /// A new SHA-256 computation, or an error when the provider is missing.
  virtual ErrorOr<std::unique_ptr<Sha256Hash>> newSha256() = 0;
};

} // namespace quorvane::platform
