// SPDX-License-Identifier: Apache-2.0
// Tools for whoever publishes signatures.
#include "engine/sigtools.h"

#include "app/text.h"
#include "engine/filekey.h"
#include "engine/hash_lists.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace quorvane::engine {
namespace {

// True only for a non-empty text whose every byte passes `test`. Each char is cast to unsigned
// char first because the <cctype> tests are defined only for unsigned char values, and a negative
// char would be out of range.
bool allOf(std::string_view text, int (*test)(int)) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [&](char c) { return test(static_cast<unsigned char>(c)); });
}

// Strips every trailing CR and LF, so both "abc\r\n" and "abc\n" give "abc".
std::string_view withoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
    line.remove_suffix(1);
  return line;
}

} // namespace

// Requiring more than 33 characters makes sure at least one length digit follows the dot. For
// example, 32 digits then ".4096" passes, while 32 digits then "." alone fails.
bool isKeyText(std::string_view text) {
  return text.size() > 33 && text[32] == '.' && allOf(text.substr(0, 32), isdigit) &&
         allOf(text.substr(33), isdigit);
}

namespace {

/// A list line read for its key: the key text, or why it gives none ("" for a blank line or a
/// comment).
struct ListLineKey {
  std::optional<std::string> keyText;
  std::string problem;
};

// Tries three readings in turn: a key text kept as it is, a bare md5:size line, and then any line
// parseHashListLine accepts.
ListLineKey keyOfListLine(std::string_view line) {
  line = app::trimBlanks(withoutLineEnd(line));
  if (isKeyText(line))
    return {std::string(line), {}};
  // "md5:size" without a name: what lists gave before they carried names.
  std::size_t colon = line.find(':');
  // The colon must sit right after 32 hex digits with no second colon, so a line with more fields
  // goes on to parseHashListLine instead.
  if (colon == 32 && allOf(line.substr(0, 32), isxdigit) &&
      line.find(':', colon + 1) == std::string_view::npos) {
    std::string_view size = line.substr(33);
    std::uint64_t length = 0;
    // from_chars must consume the whole size. An empty size, a sign, trailing text or a value too
    // big for 64 bits fails here, and the line goes on to parseHashListLine; "…:1024" gives length
    // 1024.
    auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), length);
    if (!size.empty() && error == std::errc() && end == size.data() + size.size())
      return {fileKeyText(line.substr(0, 32), length), {}};
  }
  std::optional<HashListLine> read = parseHashListLine(line);
  // With no reading at all there is neither a key nor a problem, and keyTextsOfList then skips the
  // line, or reports it when rewriting and it starts with "#".
  if (!read)
    return {};
  if (const auto* problem = std::get_if<std::string>(&*read))
    return {std::nullopt, "not a key text or md5:size line: " + *problem};
  const auto& entry = std::get<HashListEntry>(*read);
  // Only MD5 entries convert: their digest and size become a key through fileKeyText, as in the
  // md5:size form.
  if (entry.kind != HashListEntry::Kind::Md5)
    return {std::nullopt, "a SHA-256 entry cannot be a vir.sig key (sig import keeps it in " +
                              std::string(kSha256ListFile) + ")"};
  return {fileKeyText(entry.digest, entry.size), {}};
}

} // namespace

std::optional<std::string> keyTextOfListLine(std::string_view line) {
  return keyOfListLine(line).keyText;
}

SignatureListKeys keyTextsOfList(std::string_view text, bool forRewrite) {
  SignatureListKeys list;
  // Lines are counted from 1, blank ones included, so each problem names the line's place in the
  // text.
  std::size_t number = 0;
  auto take = [&](std::string_view line) {
    ++number;
    ListLineKey key = keyOfListLine(line);
    // A comment is checked for only when the line gave neither a key nor a problem.
    if (key.keyText)
      list.keys.push_back(std::move(*key.keyText));
    else if (!key.problem.empty())
      list.problems.push_back({number, std::move(key.problem)});
    else if (forRewrite && app::trimBlanks(line).starts_with('#'))
      list.problems.push_back({number, "a comment, which rewriting the list would lose"});
  };
  LineSplitter splitter;
  splitter.feed(text, take);
  // finish hands over a last line that had no line end; without this call that line would be lost.
  splitter.finish(take);
  return list;
}

std::string buildSignatureText(std::vector<std::string> keyTexts) {
  // Keys are ordered by numeric value, with ties broken by the text itself. Identical texts
  // therefore end up adjacent, which std::unique needs because it removes only adjacent
  // duplicates, and texts whose values compare equal still get a fixed order.
  std::sort(keyTexts.begin(), keyTexts.end(), [](const std::string& a, const std::string& b) {
    double x = keyTextToNumber(a), y = keyTextToNumber(b);
    return x != y ? x < y : a < b;
  });
  keyTexts.erase(std::unique(keyTexts.begin(), keyTexts.end()), keyTexts.end());
  std::string text;
  // Every key ends with CR LF, the last one too; an empty vector gives "".
  for (const std::string& key : keyTexts)
    text += key + "\r\n";
  return text;
}

void SignatureTextChecker::checkLine(std::string_view line) {
  ++number_;
  // A rejected line leaves previous_ unchanged, so the next key is compared with the last key
  // accepted.
  if (!isKeyText(line)) {
    report_.problems.push_back(
        {number_, line.empty() ? "blank line" : "not a key (32 digits, \".\", a length)"});
    return;
  }
  ++report_.keys;
  double value = keyTextToNumber(line);
  // The comparison is strict, so equal keys count as in order; the first key has nothing to be
  // compared with.
  if (havePrevious_ && value < previous_)
    report_.problems.push_back(
        {number_, "out of order: below the key before it", SignatureProblem::Kind::OutOfOrder});
  previous_ = value;
  havePrevious_ = true;
}

void SignatureTextChecker::feed(std::string_view piece) {
  splitter_.feed(piece, [this](std::string_view line) { checkLine(line); });
}

SignatureReport SignatureTextChecker::finish() {
  // The splitter passes on a final line that had no line end, so finish belongs after the last
  // feed.
  splitter_.finish([this](std::string_view line) { checkLine(line); });
  return std::move(report_);
}

SignatureReport verifySignatureText(std::string_view text) {
  SignatureTextChecker checker;
  checker.feed(text);
  return checker.finish();
}

} // namespace quorvane::engine
