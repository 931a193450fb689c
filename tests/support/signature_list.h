// SPDX-License-Identifier: Apache-2.0
// Signature lists for tests: vir.sig written to list files the test made on the real file
// system, or contents, through whatever file system the test's platform has.
#pragma once

#include "app/text.h"
#include "engine/filekey.h"
#include "engine/fingerprint.h"
#include "engine/sigtable.h"
#include "platform/platform.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorvane::testing {

/// The file's lower-case MD5.
inline std::string lowerDigestOfFile(platform::Platform& p, const std::string& path) {
  return app::toLower(engine::digestText(*engine::hashFile(p, path)));
}

/// Writes `sigFile` listing these files by their digests and lengths.
inline void writeSignatureList(platform::Platform& p, const std::string& sigFile,
                               const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths)
    text += engine::fileKeyText(app::toUpper(lowerDigestOfFile(p, path)),
                                std::filesystem::file_size(path)) +
            "\r\n";
  std::ofstream(sigFile, std::ios::binary) << text;
}

/// The lower-case MD5 of `content`.
inline std::string lowerDigestOfContent(platform::Platform& p, const std::string& content) {
  auto md5 = p.crypto.newMd5();
  (*md5)->update(content.data(), content.size());
  return app::toLower(engine::digestText(*(*md5)->finish()));
}

/// The key vir.sig lists `content` under.
inline std::string keyOfContent(platform::Platform& p, const std::string& content) {
  return engine::fileKeyText(lowerDigestOfContent(p, content), content.size());
}

/// Writes `sigFile` listing these contents and loads it into `signatures`.
inline void listContentsAsThreats(platform::Platform& p, engine::SignatureDatabase& signatures,
                                  const std::string& sigFile,
                                  const std::vector<std::string>& contents) {
  std::string text;
  for (const std::string& content : contents)
    text += keyOfContent(p, content) + "\r\n";
  p.files.writeFile(sigFile, text);
  signatures.loadSignatureTable();
}

} // namespace quorvane::testing
