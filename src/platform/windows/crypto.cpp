// SPDX-License-Identifier: Apache-2.0
// MD5 and SHA-256 through the Windows cryptography API (CNG).
#include "platform/windows/windows_platform.h"

#include <windows.h>

#include <bcrypt.h>

namespace quorvane::platform::windows {
namespace {

// Owns one CNG hash object and destroys it in the destructor; copying is deleted so the handle is
// destroyed only once. Size is the digest length in bytes: 16 for MD5, 32 for SHA-256.
template <std::size_t Size> class CngDigest final : public DigestComputation<Size> {
public:
  using Digest = typename DigestComputation<Size>::Digest;
  explicit CngDigest(BCRYPT_HASH_HANDLE hash) : hash_(hash) {}
  ~CngDigest() override { ::BCryptDestroyHash(hash_); }
  CngDigest(const CngDigest&) = delete;
  CngDigest& operator=(const CngDigest&) = delete;

  std::error_code update(const void* data, std::size_t size) override {
    // BCryptHashData takes at most 4 GB a call.
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
      // The data is fed in pieces of at most 0x40000000 bytes (1 GiB), so a 3 GiB buffer takes
      // three calls. Any failing piece ends the update with io_error.
      ULONG piece = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
      // The API's input parameter is non-const, hence the cast.
      if (!BCRYPT_SUCCESS(::BCryptHashData(hash_, const_cast<PUCHAR>(bytes), piece, 0)))
        return std::make_error_code(std::errc::io_error);
      bytes += piece;
      size -= piece;
    }
    return {};
  }
  ErrorOr<Digest> finish() override {
    Digest digest{};
    // The output length passed is Size, so the caller must pair the template size with the
    // provider's digest length, as newMd5 and newSha256 do.
    if (!BCRYPT_SUCCESS(::BCryptFinishHash(hash_, digest.data(), digest.size(), 0)))
      return std::errc::io_error;
    return digest;
  }

private:
  BCRYPT_HASH_HANDLE hash_;
};

/// A provider, opened once for the process: opening it is the slow part.
BCRYPT_ALG_HANDLE openProvider(LPCWSTR algorithm) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0)))
    return nullptr;
  return handle;
}

template <std::size_t Size>
ErrorOr<std::unique_ptr<DigestComputation<Size>>> newCngDigest(BCRYPT_ALG_HANDLE provider) {
  // A provider that failed to open stays null for the whole process, so every later request gets
  // function_not_supported.
  if (!provider)
    return std::errc::function_not_supported;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // With a null object buffer and zero length, CNG allocates the hash object itself; any failure
  // is reported as not_enough_memory.
  if (!BCRYPT_SUCCESS(::BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0)))
    return std::errc::not_enough_memory;
  return std::unique_ptr<DigestComputation<Size>>(std::make_unique<CngDigest<Size>>(hash));
}

} // namespace

ErrorOr<std::unique_ptr<Md5Hash>> CngCrypto::newMd5() {
  // A function-local static: its initialisation runs once even with concurrent callers, the handle
  // is never closed, and a failed open is remembered.
  static BCRYPT_ALG_HANDLE const provider = openProvider(BCRYPT_MD5_ALGORITHM);
  return newCngDigest<16>(provider);
}

ErrorOr<std::unique_ptr<Sha256Hash>> CngCrypto::newSha256() {
  static BCRYPT_ALG_HANDLE const provider = openProvider(BCRYPT_SHA256_ALGORITHM);
  return newCngDigest<32>(provider);
}

} // namespace quorvane::platform::windows
