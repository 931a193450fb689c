// SPDX-License-Identifier: Apache-2.0
// Hashing for tests: the system's own MD5 and SHA-256, or none at all when a test takes the provider away.
#pragma once

#include "platform/crypto.h"
#ifdef _WIN32
#include "platform/windows/windows_platform.h"
#else
#include "platform/linux/linux_platform.h"
#endif

#include <memory>
#include <system_error>

namespace quorvane::platform::fake {

/// Real MD5, or a missing provider when `available` is false.
class FakeCrypto final : public Crypto {
public:
  bool available = true;
  ErrorOr<std::unique_ptr<Md5Hash>> newMd5() override {
    if (!available)
      return std::errc::function_not_supported;
    return real_.newMd5();
  }
  ErrorOr<std::unique_ptr<Sha256Hash>> newSha256() override {
    if (!available)
      return std::errc::function_not_supported;
    return real_.newSha256();
  }

private:
#ifdef _WIN32
  windows::CngCrypto real_;
#else
  OpenSslCrypto real_;
#endif
};

} // namespace quorvane::platform::fake
