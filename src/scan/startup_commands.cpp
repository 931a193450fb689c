// SPDX-License-Identifier: Apache-2.0
// Command lines as the places that start programs hold them: variables expanded, and the
// program a command starts.
#include "scan/startup_sources.h"

#include "app/text.h"
#include "platform/platform.h"

#include <cctype>

namespace quorvane::scan {
namespace {

bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

} // namespace

std::string withoutQuotes(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '"')
      out += c;
  return out;
}

std::string expandVariables(std::string_view text, const VariableLookup& lookup) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '%') {
      std::size_t close = text.find('%', i + 1);
      if (close != std::string_view::npos && close > i + 1) {
        if (auto value = lookup(std::string(text.substr(i + 1, close - i - 1)))) {
          out += *value;
          i = close + 1;
          continue;
        }
      }
    } else if (c == '$' && i + 1 < text.size()) {
      std::size_t start = i + 1, end;
      bool braced = text[start] == '{';
      if (braced) {
        end = text.find('}', start);
        if (end != std::string_view::npos)
          if (auto value = lookup(std::string(text.substr(start + 1, end - start - 1)))) {
            out += *value;
            i = end + 1;
            continue;
          }
      } else {
        end = start;
        while (end < text.size() && isNameChar(text[end]))
          ++end;
        if (end > start)
          if (auto value = lookup(std::string(text.substr(start, end - start)))) {
            out += *value;
            i = end;
            continue;
          }
      }
    }
    out += c;
    ++i;
  }
  return out;
}

namespace {

/// The first word of a command (quotes honoured), variables expanded; a bare name is looked up
/// in the folders of PATH.
std::string firstWordProgram(std::string_view trimmed, const VariableLookup& lookup,
                             const std::function<bool(const std::string&)>& isFile) {
  // The word runs to the first blank outside double quotes, as a shell reads it ("a b"c is
  // the one word a bc); the quotes are not part of it.
  std::string word;
  bool quoted = false;
  for (char c : trimmed) {
    if (c == '"')
      quoted = !quoted;
    else if (!quoted && (c == ' ' || c == '\t'))
      break;
    else
      word += c;
  }
  word = expandVariables(word, lookup);
  if (word.empty() || word.find('/') != std::string::npos)
    return word;
  // A bare name runs from the first folder of PATH that holds it.
  std::string searchPath = lookup("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::size_t pos = 0;
  while (pos <= searchPath.size()) {
    std::size_t colon = searchPath.find(':', pos);
    std::string folder = searchPath.substr(pos, colon == std::string::npos ? colon : colon - pos);
    if (!folder.empty() && isFile(platform::joinPath(folder, word)))
      return platform::joinPath(folder, word);
    if (colon == std::string::npos)
      break;
    pos = colon + 1;
  }
  return word;
}

} // namespace

std::string extractProgramPath(std::string_view command, const VariableLookup& lookup,
                               const std::function<bool(const std::string&)>& isFile) {
  std::string_view trimmed = app::trimSpace(command);
  std::string text = withoutQuotes(trimmed);
  std::string lower = app::toLower(text);
  for (const char* extension : {".exe", ".dll", ".msi", ".bat", ".com", ".ocx"}) {
    std::size_t at = lower.find(extension);
    if (at == std::string::npos)
      continue;
    // The path ends with the extension (the blank before the arguments is not kept: on this
    // system a trailing blank would be part of the name).
    std::string cut = expandVariables(app::trimSpace(text.substr(0, at + 4)), lookup);
    if (isFile(cut))
      return cut;
    // An extension past the first word stands in the arguments ("miner -o
    // pool.example.com:4444"): the first word is the program then.
    std::size_t firstEnd = !trimmed.empty() && trimmed.front() == '"' ? trimmed.substr(1).find('"')
                                                                      : text.find_first_of(" \t");
    if (firstEnd != std::string::npos && at >= firstEnd)
      return firstWordProgram(trimmed, lookup, isFile);
    return cut;
  }
  // No program extension: the first word, quotes honoured.
  return firstWordProgram(trimmed, lookup, isFile);
}

std::string cutAfterExe(std::string_view lower) {
  std::size_t at = lower.find(".exe");
  if (at == std::string_view::npos)
    return {};
  return std::string(app::trimSpace(lower.substr(0, at + 4)));
}

} // namespace quorvane::scan
