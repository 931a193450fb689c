// SPDX-License-Identifier: Apache-2.0
// MD5 and SHA-256 through OpenSSL's EVP digests.
#include "platform/linux/linux_platform.h"

#include <openssl/evp.h>

namespace quorvane::platform {
namespace {

// Owns one EVP context already initialized for its algorithm; update feeds bytes into it, and
// finish writes the digest into a Size-byte array.
template <std::size_t Size> class EvpDigest final : public DigestComputation<Size> {
public:
  using Digest = typename DigestComputation<Size>::Digest;
  explicit EvpDigest(EVP_MD_CTX* context) : context_(context) {}
  // Frees the context it owns; copying is deleted so that no two objects free the same context.
  ~EvpDigest() override { EVP_MD_CTX_free(context_); }
  EvpDigest(const EvpDigest&) = delete;
  EvpDigest& operator=(const EvpDigest&) = delete;

  std::error_code update(const void* data, std::size_t size) override {
    if (EVP_DigestUpdate(context_, data, size) != 1)
      return std::make_error_code(std::errc::io_error);
    return {};
  }
  ErrorOr<Digest> finish() override {
    Digest digest{};
    unsigned int size = 0;
    // A length other than Size, as from an algorithm that does not match the template argument, is
    // refused as io_error rather than returning a partly filled array.
    if (EVP_DigestFinal_ex(context_, digest.data(), &size) != 1 || size != digest.size())
      return std::errc::io_error;
    return digest;
  }

private:
  EVP_MD_CTX* context_;
};

template <std::size_t Size>
ErrorOr<std::unique_ptr<DigestComputation<Size>>> newEvpDigest(const EVP_MD* algorithm) {
  if (!algorithm)
    return std::errc::function_not_supported;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context)
    return std::errc::not_enough_memory;
  // A context that fails to initialize is freed here, since no EvpDigest owns it yet.
  if (EVP_DigestInit_ex(context, algorithm, nullptr) != 1) {
    EVP_MD_CTX_free(context);
    return std::errc::function_not_supported;
  }
  return std::unique_ptr<DigestComputation<Size>>(std::make_unique<EvpDigest<Size>>(context));
}

} // namespace

// The algorithms are fetched once: an implicit fetch at every init looks the algorithm up
// again, under a lock the hashing threads share.
ErrorOr<std::unique_ptr<Md5Hash>> OpenSslCrypto::newMd5() {
  // A function-local static is fetched once, even with several threads; a failed fetch stays null,
  // so every later call gets function_not_supported.
  static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return newEvpDigest<16>(md5);
}

ErrorOr<std::unique_ptr<Sha256Hash>> OpenSslCrypto::newSha256() {
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
  return newEvpDigest<32>(sha256);
}

} // namespace quorvane::platform
