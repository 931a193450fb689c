// SPDX-License-Identifier: Apache-2.0
// The texts of `quorvane reg`: key names, switches and value data, as reg.exe reads and shows them.
#include "cli/reg_text.h"

#include "app/text.h"

#include <charconv>
#include <cstdio>

namespace quorvane::cli {

using platform::Hive;
using platform::RegistryValue;
using platform::ValueType;

// A name must match in full, case aside: "hklm" gives LocalMachine, "HKLM2" gives None; the last
// two roots have no short form.
Hive hiveFromName(std::string_view text) {
  static constexpr std::pair<std::string_view, Hive> kRoots[] = {
      {"HKLM", Hive::LocalMachine},
      {"HKEY_LOCAL_MACHINE", Hive::LocalMachine},
      {"HKCU", Hive::CurrentUser},
      {"HKEY_CURRENT_USER", Hive::CurrentUser},
      {"HKCR", Hive::ClassesRoot},
      {"HKEY_CLASSES_ROOT", Hive::ClassesRoot},
      {"HKU", Hive::Users},
      {"HKEY_USERS", Hive::Users},
      {"HKCC", Hive::CurrentConfig},
      {"HKEY_CURRENT_CONFIG", Hive::CurrentConfig},
      {"HKEY_PERFORMANCE_DATA", Hive::PerformanceData},
      {"HKEY_DYN_DATA", Hive::DynData},
  };
  for (const auto& [name, hive] : kRoots)
    if (app::equalsIgnoreCase(name, text))
      return hive;
  return Hive::None;
}

RegArgs parseRegArguments(const std::vector<std::string>& words, std::string_view allowed) {
  if (words.empty())
    throw CommandError{"ERROR: Invalid syntax. A KEY is required."};
  RegArgs args;
  args.keyText = words[0];
  // Trailing backslashes go but one character always stays: "HKCU\Software\\" becomes
  // "HKCU\Software", and a lone "\" stays as it is.
  while (args.keyText.size() > 1 && args.keyText.back() == '\\')
    args.keyText.pop_back();
  std::size_t cut = args.keyText.find('\\');
  // The root is the text before the first backslash, or the whole key when there is none.
  args.hive = hiveFromName(std::string_view(args.keyText).substr(0, cut));
  if (args.hive == Hive::None)
    throw CommandError{"ERROR: Invalid key name: " + words[0]};
  // The root is rewritten to platform::hiveName's form, so "hkcu\Software" and
  // "HKEY_CURRENT_USER\Software" show the same root; the rest stays as typed.
  args.keyText = std::string(platform::hiveName(args.hive)) +
                 (cut == std::string::npos ? "" : args.keyText.substr(cut));
  // The subkey is everything after the first backslash, "Software\X" for "HKCU\Software\X", and
  // empty for a bare root.
  args.subkey = cut == std::string::npos ? "" : args.keyText.substr(args.keyText.find('\\') + 1);

  // Moves `i` onto the value it takes, so the loop goes on after it instead of reading the value
  // as a switch.
  auto needsValue = [&](std::size_t& i) -> std::string {
    if (i + 1 >= words.size())
      throw CommandError{"ERROR: Invalid syntax. " + words[i] + " needs a value."};
    return words[++i];
  };
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string sw = app::toLower(words[i]);
    // A switch starts with "/" or "-" and is lower-cased, so "/V" and "-v" are both "v"; wrapping
    // the name in blanks stops " v " from matching inside " ve ".
    if (sw.size() < 2 || (sw[0] != '/' && sw[0] != '-') ||
        allowed.find(" " + sw.substr(1) + " ") == std::string_view::npos)
      throw CommandError{"ERROR: Invalid syntax. Unknown argument: " + words[i]};
    std::string name = sw.substr(1);
    // /v and /ve together, or either twice, are refused.
    if ((name == "v" || name == "ve") && args.valueName)
      throw CommandError{"ERROR: Invalid syntax. Give /v or /ve once."};
    if (name == "v")
      args.valueName = needsValue(i);
    else if (name == "ve")
      args.valueName = "";
    else if (name == "s")
      args.recurse = true;
    else if (name == "f")
      args.force = true;
    else if (name == "t")
      args.type = needsValue(i);
    else if (name == "d")
      args.data = needsValue(i);
  }
  return args;
}

std::string showRegistryName(std::string_view name) {
  // Backslashes doubled first, so that every escape printable() writes stays unambiguous.
  std::string out;
  std::size_t start = 0;
  // The loop runs one past the end so the piece after the last separator is written too: "a\b"
  // gives printable("a"), then two backslashes, then printable("b").
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '\\' && name[i] != '\0')
      continue;
    out += printable(name.substr(start, i - start));
    if (i < name.size())
      out += name[i] == '\\' ? "\\\\" : "\\0";
    start = i + 1;
  }
  return out;
}

std::string showRegistryPath(std::string_view path) {
  std::string out;
  for (std::string_view name : platform::splitKeyPath(path))
    out += (out.empty() ? "" : "\\") + showRegistryName(name);
  return out;
}

