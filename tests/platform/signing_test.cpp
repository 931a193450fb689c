// SPDX-License-Identifier: Apache-2.0
// Ed25519 signatures of the system's body, the same tests on Linux (OpenSSL) and on Windows
// (libgcrypt): the published test vectors, whose keys OpenSSL wrote, sign and check to the same
// bytes on both, so that keys and signatures travel between them.
#include "platform/signing.h"

#include "app/text.h"
#include "support/ed25519_vectors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace quorvane::platform {
namespace {

using testing::Ed25519Vector;
using testing::kRfc8032Test1;
using testing::kRfc8032Test2;

std::string signatureOf(const Ed25519Vector& vector) {
  return *app::base64Decode(vector.signature);
}

/// A public key PEM around these base64 DER bytes.
std::string publicKeyPem(const std::string& base64) {
  return "-----BEGIN PUBLIC KEY-----\n" + base64 + "\n-----END PUBLIC KEY-----\n";
}

/// The signature with its S half raised by the group order: the same point arithmetic, a second
/// encoding that a strict check refuses.
std::string withOrderAdded(std::string signature) {
  static const unsigned char kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                           0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                           0,    0,    0,    0,    0,    0,    0,    0,
                                           0,    0,    0,    0,    0,    0,    0,    0x10};
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    unsigned sum = static_cast<unsigned char>(signature[32 + i]) + kOrder[i] + carry;
    signature[32 + i] = static_cast<char>(sum & 0xff);
    carry = sum >> 8;
  }
  return signature;
}

std::string withLineEnds(std::string text, const std::string& lineEnd) {
  std::string out;
  for (char c : text)
    out += c == '\n' ? lineEnd : std::string(1, c);
  return out;
}

TEST(SigningTest, TheRfc8032VectorsSignAndVerifyToTheirPublishedBytes) {
  for (const Ed25519Vector* vector : {&kRfc8032Test1, &kRfc8032Test2}) {
    ErrorOr<std::string> signature = signMessage(vector->privateKey, vector->message);
    ASSERT_TRUE(signature) << signature.message();
    EXPECT_EQ(*signature, signatureOf(*vector)) << "the signature made here differs";
    ErrorOr<bool> good = verifySignature(vector->publicKey, vector->message, signatureOf(*vector));
    ASSERT_TRUE(good) << good.message();
    EXPECT_TRUE(*good);
    // A key file written on Windows, with CR LF line ends, is the same key.
    ErrorOr<bool> crlf = verifySignature(withLineEnds(vector->publicKey, "\r\n"), vector->message,
                                         signatureOf(*vector));
    ASSERT_TRUE(crlf) << crlf.message();
    EXPECT_TRUE(*crlf);
  }
}

TEST(SigningTest, OnlyTheKeysOwnSignatureOfTheVeryMessageIsGood) {
  std::string good = signatureOf(kRfc8032Test2);
  auto flipped = [&](std::size_t at) {
    std::string changed = good;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    return changed;
  };
  struct Case {
    const char* what;
    const char* publicKey;
    std::string message;
    std::string signature;
    bool verified;
  } cases[] = {
      {"the vector itself", kRfc8032Test2.publicKey, kRfc8032Test2.message, good, true},
      {"a bit of R changed", kRfc8032Test2.publicKey, kRfc8032Test2.message, flipped(3), false},
      {"a bit of S changed", kRfc8032Test2.publicKey, kRfc8032Test2.message, flipped(40), false},
      {"another key's", kRfc8032Test1.publicKey, kRfc8032Test2.message, good, false},
      {"another message", kRfc8032Test2.publicKey, "\x73", good, false},
      {"the message with a byte more", kRfc8032Test2.publicKey, std::string("\x72\x00", 2), good,
       false},
      {"S plus the group order", kRfc8032Test2.publicKey, kRfc8032Test2.message,
       withOrderAdded(good), false},
      {"cut short", kRfc8032Test2.publicKey, kRfc8032Test2.message, good.substr(0, 63), false},
      {"a byte too many", kRfc8032Test2.publicKey, kRfc8032Test2.message, good + "x", false},
      {"empty", kRfc8032Test2.publicKey, kRfc8032Test2.message, "", false},
      {"all zero", kRfc8032Test2.publicKey, kRfc8032Test2.message, std::string(64, '\0'), false},
      {"all ones", kRfc8032Test2.publicKey, kRfc8032Test2.message, std::string(64, '\xff'), false},
  };
  for (const Case& c : cases) {
    ErrorOr<bool> answer = verifySignature(c.publicKey, c.message, c.signature);
    ASSERT_TRUE(answer) << c.what << ": " << answer.message();
    EXPECT_EQ(*answer, c.verified) << c.what;
  }
}

