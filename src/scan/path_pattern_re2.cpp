// SPDX-License-Identifier: Apache-2.0
// The exclusion expressions on RE2 (the Linux build). The expression has been read by our own
// reader first, so that this build accepts exactly what every other build accepts. Expressions
// work on bytes: the expression is handed to RE2 with each byte as the character of the same
// number (U+0000..U+00FF) in UTF-8, and RE2 searches the paths that are ASCII, the usual case. A
// path with bytes past ASCII is searched by our own automaton instead: RE2 would see each such
// byte as two, and an empty-width assertion ("\B") would hold between them. (RE2's own Latin-1
// mode misses matches in the RE2 Debian ships when alternatives share a first byte past ASCII,
// "\xFFa|\xFF\xFF".)
#include "scan/path_pattern.h"

#include "scan/pattern_nfa.h"

#include <re2/re2.h>

#include <algorithm>

namespace quorvane::scan {
namespace {

bool isAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

/// The bytes as the characters U+0000..U+00FF, in UTF-8.
std::string bytesAsCharacters(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

class Re2Pattern final : public PathPattern {
public:
  Re2Pattern(const std::string& expression, const RE2::Options& options, const PatternNode& tree)
      : re2_(expression, options), bytes_(tree) {}
  bool ok() const { return re2_.ok(); }
  std::string problem() const { return re2_.error(); }
  bool foundIn(std::string_view path) const override {
    if (isAscii(path))
      return RE2::PartialMatch(re2::StringPiece(path.data(), path.size()), re2_);
    return bytes_.foundIn(path);
  }

private:
  RE2 re2_;
  NfaSearch bytes_; ///< for the paths that are not ASCII
};

} // namespace

std::unique_ptr<PathPattern> PathPattern::onEngine(std::string_view expression,
                                                   const PatternNode& tree, std::string& problem) {
  // The reader lets bytes past ASCII through only as literal bytes, which the same translation
  // turns into the characters the path's bytes become; "\xHH" already names U+00HH.
  RE2::Options options;
  options.set_log_errors(false);
  options.set_never_capture(true);
  options.set_max_mem(64 << 20); // room for every expression the reader lets through
  auto pattern = std::make_unique<Re2Pattern>(bytesAsCharacters(expression), options, tree);
  if (!pattern->ok()) {
    problem = pattern->problem();
    return nullptr;
  }
  return pattern;
}

} // namespace quorvane::scan
