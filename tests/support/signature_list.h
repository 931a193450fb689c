// Signature lists for tests that run the guards on real files: vir.sig written to list files the
// test made.
#pragma once

#include "app/text.h"
#include "engine/filekey.h"
#include "engine/fingerprint.h"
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

} // namespace quorvane::testing