TEST(SigningTest, WhatIsNotAnEd25519KeyOfTheKindAskedForIsAnError) {
  std::string signature = signatureOf(kRfc8032Test2);
  std::string publicKey = kRfc8032Test2.publicKey;
  struct Case {
    const char* what;
    std::string key;
  } publicCases[] = {
      {"empty", ""},
      {"not PEM", "hello\n"},
      {"a private key", kRfc8032Test2.privateKey},
      {"no end line", publicKey.substr(0, publicKey.find("-----END"))},
      {"no body", "-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n"},
      {"not base64", publicKeyPem("MCowBQYDK2VwAyEA*UAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=")},
      {"cut short", publicKeyPem("MCowBQYDK2VwAyEAPUAXw+hDiVqStwqnTRt+vJyYLM8uxJaM")},
      {"an X25519 key",
       publicKeyPem("MCowBQYDK2VuAyEAPUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=")},
      {"a huge text", std::string(100 * 1024, 'A')},
  };
  for (const Case& c : publicCases) {
    ErrorOr<bool> answer = verifySignature(c.key, kRfc8032Test2.message, signature);
    EXPECT_FALSE(answer) << c.what << " verified as " << (answer && *answer);
  }
  Case privateCases[] = {
      {"empty", ""},
      {"a public key", kRfc8032Test2.publicKey},
      {"cut short", "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIEzNCJso/5banbb\n-----END "
                    "PRIVATE KEY-----\n"},
  };
  for (const Case& c : privateCases)
    EXPECT_FALSE(signMessage(c.key, "message")) << c.what;
}

// Points a publisher's key never is: the neutral point, points of small order, a coordinate
// crafted small, y not below p, bytes off the curve. Checking against one never ends the program,
// and another key's signature never passes for its own. (Whether a signature of zeros passes for
// a key of small order is the body's own: libgcrypt's refuses such keys, OpenSSL's reads them.)
TEST(SigningTest, ACraftedPublicKeyNeverTakesAnotherKeysSignatureAndNeverCrashes) {
  std::string signature = signatureOf(kRfc8032Test2);
  for (const char* base64 : {
           "MCowBQYDK2VwAyEAAQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", // (0, 1)
           "MCowBQYDK2VwAyEA7P///////////////////////////////////////38=", // (0, -1)
           "MCowBQYDK2VwAyEAAgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", // y = 2
           "MCowBQYDK2VwAyEAMSZxHhHvV0aSk1OB0s0rurXdETxAEPkf18TdexK/Qxo=", // x = 2
           "MCowBQYDK2VwAyEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", // y = 0, order 4
           "MCowBQYDK2VwAyEAxxdqcD1N2E+6PAt2DRBnDyogU/osOczGTsf9d5KsA3o=", // order 8
           "MCowBQYDK2VwAyEAJuiVj8KyJ7BFw/SJ8u+Y8NXfrAXTxjM5sTgCiG1T/AU=", // order 8
           "MCowBQYDK2VwAyEA7f///////////////////////////////////////38=", // y = p
           "MCowBQYDK2VwAyEA//////////////////////////////////////////8=", // off the curve
       }) {
    ErrorOr<bool> answer = verifySignature(publicKeyPem(base64), kRfc8032Test2.message, signature);
    EXPECT_FALSE(answer && *answer) << base64;
    (void)verifySignature(publicKeyPem(base64), kRfc8032Test2.message, std::string(64, '\0'));
  }
}

TEST(SigningTest, AGeneratedPairIsWrittenAsOpenSslWritesKeysAndSignsForItselfAlone) {
  ErrorOr<SigningKeyPair> pair = generateSigningKeyPair();
  ASSERT_TRUE(pair) << pair.message();
  // The DER of an Ed25519 key is a fixed prefix and 32 bytes: one line of base64 each.
  EXPECT_TRUE(
      std::regex_match(pair->privateKey, std::regex("-----BEGIN PRIVATE KEY-----\n"
                                                    "MC4CAQAwBQYDK2VwBCIEI[A-Za-z0-9+/]{43}\n"
                                                    "-----END PRIVATE KEY-----\n")))
      << pair->privateKey;
  EXPECT_TRUE(std::regex_match(pair->publicKey, std::regex("-----BEGIN PUBLIC KEY-----\n"
                                                           "MCowBQYDK2VwAyEA[A-Za-z0-9+/]{43}=\n"
                                                           "-----END PUBLIC KEY-----\n")))
      << pair->publicKey;

  ErrorOr<SigningKeyPair> other = generateSigningKeyPair();
  ASSERT_TRUE(other) << other.message();
  EXPECT_NE(other->privateKey, pair->privateKey);
  // Longer than 64 KiB, the most one atom of libgcrypt's S-expressions holds: a database is.
  std::string message = "quorvane update 57\n" + std::string(100000, 'x');
  std::string lastByteChanged = message;
  lastByteChanged.back() = 'y';
  ErrorOr<std::string> signature = signMessage(pair->privateKey, message);
  ASSERT_TRUE(signature) << signature.message();
  EXPECT_EQ(signature->size(), 64u);
  EXPECT_EQ(verifySignature(pair->publicKey, message, *signature).error(), std::error_code());
  EXPECT_TRUE(*verifySignature(pair->publicKey, message, *signature));
  EXPECT_FALSE(*verifySignature(other->publicKey, message, *signature));
  EXPECT_FALSE(*verifySignature(pair->publicKey, lastByteChanged, *signature));
}

} // namespace
} // namespace quorvane::platform
