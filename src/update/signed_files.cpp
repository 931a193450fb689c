// SPDX-License-Identifier: Apache-2.0
// Signed update files.
#include "update/signed_files.h"

#include "app/text.h"
#include "platform/platform.h"
#include "platform/signing.h"

#include <algorithm>
#include <new>

namespace quorvane::update {
namespace {

/// A signature file is one line of base64; anything much longer is not one.
constexpr std::size_t kSignatureFileLimit = 4096;

} // namespace

namespace {

/// A public key file larger than this is not one.
constexpr std::size_t kKeyFileLimit = 64 * 1024;

/// The whole of a key file, opened without following a link.
platform::ErrorOr<std::string> readKeyFile(platform::FileSystem& files, const std::string& path) {
  auto file = files.openEntry(path);
  if (!file)
    return file.error();
  std::string text;
  char buffer[4096];
  for (;;) {
    auto n = (*file)->read(buffer, sizeof buffer);
    if (!n)
      return n.error();
    if (*n == 0)
      return text;
    if (text.size() + *n > kKeyFileLimit)
      return std::errc::file_too_large;
    text.append(buffer, *n);
  }
}

/// Why a PEM text cannot serve as a trusted key; nothing when it can.
std::optional<std::string> publicKeyProblem(const std::string& pem) {
  // Any well-formed key answers a check of a made-up signature (with "no"); a text that is not
  // a key cannot answer at all.
  platform::ErrorOr<bool> answer =
      platform::verifySignature(pem, "key check", std::string(64, '\0'));
  if (answer)
    return std::nullopt;
  if (answer.error() == std::errc::not_supported)
    return "cannot be used: signatures cannot be checked on this system";
  return "is not an Ed25519 public key (PEM)";
}

} // namespace

TrustedKeys trustedKeys(platform::FileSystem& files, const std::string& appFolder) {
  TrustedKeys trust;
  std::string folder = platform::joinPath(appFolder, kTrustedKeysFolder);
  auto fail = [&](const std::string& path, const std::string& why) {
    trust.keys.clear();
    trust.problem = path + " " + why;
    return trust;
  };
  auto appEntries = files.listDirectory(appFolder);
  if (!appEntries)
    return fail(appFolder, "cannot be listed to find its keys (" + appEntries.error().message() + ")");
  auto keysEntry = std::find_if(appEntries->begin(), appEntries->end(), [](const auto& entry) {
    return entry.name == kTrustedKeysFolder;
  });
  if (keysEntry == appEntries->end())
    return trust; // no keys folder: nothing is trusted
  if (keysEntry->kind != platform::FileKind::Directory)
    return fail(folder, "is not a folder (a link, or a file of another kind)");
  auto entries = files.listCheckedDirectory(folder, keysEntry->identity);
  if (!entries)
    return fail(folder, "cannot be listed (" + entries.error().message() + ")");
  std::sort(entries->begin(), entries->end(),
            [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
  for (const platform::DirEntry& entry : *entries) {
    if (!entry.name.ends_with(".pub"))
      continue;
    std::string path = platform::joinPath(folder, entry.name);
    if (entry.kind != platform::FileKind::Regular)
      return fail(path, "is not a regular file (a link, a folder or a device)");
    auto text = readKeyFile(files, path);
    if (!text)
      return fail(path, "cannot be read (" + text.error().message() + ")");
    if (std::optional<std::string> problem = publicKeyProblem(*text))
      return fail(path, *problem);
    trust.keys.push_back(std::move(*text));
  }
  return trust;
}

std::string signedMessage(std::string_view bytes, std::optional<int> updateNumber) {
  if (!updateNumber)
    return std::string(bytes);
  return "quorvane update " + std::to_string(*updateNumber) + "\n" + std::string(bytes);
}

std::string signatureFileText(std::string_view signature) {
  return app::base64Encode(signature) + "\n";
}

platform::Outcome checkSignature(const std::vector<std::string>& keys, std::string_view bytes,
                                 std::optional<int> updateNumber, std::string_view signatureText) {
  return checkMessageSignature(keys, signedMessage(bytes, updateNumber), signatureText);
}

platform::Outcome checkMessageSignature(const std::vector<std::string>& keys,
                                        std::string_view message, std::string_view signatureText) {
  std::optional<std::string> signature =
      signatureText.size() <= kSignatureFileLimit ? app::base64Decode(signatureText) : std::nullopt;
  if (!signature || signature->empty())
    return {UpdateError::NotSigned, "the signature file is not a signature"};
  platform::Outcome refused{UpdateError::NotSigned, "no trusted key made this signature"};
  for (const std::string& key : keys) {
    platform::ErrorOr<bool> good = platform::verifySignature(key, message, *signature);
    if (good && *good)
      return {};
    if (!good && good.error() == std::errc::not_supported)
      refused = {std::errc::not_supported, "signatures cannot be checked on this system"};
  }
  return refused;
}

namespace {

/// The signature file beside `url`, or why it could not be downloaded.
platform::ErrorOr<Download> downloadSignatureFile(platform::Http& http, const UpdateServer& server,
                                                  std::string_view url) {
  UpdateServer signatureServer = server;
  signatureServer.maxBytes = kSignatureFileLimit;
  auto signature = downloadFromServer(http, signatureServer,
                                      std::string(app::trimBlanks(url)) + kSignatureSuffix, false);
  if (!signature)
    return {signature.error(), "its signature could not be downloaded: " + signature.message()};
  return signature;
}

} // namespace

platform::Outcome checkDownloadedSignature(platform::Http& http, const UpdateServer& server,
                                           std::string_view url, std::string_view bytes,
                                           const std::vector<std::string>& keys,
                                           std::optional<int> updateNumber) {
  auto signature = downloadSignatureFile(http, server, url);
  if (!signature)
    return {signature.error(), signature.message()};
  return checkSignature(keys, bytes, updateNumber, signature->body);
}

platform::Outcome checkDownloadedFileSignature(platform::Http& http, const UpdateServer& server,
                                               std::string_view url, platform::InputFile& file,
                                               std::uint64_t size,
                                               const std::vector<std::string>& keys,
                                               std::optional<int> updateNumber) {
  auto signature = downloadSignatureFile(http, server, url);
  if (!signature)
    return {signature.error(), signature.message()};
  // An Ed25519 signature covers its message as one piece: the file is read into memory only
  // now, once its size is bounded and its shape checked, and a lack of memory refuses it.
  std::string message;
  try {
    message = signedMessage({}, updateNumber);
    message.reserve(message.size() + static_cast<std::size_t>(size));
    if (platform::Outcome read =
            readDownloadedFile(file, [&](std::string_view piece) { message.append(piece); });
        !read)
      return read;
  } catch (const std::bad_alloc&) {
    return {std::errc::not_enough_memory, "there is not enough memory to check its signature"};
  }
  return checkMessageSignature(keys, message, signature->body);
}

} // namespace quorvane::update
