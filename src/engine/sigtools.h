// SPDX-License-Identifier: Apache-2.0
// Tools for whoever publishes signatures: checking, building and extending vir.sig texts.
#pragma once

#include "engine/line_splitter.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::engine {

/// True for a key text: 32 decimal digits, ".", and a decimal length.
bool isKeyText(std::string_view text);

/// The key text of a list line: a key text as it is, or an MD5 entry converted: "md5:size" (32
/// hexadecimal digits, either case) or any MD5 line a hash list holds (parseHashListLine);
/// nothing for anything else.
std::optional<std::string> keyTextOfListLine(std::string_view line);

/// A vir.sig text of the key texts: in ascending order of their values, each once, CR LF ends.
std::string buildSignatureText(std::vector<std::string> keyTexts);

struct SignatureProblem {
  enum class Kind { NotAKey, OutOfOrder };
  std::size_t line; ///< from 1
  std::string message;
  Kind kind = Kind::NotAKey;
};

struct SignatureReport {
  std::size_t keys = 0;
  std::vector<SignatureProblem> problems;
};

/// The keys of a list text (lines cut as the table loader cuts them, a byte-order mark at the
/// start skipped) and why each other line gives none. Blank lines give nothing; so do comments
/// ("#" first), unless the list is to be rewritten from its keys (`forRewrite`): a comment would
/// be lost then, and is a problem too. A SHA-256 entry is a problem: no key can carry it.
struct SignatureListKeys {
  std::vector<std::string> keys;
  std::vector<SignatureProblem> problems;
};
SignatureListKeys keyTextsOfList(std::string_view text, bool forRewrite = false);

/// Checks a vir.sig text that arrives in pieces: every line a key text, the keys in ascending
/// order (lines cut as the table loader cuts them, a byte-order mark at the start skipped).
class SignatureTextChecker {
public:
  void feed(std::string_view piece);
  /// The report once the whole text was fed.
  SignatureReport finish();

private:
  void checkLine(std::string_view line);

  LineSplitter splitter_;
  SignatureReport report_;
  std::size_t number_ = 0;
  double previous_ = 0;
  bool havePrevious_ = false;
};

/// Checks a whole vir.sig text as SignatureTextChecker does.
SignatureReport verifySignatureText(std::string_view text);

} // namespace quorvane::engine
