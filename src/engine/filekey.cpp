// SPDX-License-Identifier: Apache-2.0
// The detection key of a file.
#include "engine/filekey.h"

#include "app/text.h"

#include <charconv>
#include <limits>

namespace quorvane::engine {
namespace {
constexpr std::size_t kKeyTextRoom = 32 + 1 + 20;
} // namespace

double keyTextToNumber(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos)
    return 0.0;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  if (!(std::isdigit(static_cast<unsigned char>(*first)) || *first == '.'))
    return 0.0; // no sign, no "inf", no "nan": only digits and a point make a key
  double value = 0.0;
  auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
  if (error == std::errc::result_out_of_range) {
    // Too large for a double only when a non-zero digit stands before the point.
    for (const char* p = first; p < last && *p != '.'; ++p)
      if (*p >= '1' && *p <= '9')
        return std::numeric_limits<double>::infinity();
    return 0.0;
  }
  return error == std::errc() ? value : 0.0;
}

std::optional<std::uint64_t> keyTextLength(std::string_view text) {
  std::size_t pos = text.find_first_not_of(" \t");
  if (pos == std::string_view::npos)
    return std::nullopt;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
    ++pos;
  if (pos >= text.size() || text[pos] != '.')
    return std::nullopt;
  const char* first = text.data() + pos + 1;
  const char* last = text.data() + text.size();
  std::uint64_t length = 0;
  auto [end, error] = std::from_chars(first, last, length);
  if (error != std::errc() || end == first)
    return std::nullopt;
  return length;
}

std::string mapDigestDigits(std::string_view digest) {
  std::string digits;
  digits.reserve(digest.size() + 1);
  for (char c : digest) {
    if (c >= 'a' && c <= 'f')
      c = static_cast<char>('2' + (c - 'a'));
    else if (c >= 'A' && c <= 'F')
      c = static_cast<char>('2' + (c - 'A'));
    digits += c;
  }
  digits += '.';
  return digits;
}

std::string fileKeyText(std::string_view digest, std::uint64_t length) {
  return mapDigestDigits(app::toLower(digest)) + std::to_string(length);
}

double fileKey(std::string_view digest, std::uint64_t length) {
  return keyTextToNumber(fileKeyText(digest, length));
}

namespace {

/// The key text of a digest, written into `out` (room for 32 digits, the point and 20 digits of
/// length); returns its length.
std::size_t writeKeyText(const platform::Md5Digest& digest, std::uint64_t length, char* out) {
  // The digits 0..9 as they are, a..f as 2..7.
  static constexpr char kMapped[] = "0123456789234567";
  char* at = out;
  for (std::uint8_t byte : digest) {
    *at++ = kMapped[byte >> 4];
    *at++ = kMapped[byte & 0x0F];
  }
  *at++ = '.';
  at = std::to_chars(at, out + kKeyTextRoom, length).ptr;
  return static_cast<std::size_t>(at - out);
}

} // namespace

std::string fileKeyText(const platform::Md5Digest& digest, std::uint64_t length) {
  char text[kKeyTextRoom];
  return std::string(text, writeKeyText(digest, length, text));
}

double fileKey(const platform::Md5Digest& digest, std::uint64_t length) {
  char text[kKeyTextRoom];
  return keyTextToNumber(std::string_view(text, writeKeyText(digest, length, text)));
}

} // namespace quorvane::engine
