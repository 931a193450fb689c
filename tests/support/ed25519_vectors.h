// SPDX-License-Identifier: Apache-2.0
// Ed25519 test vectors 1 and 2 of RFC 8032 (section 7.1), their keys as the PEM texts OpenSSL
// writes (`openssl pkey`), their signatures in base64: made outside this program, the same on
// every system.
#pragma once

#include <string>

namespace quorvane::testing {

struct Ed25519Vector {
  const char* privateKey; ///< PEM, PKCS #8
  const char* publicKey;  ///< PEM, SubjectPublicKeyInfo
  std::string message;
  const char* signature; ///< base64
};

/// Test 1: the empty message.
inline const Ed25519Vector kRfc8032Test1 = {
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEIJ1hsZ3v/VpguoRK9JLsLMREScVpezJpGXA7rAMcrn9g\n"
    "-----END PRIVATE KEY-----\n",
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEA11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=\n"
    "-----END PUBLIC KEY-----\n",
    "", "5VZDAMNgrHKQhuLMgG6CioSHfx645dl02HPgZSJJAVVfuIIVkKM7rMYeOXAc+bRr0lv18FlbviRlUUFDjnoQCw=="};

/// Test 2: the one-byte message 0x72.
inline const Ed25519Vector kRfc8032Test2 = {
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEIEzNCJso/5banbbDRuwRTg9bijGfNaumJNqM9u1PuKb7\n"
    "-----END PRIVATE KEY-----\n",
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEAPUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=\n"
    "-----END PUBLIC KEY-----\n",
    "\x72",
    "kqAJqfDUyrhyDoILX2QlQKKye1QWUD+Ps3YiI+vbadoIWsHkPhWZbkWPNhPQ8R2MOHsurrQwKu6wDSkWErsMAA=="};

} // namespace quorvane::testing
