// SPDX-License-Identifier: Apache-2.0
// Small text helpers.
#include "app/text.h"

#include <cstdint>
#include <cstring>

#include <algorithm>
#include <charconv>
#include <cctype>

namespace quorvane::app {
namespace {
// The cast to unsigned char keeps negative char values out of std::tolower and std::toupper, where
// they would be undefined.
char lowerChar(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char upperChar(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// A text made only of set characters, or an empty one, gives an empty view; the result points into
// `text`, so it lives only as long as the caller's buffer.
std::string_view trimOf(std::string_view text, std::string_view set) {
  std::size_t first = text.find_first_not_of(set);
  if (first == std::string_view::npos)
    return {};
  std::size_t last = text.find_last_not_of(set);
  return text.substr(first, last - first + 1);
}
} // namespace

std::string_view trimBlanks(std::string_view text) { return trimOf(text, " \t"); }
std::string_view trimSpace(std::string_view text) {
  // The explicit length of 5 puts the NUL into the set; a plain literal would end before it.
  return trimOf(text, std::string_view(" \t\r\n\0", 5));
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  // Sizes are compared first, so std::equal never reads past `b`; case is folded one byte at a
  // time.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return lowerChar(x) == lowerChar(y); });
}

std::string toLower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lowerChar);
  return out;
}

std::string toUpper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), upperChar);
  return out;
}

// "a\r\nb\n\nc" gives "a", "b", "" and "c"; a text ending in "\n" adds no empty line because the
// loop stops once nothing is left.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    while (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
  return lines;
}

long long leadingInteger(std::string_view text) {
  text = trimBlanks(text);
  long long value = 0;
  // The result of from_chars is not checked: "12abc" gives 12, a leading '+' or no digit at all
  // gives 0, and an out-of-range number leaves value at 0.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::string_view fileNameOf(std::string_view path) {
  // Both separators count, so "C:\\a/b.txt" gives "b.txt" and a path ending in a separator gives
  // an empty name.
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

namespace {
constexpr char kBase64Digits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
} // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  // Four digits per started group of three bytes: 4 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Missing bytes stay zero; for example "M" (0x4D) makes group 0x4D0000, whose digits are 'T'
    // and 'Q', then two '=', giving "TQ==".
    std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size())
      group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size())
      group |= static_cast<std::uint8_t>(bytes[i + 2]);
    out += kBase64Digits[(group >> 18) & 63];
    out += kBase64Digits[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kBase64Digits[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kBase64Digits[group & 63] : '=';
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  std::string digits;
  // White space is removed before the length check, so only the digits have to come in groups of
  // four.
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
      digits += c;
  if (digits.size() % 4 != 0)
    return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < digits.size(); i += 4) {
    std::uint32_t group = 0;
    int padding = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      char c = digits[i + k];
      int value;
      // '=' is taken only in the third or fourth place of the last group; after a '=', `at` is
      // null, so any later digit fails, as in "AB=C".
      if (c == '=' && i + 4 == digits.size() && k >= 2) {
        value = 0;
        ++padding;
      } else {
        // The NUL check matters because strchr would find the table's own terminator for '\0'.
        const char* at = padding == 0 && c != '\0' ? std::strchr(kBase64Digits, c) : nullptr;
        if (!at)
          return std::nullopt;
        value = static_cast<int>(at - kBase64Digits);
      }
      group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    out += static_cast<char>((group >> 16) & 0xFF);
    // One '=' leaves two bytes and two '=' leave one, from the top of the 24-bit group.
    if (padding < 2)
      out += static_cast<char>((group >> 8) & 0xFF);
    if (padding < 1)
      out += static_cast<char>(group & 0xFF);
  }
  return out;
}

std::size_t wellFormedUtf8Length(std::string_view text) {
  if (text.empty())
    return 0;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80)
    return 1;
  // The ranges of Unicode's table of well-formed byte sequences: no overlong forms, no encoded
  // surrogates (U+D800..U+DFFF), nothing past U+10FFFF.
  std::size_t length = 0;
  // The second byte's range narrows the general 80..BF: E0 needs A0..BF (no overlong form), ED
  // 80..9F (no surrogate), F0 90..BF and F4 80..8F (nothing past U+10FFFF). E2 82 AC gives 3.
  unsigned char low = 0x80, high = 0xBF; // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    // Lead bytes C0, C1 and F5..FF, and a continuation byte 80..BF standing first, start no
    // sequence.
    return 0;
  }
  // A sequence cut short by the end of the text gives 0.
  if (text.size() < length || byte(1) < low || byte(1) > high)
    return 0;
  // Bytes after the second need only the continuation pattern 10xxxxxx.
  for (std::size_t k = 2; k < length; ++k)
    if ((byte(k) & 0xC0) != 0x80)
      return 0;
  return length;
}

} // namespace quorvane::app
