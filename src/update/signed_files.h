// SPDX-License-Identifier: Apache-2.0
// Signed update files: the keys an application folder trusts, the signature file beside each
// file a publisher offers, and what a signature covers.
#pragma once

#include "platform/files.h"
#include "platform/http.h"
#include "update/download.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::update {

/// The folder of the application folder that holds the trusted public keys ("*.pub", PEM).
inline constexpr const char* kTrustedKeysFolder = "keys";
/// A signature file is named as the file it signs, with this ending added.
inline constexpr const char* kSignatureSuffix = ".sig";

/// What the application folder's keys folder says about trust.
struct TrustedKeys {
  std::vector<std::string> keys;      ///< the public keys (PEM texts), in the order of their names
  std::optional<std::string> problem; ///< a key (or the folder) there but unusable, named
  /// Whether updates must be signed: a key is trusted, or one was meant to be and cannot be
  /// used (then nothing may be installed at all).
  bool demanded() const { return !keys.empty() || problem.has_value(); }
};

/// The keys of the application folder's keys folder; none when there is no such folder. Trust
/// fails closed: a "keys" that is not a folder (a link included), or a "*.pub" in it that is a
/// link, not a regular file, unreadable or not an Ed25519 public key, is a problem naming it.
TrustedKeys trustedKeys(platform::FileSystem& files, const std::string& appFolder);

/// What a signature covers. A database offered by an update list carries the list's number, so
/// that an older database (signed for an older number) cannot be passed off as the new one;
/// any other file is covered as it is.
std::string signedMessage(std::string_view bytes, std::optional<int> updateNumber);

/// The text of a signature file: the signature's bytes in base64, on one line.
std::string signatureFileText(std::string_view signature);

/// Checks `bytes` against the text of its signature file: done when one of `keys` signed them
/// (for `updateNumber`, when given), else why not (UpdateError::NotSigned, or
/// std::errc::not_supported when signatures cannot be checked here).
platform::Outcome checkSignature(const std::vector<std::string>& keys, std::string_view bytes,
                                 std::optional<int> updateNumber, std::string_view signatureText);

/// As checkSignature, for the whole signed message (signedMessage's text).
platform::Outcome checkMessageSignature(const std::vector<std::string>& keys,
                                        std::string_view message, std::string_view signatureText);

/// Downloads the signature file beside `url` and checks the downloaded file `file` of `size`
/// bytes against it (for `updateNumber`, when given): done when a trusted key signed it, else
/// why not.
platform::Outcome checkDownloadedFileSignature(platform::Http& http, const UpdateServer& server,
                                               std::string_view url, platform::InputFile& file,
                                               std::uint64_t size,
                                               const std::vector<std::string>& keys,
                                               std::optional<int> updateNumber);

/// Downloads the signature file beside `url` from the server and checks `bytes` against it:
/// done when a trusted key signed them, else why not.
platform::Outcome checkDownloadedSignature(platform::Http& http, const UpdateServer& server,
                                           std::string_view url, std::string_view bytes,
                                           const std::vector<std::string>& keys,
                                           std::optional<int> updateNumber);

} // namespace quorvane::update
