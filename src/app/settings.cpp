// SPDX-License-Identifier: Apache-2.0
// The settings store and its registry layer.
#include "app/settings.h"

#include "app/ini.h"
#include "app/text.h"

#include <cstring>

namespace quorvane::app {

using platform::AccessEntry;
using platform::AccessList;
using platform::RegistryValue;
using platform::ValueType;
namespace access = platform::access;

namespace {

// The status for a source that is neither a known hive abbreviation nor an existing regular file.
constexpr int kInvalidSource = 99;
// INI reads keep at most 254 characters, as a 255-character buffer with its NUL would.
constexpr std::size_t kIniBufferChars = 255; // one is the terminating NUL

// Missing bytes read as zero ("\x01" gives 1), and bytes past the fourth are ignored.
std::uint32_t littleEndian32(std::string_view bytes) {
  unsigned char b[4] = {};
  std::memcpy(b, bytes.data(), std::min<std::size_t>(4, bytes.size()));
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

std::string toLittleEndian32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i)
    bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// Removes at most one NUL, the terminator that registry strings often carry.
std::string_view dropTrailingNul(std::string_view data) {
  if (!data.empty() && data.back() == '\0')
    data.remove_suffix(1);
  return data;
}

// IniFile and Invalid have no hive and give Hive::None.
Hive hiveOfSource(SourceKind kind) {
  switch (kind) {
  case SourceKind::CurrentUser: return Hive::CurrentUser;
  case SourceKind::LocalMachine: return Hive::LocalMachine;
  case SourceKind::Users: return Hive::Users;
  case SourceKind::ClassesRoot: return Hive::ClassesRoot;
  default: return Hive::None;
  }
}

} // namespace

// A function-local static, built on the first call and shared after that.
const std::vector<std::string_view>& settingNames() {
  static const std::vector<std::string_view> names = {
      "language",      "last scan",     "last update",   "update N",
      "threats",       "threatfound",   "usbautorun",    "start Quorvane Antimalware",
      "addmenu",       "starthour",     "startmin",      "scanperiod",
      "scanmode",      "everyweek_mon", "everyweek_tue", "everyweek_wed",
      "everyweek_thu", "everyweek_fri", "everyweek_sat", "everyweek_sun",
      "everyweek_all", "shutdown",      "update server", "update ca file",
      "windows folder", "info site",    "max file size", "file key cache"};
  return names;
}

// A final extra NUL is dropped first so it gives no empty entry: "a\0b\0\0" gives "a" and "b", and
// "\0" alone gives none. Empty strings in the middle are kept: "a\0\0b\0\0" gives "a", "" and "b".
// Data without a final NUL still yields its last string.
std::vector<std::string> decodeMultiString(std::string_view data) {
  if (data == std::string_view("\0", 1) ||
      (data.size() >= 2 && data.substr(data.size() - 2) == std::string_view("\0\0", 2)))
    data.remove_suffix(1); // the closing empty string
  std::vector<std::string> strings;
  while (!data.empty()) {
    std::size_t nul = data.find('\0');
    strings.emplace_back(data.substr(0, nul));
    data = nul == std::string_view::npos ? std::string_view() : data.substr(nul + 1);
  }
  return strings;
}

// The inverse layout: {"a","b"} becomes "a\0b\0\0", and an empty list becomes "\0".
std::string encodeMultiString(const std::vector<std::string>& strings) {
  std::string data;
  for (const std::string& s : strings) {
    data += s;
    data += '\0';
  }
  data += '\0';
  return data;
}

// Only full names in exact upper case are known. Abbreviations such as HKLM give Hive::None here.
Hive hiveFromName(std::string_view name) {
  static constexpr std::pair<std::string_view, Hive> kHives[] = {
      {"HKEY_CLASSES_ROOT", Hive::ClassesRoot},
      {"HKEY_CURRENT_USER", Hive::CurrentUser},
      {"HKEY_LOCAL_MACHINE", Hive::LocalMachine},
      {"HKEY_USERS", Hive::Users},
      {"HKEY_PERFORMANCE_DATA", Hive::PerformanceData},
      {"HKEY_CURRENT_CONFIG", Hive::CurrentConfig},
      {"HKEY_DYN_DATA", Hive::DynData},
  };
  for (const auto& [text, hive] : kHives)
    if (text == name)
      return hive;
  return Hive::None;
}

// A bool gives "1" or "0", and a number gives its decimal text.
std::string ReadResult::text() const {
  if (auto* s = std::get_if<std::string>(&value))
    return *s;
  if (auto* b = std::get_if<bool>(&value))
    return *b ? "1" : "0";
  return std::to_string(std::get<std::uint32_t>(value));
}

// Builds, in order: the new deny entries, the old explicit entries of accounts not being added,
// the new allow entries, then every entry from the first inherited one onward. Old explicit
// entries for an added account are dropped, so they are replaced rather than doubled. The control
// keeps its auto-inherit flags, or else its protected flag.
AccessList mergeKeyAccessList(const AccessList& old, const std::vector<AccessEntry>& added) {
  AccessList merged;
  if (old.control & access::AutoInherited)
    merged.control = access::AutoInheritRequired | access::AutoInherited;
  else if (old.control & access::Protected)
    merged.control = access::Protected;

  // Accounts are matched by identifier, not by the name shown.
  auto isNewAccount = [&](const AccessEntry& entry) {
    for (const AccessEntry& n : added)
      if (n.identifier == entry.identifier)
        return true;
    return false;
  };
  for (const AccessEntry& n : added)
    if (!n.allow)
      merged.entries.push_back(n);
  std::size_t i = 0;
  for (; i < old.entries.size() && !old.entries[i].inherited(); ++i)
    if (!isNewAccount(old.entries[i]))
      merged.entries.push_back(old.entries[i]);
  for (const AccessEntry& n : added)
    if (n.allow)
      merged.entries.push_back(n);
  for (; i < old.entries.size(); ++i)
    merged.entries.push_back(old.entries[i]);
  return merged;
}

// Gives Everyone full access inherited by subkeys, gives the user read, write, execute and delete
// on the key itself, and denies the user everything on subkeys only. Returns false when the
// account or the current list cannot be had.
bool SettingsStore::grantKeyAccess(Hive root, std::string_view subkey, const std::string& user) {
  auto identifier = p_.environment.accountIdentifier(user);
  if (!identifier)
    return false;
  std::vector<AccessEntry> added = {
      {"Everyone", platform::kEveryoneIdentifier, true, access::GenericAll,
       access::ContainerInherit},
      {user, *identifier, true, access::GenericReadWriteExecuteDelete, 0},
      {user, *identifier, false, access::GenericAll,
       access::ContainerInherit | access::InheritOnly},
  };
  auto old = p_.registry.accessList(root, subkey);
  if (!old)
    return false;
  AccessList merged = mergeKeyAccessList(*old, added);
  if (merged == *old)
    return true; // granted before: nothing to write
  // setAccessList returns an error value, where a false value means success.
  return !p_.registry.setAccessList(root, subkey, merged);
}

std::pair<bool, std::string> SettingsStore::regReadText(Hive root, std::string_view subkey,
                                                        std::string_view name) {
  // The result is ignored, and the read goes ahead even when granting fails.
  grantKeyAccess(root, subkey, p_.environment.userName());
  auto value = p_.registry.queryValue(root, subkey, name);
  if (!value)
    return {false, {}};
  // A DWORD is decoded from the raw data. Any other type reads as a success with empty text.
  std::string_view data = dropTrailingNul(value->data);
  switch (value->type) {
  case ValueType::String:
  case ValueType::ExpandString: return {true, std::string(data)};
  case ValueType::Dword: return {true, std::to_string(littleEndian32(value->data))};
  default: return {true, {}};
  }
}

bool SettingsStore::regWriteText(Hive root, std::string_view subkey, std::string_view name,
                                 std::string_view text) {
  grantKeyAccess(root, subkey, p_.environment.userName());
  // createKey returns an error value, so a true one means failure.
  if (p_.registry.createKey(root, subkey))
    return false;
  return !p_.registry.setValue(root, subkey, name, ValueType::String, text);
}

RegistryPath SettingsStore::splitRegistryPath(std::string_view path) {
  // An empty path fails the first test, since its substr is "". For example
  // "HKEY_LOCAL_MACHINE\\Software\\X" gives LocalMachine and "Software\\X", "HKEY_USERS" gives an
  // empty subkey, and an unknown HKEY_ name gives Hive::None.
  if (path.substr(0, 5) != "HKEY_" || path.empty() || path.back() == '\\') {
    p_.notifier.messageBox("Incorrect Format:\n\n" + std::string(path));
    return {};
  }
  std::size_t cut = path.find('\\');
  std::string_view rootName = path.substr(0, cut);
  std::string_view subkey = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
  return {hiveFromName(rootName), std::string(subkey)};
}

bool SettingsStore::regWriteNumber(std::string_view path, std::string_view name,
                                   std::uint32_t number) {
  RegistryPath where = splitRegistryPath(path);
  if (where.root == Hive::None)
    return false;
  grantKeyAccess(where.root, where.subkey, p_.environment.userName());
  // Unlike regWriteText, a missing key is not created.
  if (!p_.registry.keyExists(where.root, where.subkey))
    return false; // the key is not created
  return !p_.registry.setValue(where.root, where.subkey, name, ValueType::Dword,
                               toLittleEndian32(number));
}

// Gives "Error" for a refused path, a missing value or data shorter than 4 bytes. Any value of 4
// or more bytes reads as a number, whatever its type, and no access is granted first.
std::string SettingsStore::regReadNumber(std::string_view path, std::string_view name) {
  RegistryPath where = splitRegistryPath(path);
  if (where.root == Hive::None)
    return "Error";
  auto value = p_.registry.queryValue(where.root, where.subkey, name);
  if (!value || value->data.size() < 4)
    return "Error";
  return std::to_string(littleEndian32(value->data));
}

// The abbreviations compare without regard to case. Anything else is taken as a file path and must
// be an existing regular file, so a missing INI file is Invalid.
SourceKind SettingsStore::classifySource(std::string_view source) {
  std::string upper = toUpper(source);
  if (upper == "HKCU")
    return SourceKind::CurrentUser;
  if (upper == "HKLM")
    return SourceKind::LocalMachine;
  if (upper == "HKU")
    return SourceKind::Users;
  if (upper == "HKCR")
    return SourceKind::ClassesRoot;
  auto status = p_.files.status(std::string(source));
  if (status && status->kind == platform::FileKind::Regular)
    return SourceKind::IniFile;
  return SourceKind::Invalid;
}

// The type letter "S" reads text, "B" a bool, "D" a number, and any other letter text. Only "S"
// reads INI files. The status is 0, kInvalidSource, the registry's error, or the no-such-file
// value when an INI key or file is missing and the fallback is returned.
ReadResult SettingsStore::fReadValue(std::string_view source, std::string_view subkeyOrSection,
                                     std::string_view name, std::string_view type,
                                     const std::string& fallback) {
  std::string letter = toUpper(type);
  SourceKind kind = classifySource(source);
  if (kind == SourceKind::Invalid)
    return {fallback, kInvalidSource};

  if (kind == SourceKind::IniFile) {
    if (letter != "S")
      return {fallback, 0}; // read as an integer with default 0; the value keeps the default
    auto text = p_.files.readFile(std::string(source));
    std::optional<std::string> found;
    if (text)
      found = iniLookup(*text, subkeyOrSection, name);
    std::string value = found ? *found : fallback;
    if (value.size() > kIniBufferChars - 1)
      value.resize(kIniBufferChars - 1);
    return {value, found ? 0 : static_cast<int>(std::errc::no_such_file_or_directory)};
  }

  auto value = p_.registry.queryValue(hiveOfSource(kind), subkeyOrSection, name);
  if (!value)
    return {fallback, value.error().value()};
  // True when either of the first two bytes is nonzero. Data shorter than 2 bytes gives false.
  if (letter == "B")
    return {value->data.size() >= 2 && (value->data[0] != 0 || value->data[1] != 0), 0};
  if (letter == "D")
    return {littleEndian32(value->data), 0};
  return {std::string(dropTrailingNul(value->data)), 0};
}

// An INI key is not removed: the whole file is rewritten with the key blanked, and added when
// absent. Returns 0 on success, else an error number or kInvalidSource.
int SettingsStore::deleteValue(std::string_view source, std::string_view subkeyOrSection,
                               std::string_view name) {
  SourceKind kind = classifySource(source);
  if (kind == SourceKind::Invalid)
    return kInvalidSource;
  if (kind == SourceKind::IniFile) {
    std::string path(source);
    auto text = p_.files.readFile(path);
    if (!text)
      return text.error().value();
    return p_.files.writeFile(path, iniBlankKey(*text, subkeyOrSection, name)).value();
  }
  return p_.registry.deleteValue(hiveOfSource(kind), subkeyOrSection, name).value();
}

// A multi-string drops its last two bytes, the closing NULs, and keeps the inner separators:
// "a\0b\0\0" gives "a\0b". Binary data stays raw, and any other type gives the fallback.
RegistryData registryData(const RegistryValue& value, RegistryData fallback) {
  const std::string& data = value.data;
  switch (value.type) {
  case ValueType::String:
  case ValueType::ExpandString: return std::string(dropTrailingNul(data));
  case ValueType::Binary: return Bytes{data};
  case ValueType::Dword: return littleEndian32(data);
  case ValueType::MultiString:
    return data.size() >= 2 ? data.substr(0, data.size() - 2) : std::string();
  default: return fallback; // an unsupported value type
  }
}

// Any failure to read the value gives the fallback.
RegistryData SettingsStore::getRegistryValue(Hive root, std::string_view subkey,
                                             std::string_view name, RegistryData fallback) {
  auto value = p_.registry.queryValue(root, subkey, name);
  if (!value)
    return fallback;
  return registryData(*value, std::move(fallback));
}

bool SettingsStore::regKeyExists(Hive root, std::string_view subkey) {
  return p_.registry.keyExists(root, subkey);
}

namespace {

/// Appends the trimmed, non-blank names that `list` reports for a key in `hive`; 0,
/// kInvalidSource (no hive) or the error number.
template <typename List, typename NameOf>
int appendNames(Hive hive, List&& list, NameOf&& nameOf, std::vector<std::string>& names) {
  // For example a subkey list {" a ", "", "b"} appends "a" and "b".
  if (hive == Hive::None)
    return kInvalidSource;
  auto listed = list(hive);
  if (!listed)
    return listed.error().value();
  for (const auto& item : *listed)
    if (std::string_view name = trimBlanks(nameOf(item)); !name.empty())
      names.emplace_back(name);
  return 0;
}

} // namespace

// The root is an abbreviation. An INI file source has no hive and gives kInvalidSource. Names are
// appended to `names`, not replacing it.
int SettingsStore::listValueNames(std::string_view root, std::string_view subkey,
                                  std::vector<std::string>& names) {
  return appendNames(
      hiveOfSource(classifySource(root)), [&](Hive hive) { return p_.registry.values(hive, subkey); },
      [](const RegistryValue& value) { return std::string_view(value.name); }, names);
}

int SettingsStore::listSubkeys(std::string_view root, std::string_view subkey,
                               std::vector<std::string>& names) {
  return appendNames(
      hiveOfSource(classifySource(root)), [&](Hive hive) { return p_.registry.subkeys(hive, subkey); },
      [](const std::string& key) { return std::string_view(key); }, names);
}

// True when the tree was deleted, since deleteTree returns an error value.
bool SettingsStore::deleteRegistryTree(Hive root, std::string_view subkey) {
  return !p_.registry.deleteTree(root, subkey);
}

// A missing value gives empty text. Access is granted first, through regReadText.
std::string SettingsStore::setting(std::string_view name) {
  return regReadText(Hive::LocalMachine, kSettingsKey, name).second;
}

bool SettingsStore::setSetting(std::string_view name, std::string_view text) {
  return regWriteText(Hive::LocalMachine, kSettingsKey, name, text);
}

namespace {

// No value, or a type other than the string types, gives an empty list. Empty strings are removed
// in every case.
std::vector<std::string> stringsOfValue(const RegistryValue* value) {
  std::vector<std::string> strings;
  if (!value)
    return strings;
  if (value->type == ValueType::MultiString)
    strings = decodeMultiString(value->data);
  else if (value->type == ValueType::String || value->type == ValueType::ExpandString)
    strings.emplace_back(dropTrailingNul(value->data));
  std::erase_if(strings, [](const std::string& s) { return s.empty(); });
  return strings;
}

} // namespace

// A missing value reads as an empty list, while any other error gives nullopt.
std::optional<std::vector<std::string>> SettingsStore::valueStrings(std::string_view key,
                                                                    std::string_view name) {
  auto value = p_.registry.queryValue(Hive::LocalMachine, key, name);
  if (!value && value.error() != std::errc::no_such_file_or_directory)
    return std::nullopt;
  return stringsOfValue(value ? &*value : nullptr);
}

// `change` gets the current strings and returns nullopt to keep the value. When nothing is stored,
// nullopt writes an empty multi-string. Any change is written as a multi-string, even over a
// single string.
bool SettingsStore::changeValueStrings(std::string_view key, std::string_view name,
                                       const StringsChange& change) {
  if (p_.registry.createKey(Hive::LocalMachine, key))
    return false;
  auto written =
      p_.registry.modifyValue(Hive::LocalMachine, key, name, [&](const RegistryValue* current) {
        std::optional<std::vector<std::string>> changed = change(stringsOfValue(current));
        if (!changed && current)
          return *current;
        return RegistryValue{std::string(name), ValueType::MultiString,
                             encodeMultiString(changed ? *changed : std::vector<std::string>{})};
      });
  return static_cast<bool>(written);
}

// Each value is read again by name through regReadText, which grants access on each read and
// renders DWORDs as decimal text.
std::vector<std::pair<std::string, std::string>> SettingsStore::storedSettings() {
  std::vector<std::pair<std::string, std::string>> out;
  auto values = p_.registry.values(Hive::LocalMachine, kSettingsKey);
  if (!values)
    return out;
  for (const RegistryValue& value : *values)
    out.emplace_back(value.name, regReadText(Hive::LocalMachine, kSettingsKey, value.name).second);
  return out;
}

// The stored value is read as a DWORD, or else as the leading integer of its text, and is written
// back as text. For example "12abc" plus 3 stores "15". A failed write returns 0.
long long SettingsStore::addToCounter(std::string_view name, long long delta) {
  if (!p_.registry.keyExists(Hive::LocalMachine, kSettingsKey))
    platform::ignoreError(p_.registry.createKey(Hive::LocalMachine, kSettingsKey),
                          "without the key the change below fails, and says so by its 0");
  grantKeyAccess(Hive::LocalMachine, kSettingsKey, p_.environment.userName());
  long long total = 0;
  auto written = p_.registry.modifyValue(
      Hive::LocalMachine, kSettingsKey, name, [&](const RegistryValue* current) {
        long long now = 0;
        if (current && current->type == ValueType::Dword)
          now = littleEndian32(current->data);
        else if (current)
          now = leadingInteger(dropTrailingNul(current->data));
        // Set inside the callback so the total written is the one returned.
        total = now + delta;
        return RegistryValue{std::string(name), ValueType::String, std::to_string(total)};
      });
  return written ? total : 0;
}

} // namespace quorvane::app