// Each byte makes two digits: bytes 0x0A 0xFF give "0AFF"; the buffer holds the two digits and the
// terminator.
std::string hexBytes(std::string_view data) {
  std::string out;
  char buffer[4];
  for (unsigned char c : data) {
    std::snprintf(buffer, sizeof buffer, "%02X", c);
    out += buffer;
  }
  return out;
}

const char* valueTypeName(ValueType type) {
  switch (type) {
  case ValueType::String:
    return "REG_SZ";
  case ValueType::ExpandString:
    return "REG_EXPAND_SZ";
  case ValueType::Binary:
    return "REG_BINARY";
  case ValueType::Dword:
    return "REG_DWORD";
  case ValueType::MultiString:
    return "REG_MULTI_SZ";
  case ValueType::None:
    return "REG_NONE";
  }
  // A value the switch does not name is shown as REG_NONE.
  return "REG_NONE";
}

std::string showRegistryData(const RegistryValue& value) {
  std::string_view data = value.data;
  switch (value.type) {
  case ValueType::String:
  case ValueType::ExpandString:
    // Only one terminating NUL is dropped; any other NUL is left to printable.
    if (!data.empty() && data.back() == '\0')
      data.remove_suffix(1);
    return printable(data);
  case ValueType::Dword: {
    std::uint32_t n = 0;
    // Read little-endian, up to four bytes: 01 02 00 00 gives 0x201; shorter data fills only the
    // low bytes and bytes past the fourth are ignored.
    for (std::size_t i = 0; i < 4 && i < data.size(); ++i)
      n |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", n);
    return buffer;
  }
  case ValueType::MultiString: {
    // All trailing NULs, the list's terminators, are dropped; each NUL left separates two strings
    // and shows as "\0": "a\0b\0\0" gives "a\0b".
    while (!data.empty() && data.back() == '\0')
      data.remove_suffix(1);
    std::string out;
    for (char c : data)
      out += c == '\0' ? std::string("\\0") : printable(std::string_view(&c, 1));
    return out;
  }
  // Binary, None and any other type are shown as hex pairs.
  default:
    return hexBytes(data);
  }
}

std::pair<ValueType, std::string> encodeRegistryData(const std::optional<std::string>& typeText,
                                                     const std::string& data) {
  // Type names match case aside; without /t the data is a REG_SZ.
  std::string type = app::toUpper(typeText.value_or("REG_SZ"));
  if (type == "REG_SZ" || type == "REG_EXPAND_SZ")
    return {type == "REG_SZ" ? ValueType::String : ValueType::ExpandString,
            data + std::string(1, '\0')};
  if (type == "REG_DWORD") {
    std::string_view digits = data;
    int base = 10;
    // "0x" or "0X" switches to hexadecimal only with digits after it; "0x" alone is read in base
    // 10 and refused.
    if (digits.size() > 2 && (digits.substr(0, 2) == "0x" || digits.substr(0, 2) == "0X"))
      digits.remove_prefix(2), base = 16;
    std::uint32_t n = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n, base);
    // Empty /d stores 0; otherwise the whole text must parse and fit 32 bits, so "4294967296" and
    // "12a" are refused.
    if (data.empty())
      n = 0;
    else if (error != std::errc() || end != digits.data() + digits.size())
      throw CommandError{"ERROR: Invalid REG_DWORD data: " + data};
    std::string bytes(4, '\0');
    // Stored little-endian: 0x01020304 becomes the bytes 04 03 02 01.
    for (int i = 0; i < 4; ++i)
      bytes[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return {ValueType::Dword, bytes};
  }
  if (type == "REG_BINARY") {
    if (data.size() % 2 != 0)
      throw CommandError{"ERROR: Invalid REG_BINARY data (hex digits in pairs): " + data};
    std::string bytes;
    for (std::size_t i = 0; i < data.size(); i += 2) {
      unsigned value = 0;
      // Each pair must be two hex digits: "0aFF" gives 0x0A 0xFF, "0G" is refused.
      auto [end, error] = std::from_chars(data.data() + i, data.data() + i + 2, value, 16);
      if (error != std::errc() || end != data.data() + i + 2)
        throw CommandError{"ERROR: Invalid REG_BINARY data (hex digits in pairs): " + data};
      bytes += static_cast<char>(value);
    }
    return {ValueType::Binary, bytes};
  }
  if (type == "REG_MULTI_SZ") {
    std::string bytes;
    std::size_t pos = 0;
    // The two characters "\0" separate strings, each stored with its NUL, then one more NUL ends
    // the list: "a\0b" gives "a", NUL, "b", NUL, NUL; empty data gives a single NUL.
    while (pos <= data.size() && !data.empty()) {
      std::size_t sep = data.find("\\0", pos);
      bytes += data.substr(pos, sep == std::string::npos ? std::string::npos : sep - pos);
      bytes += '\0';
      if (sep == std::string::npos)
        break;
      pos = sep + 2;
    }
    bytes += '\0';
    return {ValueType::MultiString, bytes};
  }
  // Any other type name is refused, with the accepted ones listed.
  throw CommandError{"ERROR: Invalid value type: " + type +
                     " (REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD or REG_MULTI_SZ)"};
}

} // namespace quorvane::cli
