// SPDX-License-Identifier: Apache-2.0
// Ed25519 (RFC 8032) on libgcrypt's SHA-512 and curve arithmetic, linked in statically, with
// the key texts the Linux body writes: PEM (base64 by the system's crypt32) around the DER of
// PKCS #8 and SubjectPublicKeyInfo as RFC 8410 gives them. Keys and signatures are the bytes
// OpenSSL makes, so a key made on either system signs and checks on the other. The steps of the
// signature are taken here rather than by gcry_pk_sign and gcry_pk_verify: an atom of libgcrypt's
// S-expressions holds at most 64 KiB of message (longer ones are cut without a word), and a
// signed database is longer.
#include "platform/signing.h"

#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include <gcrypt.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane::platform {
namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kSignatureSize = 64;
using RawKey = std::array<unsigned char, kKeySize>;

/// The DER of each key kind before its 32 raw bytes: a fixed prefix for Ed25519 (OID 1.3.101.112).
constexpr std::array<unsigned char, 16> kPrivateKeyPrefix = {
    0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
constexpr std::array<unsigned char, 12> kPublicKeyPrefix = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                                            0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
constexpr std::string_view kPrivateKeyLabel = "PRIVATE KEY";
constexpr std::string_view kPublicKeyLabel = "PUBLIC KEY";

/// The group order L of Ed25519, little-endian: a signature's S must be below it.
constexpr std::array<unsigned char, kKeySize> kGroupOrder = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

std::error_code failed() {
  return std::make_error_code(std::errc::invalid_argument);
}

/// libgcrypt set up once for the whole program, whichever thread asks first. Secure memory is
/// not used: the private key arrives and leaves as a PEM text in ordinary memory anyway.
bool libraryReady() {
  static const bool ready = [] {
    if (!gcry_check_version(GCRYPT_VERSION))
      return false;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return ready;
}

struct ContextRelease {
  void operator()(gcry_ctx_t context) const { gcry_ctx_release(context); }
};
struct MpiRelease {
  void operator()(gcry_mpi_t mpi) const { gcry_mpi_release(mpi); }
};
using Mpi = std::unique_ptr<gcry_mpi, MpiRelease>;
struct PointRelease {
  void operator()(gcry_mpi_point_t point) const { gcry_mpi_point_release(point); }
};
using Point = std::unique_ptr<gcry_mpi_point, PointRelease>;

/// The DER inside the PEM block labelled `label`; nothing when there is none or it is not base64.
std::optional<std::string> derOfPem(std::string_view pem, std::string_view label) {
  if (pem.size() > 64 * 1024)
    return std::nullopt;
  std::string begin = "-----BEGIN " + std::string(label) + "-----";
  std::string end = "-----END " + std::string(label) + "-----";
  std::size_t from = pem.find(begin);
  if (from == std::string_view::npos)
    return std::nullopt;
  from += begin.size();
  std::size_t to = pem.find(end, from);
  if (to == std::string_view::npos)
    return std::nullopt;
  std::string body(pem.substr(from, to - from));
  if (body.find_first_not_of(" \t\r\n") == std::string::npos)
    return std::nullopt;
  DWORD size = 0;
  if (!::CryptStringToBinaryA(body.data(), static_cast<DWORD>(body.size()), CRYPT_STRING_BASE64,
                              nullptr, &size, nullptr, nullptr))
    return std::nullopt;
  std::string der(size, '\0');
  if (!::CryptStringToBinaryA(body.data(), static_cast<DWORD>(body.size()), CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr))
    return std::nullopt;
  der.resize(size);
  return der;
}

/// The PEM block labelled `label` around `der`, as OpenSSL writes it (64 characters a line).
std::string pemOf(std::string_view der, std::string_view label) {
  DWORD size = 0;
  const auto* bytes = reinterpret_cast<const BYTE*>(der.data());
  constexpr DWORD kFlags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  if (!::CryptBinaryToStringA(bytes, static_cast<DWORD>(der.size()), kFlags, nullptr, &size))
    return {};
  std::string text(size, '\0');
  if (!::CryptBinaryToStringA(bytes, static_cast<DWORD>(der.size()), kFlags, text.data(), &size))
    return {};
  text.resize(std::strlen(text.c_str()));
  std::string pem = "-----BEGIN " + std::string(label) + "-----\n";
  for (std::size_t at = 0; at < text.size(); at += 64)
    pem += text.substr(at, 64) + "\n";
  return pem + "-----END " + std::string(label) + "-----\n";
}

/// The 32 raw bytes of an Ed25519 key in PEM; nothing unless it is one of the kind asked for.
std::optional<RawKey> rawKeyOfPem(std::string_view pem, bool privateKey) {
  std::optional<std::string> der = derOfPem(pem, privateKey ? kPrivateKeyLabel : kPublicKeyLabel);
  std::string_view prefix =
      privateKey ? std::string_view(reinterpret_cast<const char*>(kPrivateKeyPrefix.data()),
                                    kPrivateKeyPrefix.size())
                 : std::string_view(reinterpret_cast<const char*>(kPublicKeyPrefix.data()),
                                    kPublicKeyPrefix.size());
  if (!der || der->size() != prefix.size() + kKeySize || !der->starts_with(prefix))
    return std::nullopt;
  RawKey key;
  std::memcpy(key.data(), der->data() + prefix.size(), kKeySize);
  return key;
}

std::string pemOfRawKey(std::string_view raw, bool privateKey) {
  std::string der = privateKey ? std::string(kPrivateKeyPrefix.begin(), kPrivateKeyPrefix.end())
                               : std::string(kPublicKeyPrefix.begin(), kPublicKeyPrefix.end());
  return pemOf(der + std::string(raw), privateKey ? kPrivateKeyLabel : kPublicKeyLabel);
}

/// Ed25519's group: the curve's context, its base point B, its order L and its prime p.
struct Curve {
  std::unique_ptr<gcry_context, ContextRelease> context;
  Point base;
  Mpi order, prime;
};

std::optional<Curve> openCurve() {
  gcry_ctx_t context = nullptr;
  if (gcry_mpi_ec_new(&context, nullptr, "Ed25519"))
    return std::nullopt;
  Curve curve{std::unique_ptr<gcry_context, ContextRelease>(context),
              Point(gcry_mpi_ec_get_point("g", context, 1)),
              Mpi(gcry_mpi_ec_get_mpi("n", context, 1)), Mpi(gcry_mpi_ec_get_mpi("p", context, 1))};
  if (!curve.base || !curve.order || !curve.prime)
    return std::nullopt;
  return curve;
}

/// The number whose little-endian bytes these are.
Mpi numberOf(std::string_view littleEndian) {
  std::string bigEndian(littleEndian.rbegin(), littleEndian.rend());
  gcry_mpi_t number = nullptr;
  if (gcry_mpi_scan(&number, GCRYMPI_FMT_USG, bigEndian.data(), bigEndian.size(), nullptr))
    return nullptr;
  return Mpi(number);
}

/// The 32 little-endian bytes of a number below 2^256; nothing when it is larger.
std::optional<RawKey> bytesOf(gcry_mpi_t number) {
  RawKey bigEndian{};
  std::size_t size = 0;
  if (gcry_mpi_print(GCRYMPI_FMT_USG, nullptr, 0, &size, number) || size > kKeySize ||
      gcry_mpi_print(GCRYMPI_FMT_USG, bigEndian.data() + (kKeySize - size), size, nullptr, number))
    return std::nullopt;
  RawKey littleEndian;
  std::reverse_copy(bigEndian.begin(), bigEndian.end(), littleEndian.begin());
  return littleEndian;
}

/// SHA-512 of the pieces one after the other, read as a little-endian number modulo L. The
/// pieces may be of any size: the message is never copied.
Mpi hashModOrder(const Curve& curve, std::initializer_list<std::string_view> pieces) {
  std::vector<gcry_buffer_t> buffers;
  for (std::string_view piece : pieces)
    buffers.push_back({piece.size(), 0, piece.size(), const_cast<char*>(piece.data())});
  std::string digest(64, '\0');
  if (gcry_md_hash_buffers(GCRY_MD_SHA512, 0, digest.data(), buffers.data(),
                           static_cast<int>(buffers.size())))
    return nullptr;
  Mpi number = numberOf(digest);
  if (number)
    gcry_mpi_mod(number.get(), number.get(), curve.order.get());
  return number;
}

/// A point's 32-byte encoding: y little-endian, the parity of x in the top bit.
std::optional<RawKey> encodingOf(const Curve& curve, gcry_mpi_point_t point) {
  Mpi x(gcry_mpi_new(0)), y(gcry_mpi_new(0));
  if (gcry_mpi_ec_get_affine(x.get(), y.get(), point, curve.context.get()))
    return std::nullopt;
  std::optional<RawKey> encoding = bytesOf(y.get());
  if (encoding && gcry_mpi_test_bit(x.get(), 0))
    (*encoding)[kKeySize - 1] |= 0x80;
  return encoding;
}

/// [scalar]point.
Point multiple(const Curve& curve, gcry_mpi_t scalar, gcry_mpi_point_t point) {
  Point product(gcry_mpi_point_new(0));
  gcry_mpi_ec_mul(product.get(), scalar, point, curve.context.get());
  return product;
}

/// The scalar a and the prefix a secret key (its 32-byte seed) stands for, as RFC 8032 makes them.
struct SecretScalar {
  Mpi scalar;
  std::string prefix;
};
std::optional<SecretScalar> secretScalarOf(std::string_view seed) {
  std::string digest(64, '\0');
  gcry_md_hash_buffer(GCRY_MD_SHA512, digest.data(), seed.data(), seed.size());
  digest[0] = static_cast<char>(digest[0] & 0xf8);
  digest[31] = static_cast<char>((digest[31] & 0x7f) | 0x40);
  SecretScalar secret{numberOf(std::string_view(digest).substr(0, 32)), digest.substr(32)};
  std::fill(digest.begin(), digest.end(), '\0');
  if (!secret.scalar)
    return std::nullopt;
  return secret;
}

/// The public key A = [a]B of a secret's scalar, encoded.
std::optional<RawKey> publicKeyOf(const Curve& curve, const SecretScalar& secret) {
  return encodingOf(curve, multiple(curve, secret.scalar.get(), curve.base.get()).get());
}

/// The point a public key encodes, when it is one a publisher's key can be: on the curve, y
/// below p, not of small order. libgcrypt 1.10's curve arithmetic ends the program on a point
/// with a coordinate that fits in three 64-bit limbs (the neutral point, (0, -1), the points of
/// order 4, a crafted small x or y), so such a point is refused before any arithmetic; no key
/// made from a random secret has one.
Point publicPointOf(const Curve& curve, const RawKey& raw) {
  Mpi encoded(gcry_mpi_set_opaque_copy(nullptr, raw.data(), kKeySize * 8));
  Point point(gcry_mpi_point_new(0));
  if (!encoded || gcry_mpi_ec_decode_point(point.get(), encoded.get(), curve.context.get()))
    return nullptr;
  Mpi x(gcry_mpi_new(0)), y(gcry_mpi_new(0)), z(gcry_mpi_new(0));
  gcry_mpi_point_get(x.get(), y.get(), z.get(), point.get());
  if (gcry_mpi_get_nbits(x.get()) <= 192 || gcry_mpi_get_nbits(y.get()) <= 192 ||
      gcry_mpi_cmp_ui(z.get(), 1) != 0 || gcry_mpi_cmp(y.get(), curve.prime.get()) >= 0 ||
      !gcry_mpi_ec_curve_point(point.get(), curve.context.get()))
    return nullptr;
  // The four points of order 8 have full-sized coordinates: [8]P is the neutral point.
  Mpi eight(gcry_mpi_set_ui(nullptr, 8));
  Point cofactorMultiple = multiple(curve, eight.get(), point.get());
  Mpi cx(gcry_mpi_new(0)), cy(gcry_mpi_new(0));
  if (gcry_mpi_ec_get_affine(cx.get(), cy.get(), cofactorMultiple.get(), curve.context.get()) ||
      gcry_mpi_cmp_ui(cx.get(), 0) == 0)
    return nullptr;
  return point;
}

/// Whether the S half of a signature (little-endian) is below the group order, as RFC 8032
/// demands and OpenSSL checks: S + L would otherwise pass as a second signature of the message.
bool canonicalScalar(std::string_view s) {
  for (std::size_t i = kKeySize; i-- > 0;) {
    auto byte = static_cast<unsigned char>(s[i]);
    if (byte != kGroupOrder[i])
      return byte < kGroupOrder[i];
  }
  return false;
}

std::string_view viewOf(const RawKey& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

ErrorOr<SigningKeyPair> generateSigningKeyPair() {
  if (!libraryReady())
    return std::errc::not_supported;
  std::optional<Curve> curve = openCurve();
  if (!curve)
    return failed();
  RawKey seed;
  if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, seed.data(), static_cast<ULONG>(seed.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    return failed();
  std::optional<SecretScalar> secret = secretScalarOf(viewOf(seed));
  std::optional<RawKey> publicKey;
  if (secret)
    publicKey = publicKeyOf(*curve, *secret);
  SigningKeyPair keys;
  if (publicKey)
    keys = {pemOfRawKey(viewOf(seed), true), pemOfRawKey(viewOf(*publicKey), false)};
  std::fill(seed.begin(), seed.end(), 0);
  if (keys.privateKey.empty() || keys.publicKey.empty())
    return failed();
  return keys;
}

ErrorOr<std::string> signMessage(std::string_view privateKey, std::string_view message) {
  if (!libraryReady())
    return std::errc::not_supported;
  std::optional<Curve> curve = openCurve();
  std::optional<RawKey> seed = rawKeyOfPem(privateKey, true);
  if (!curve || !seed)
    return failed();
  std::optional<SecretScalar> secret = secretScalarOf(viewOf(*seed));
  std::fill(seed->begin(), seed->end(), 0);
  if (!secret)
    return failed();
  // A = [a]B; r = H(prefix || M); R = [r]B; S = r + H(R || A || M) a, modulo L.
  std::optional<RawKey> publicKey = publicKeyOf(*curve, *secret);
  Mpi nonce = hashModOrder(*curve, {secret->prefix, message});
  if (!publicKey || !nonce)
    return failed();
  std::optional<RawKey> commitment =
      encodingOf(*curve, multiple(*curve, nonce.get(), curve->base.get()).get());
  if (!commitment)
    return failed();
  Mpi challenge = hashModOrder(*curve, {viewOf(*commitment), viewOf(*publicKey), message});
  if (!challenge)
    return failed();
  Mpi s(gcry_mpi_new(0));
  gcry_mpi_mulm(s.get(), challenge.get(), secret->scalar.get(), curve->order.get());
  gcry_mpi_addm(s.get(), s.get(), nonce.get(), curve->order.get());
  std::optional<RawKey> sBytes = bytesOf(s.get());
  if (!sBytes)
    return failed();
  return std::string(viewOf(*commitment)) + std::string(viewOf(*sBytes));
}

ErrorOr<bool> verifySignature(std::string_view publicKey, std::string_view message,
                              std::string_view signature) {
  if (!libraryReady())
    return std::errc::not_supported;
  std::optional<Curve> curve = openCurve();
  std::optional<RawKey> raw = rawKeyOfPem(publicKey, false);
  if (!curve || !raw)
    return failed();
  Point point = publicPointOf(*curve, *raw);
  if (!point)
    return failed();
  if (signature.size() != kSignatureSize || !canonicalScalar(signature.substr(kKeySize)))
    return false;
  // Good when [S]B - [H(R || A || M)]A encodes to R. R itself is never decoded.
  std::string_view commitment = signature.substr(0, kKeySize);
  Mpi s = numberOf(signature.substr(kKeySize));
  Mpi challenge = hashModOrder(*curve, {commitment, viewOf(*raw), message});
  if (!s || !challenge)
    return failed();
  Point sum = multiple(*curve, s.get(), curve->base.get());
  Point subtrahend = multiple(*curve, challenge.get(), point.get());
  Point difference(gcry_mpi_point_new(0));
  gcry_mpi_ec_sub(difference.get(), sum.get(), subtrahend.get(), curve->context.get());
  std::optional<RawKey> encoding = encodingOf(*curve, difference.get());
  return encoding && viewOf(*encoding) == commitment;
}

} // namespace quorvane::platform
