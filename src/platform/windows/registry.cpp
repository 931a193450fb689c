// SPDX-License-Identifier: Apache-2.0
// The Windows registry through the Win32 registry calls. Text values (REG_SZ, REG_EXPAND_SZ,
// REG_MULTI_SZ) are UTF-16 in the registry and UTF-8 to the product, NULs kept where they are.
// Names are counted, not NUL-terminated: the registry lets a name hold NUL characters (the Win32
// calls that take a name would read it only up to the first one), so listings take each name
// with the length the system gives, and a name holding a NUL is opened, read, written and
// deleted through ntdll's calls, which take a name with its length.
#include "platform/windows/windows_platform.h"

#include "platform/windows/wide.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

// ntdll's registry calls that take a name with its length (not declared by the SDK headers).
extern "C" {
NTSTATUS NTAPI NtOpenKey(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
NTSTATUS NTAPI NtQueryValueKey(HANDLE key, PUNICODE_STRING name, ULONG informationClass,
                               PVOID information, ULONG length, PULONG resultLength);
NTSTATUS NTAPI NtSetValueKey(HANDLE key, PUNICODE_STRING name, ULONG titleIndex, ULONG type,
                             PVOID data, ULONG size);
NTSTATUS NTAPI NtDeleteValueKey(HANDLE key, PUNICODE_STRING name);
NTSTATUS NTAPI NtDeleteKey(HANDLE key);
}

namespace quorvane::platform::windows {
namespace {

constexpr ULONG kKeyValuePartialInformation = 2;
constexpr NTSTATUS kStatusBufferOverflow = static_cast<NTSTATUS>(0x80000005L);
constexpr NTSTATUS kStatusBufferTooSmall = static_cast<NTSTATUS>(0xC0000023L);

/// KEY_VALUE_PARTIAL_INFORMATION's fixed part; the data follows it.
struct ValuePartialHeader {
  ULONG titleIndex;
  ULONG type;
  ULONG dataLength;
};

std::error_code ntError(NTSTATUS status) { return win32Error(::RtlNtStatusToDosError(status)); }

bool holdsNul(std::wstring_view name) { return name.find(L'\0') != std::wstring_view::npos; }

/// The name as the ntdll calls take it (length in bytes, no NUL needed); it points into `name`.
ErrorOr<UNICODE_STRING> countedName(const std::wstring& name) {
  if (name.size() * sizeof(wchar_t) > 0xFFFE)
    return std::errc::invalid_argument; // longer than any name the registry holds
  UNICODE_STRING counted;
  counted.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  counted.MaximumLength = counted.Length;
  counted.Buffer = const_cast<wchar_t*>(name.data());
  return counted;
}

/// The predefined key of a root (the handle values sign-extend on 64-bit Windows).
HKEY rootKey(Hive hive) {
  switch (hive) {
  case Hive::ClassesRoot:
    return HKEY_CLASSES_ROOT;
  case Hive::CurrentUser:
    return HKEY_CURRENT_USER;
  case Hive::LocalMachine:
    return HKEY_LOCAL_MACHINE;
  case Hive::Users:
    return HKEY_USERS;
  case Hive::PerformanceData:
    return HKEY_PERFORMANCE_DATA;
  case Hive::CurrentConfig:
    return HKEY_CURRENT_CONFIG;
  default:
    return nullptr;
  }
}

std::wstring keyPath(std::string_view path) {
  std::wstring wide = widen(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  while (!wide.empty() && wide.back() == L'\\')
    wide.pop_back();
  return wide;
}

class Key {
public:
  Key() = default;
  explicit Key(HKEY key) : key_(key) {}
  Key(Key&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
  ~Key() {
    if (key_)
      ::RegCloseKey(key_);
  }
  Key& operator=(Key&& other) noexcept {
    if (this != &other) {
      if (key_)
        ::RegCloseKey(key_);
      key_ = std::exchange(other.key_, nullptr);
    }
    return *this;
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }

private:
  HKEY key_ = nullptr;
};

/// Opens one name below an open key by its counted name (a symbolic key as itself).
ErrorOr<Key> openSubkey(HKEY parent, const std::wstring& name, REGSAM access) {
  auto counted = countedName(name);
  if (!counted)
    return counted.error();
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &*counted, OBJ_CASE_INSENSITIVE | OBJ_OPENLINK, parent,
                             nullptr);
  HANDLE key = nullptr;
  if (NTSTATUS status = NtOpenKey(&key, access, &attributes); status < 0)
    return ntError(status);
  return Key(static_cast<HKEY>(key));
}

ErrorOr<Key> openKey(Hive hive, std::string_view path, REGSAM access) {
  HKEY root = rootKey(hive);
  if (!root)
    return std::errc::invalid_argument;
  // The names before the first one that holds a NUL go through the Win32 call (it knows the
  // predefined roots and their views); that name and the ones after it are opened one at a time
  // by their counted names.
  std::wstring wide = keyPath(path);
  std::size_t nul = wide.find(L'\0');
  std::size_t cut = nul == std::wstring::npos ? wide.size() : wide.rfind(L'\\', nul);
  if (cut == std::wstring::npos)
    cut = 0;
  std::wstring head = wide.substr(0, cut);
  HKEY key = nullptr;
  // A symbolic key is opened as itself: walks do not follow it.
  LSTATUS status =
      ::RegOpenKeyExW(root, head.c_str(), REG_OPTION_OPEN_LINK, access | KEY_WOW64_64KEY, &key);
  if (status != ERROR_SUCCESS)
    return win32Error(static_cast<unsigned long>(status));
  Key opened(key);
  std::wstring_view rest = std::wstring_view(wide).substr(cut);
  while (!rest.empty()) {
    std::size_t end = rest.find(L'\\');
    std::wstring name(rest.substr(0, end));
    rest = end == std::wstring_view::npos ? std::wstring_view() : rest.substr(end + 1);
    if (name.empty())
      continue;
    auto below = openSubkey(opened.get(), name, access);
    if (!below)
      return below.error();
    opened = std::move(*below);
  }
  return opened;
}

bool isText(ValueType type) {
  return type == ValueType::String || type == ValueType::ExpandString ||
         type == ValueType::MultiString;
}

/// The registry's bytes of a value as the product writes them.
std::string toStored(ValueType type, std::string_view data) {
  if (!isText(type))
    return std::string(data);
  std::wstring wide = widen(data);
  if (wide.empty() || wide.back() != L'\0')
    wide.push_back(L'\0'); // text values end in a NUL in the registry
  return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
}

/// The product's bytes of a value the registry holds.
std::string fromStored(ValueType type, const unsigned char* bytes, DWORD size) {
  if (!isText(type))
    return std::string(reinterpret_cast<const char*>(bytes), size);
  std::wstring wide(size / sizeof(wchar_t), L'\0');
  std::memcpy(wide.data(), bytes, wide.size() * sizeof(wchar_t)); // the data need not be aligned
  return narrow(wide);
}

/// A value by its counted name (one that holds a NUL).
ErrorOr<RegistryValue> readCountedValue(HKEY key, const std::wstring& name) {
  auto counted = countedName(name);
  if (!counted)
    return counted.error();
  std::vector<unsigned char> bytes(sizeof(ValuePartialHeader) + 256);
  for (;;) {
    ULONG needed = 0;
    NTSTATUS status = NtQueryValueKey(key, &*counted, kKeyValuePartialInformation, bytes.data(),
                                      static_cast<ULONG>(bytes.size()), &needed);
    if ((status == kStatusBufferOverflow || status == kStatusBufferTooSmall) &&
        needed > bytes.size()) {
      bytes.resize(needed);
      continue;
    }
    if (status < 0)
      return ntError(status);
    ValuePartialHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (header.dataLength > bytes.size() - sizeof header)
      return std::errc::io_error;
    ValueType kind = static_cast<ValueType>(header.type);
    return RegistryValue{narrow(name), kind,
                         fromStored(kind, bytes.data() + sizeof header, header.dataLength)};
  }
}

ErrorOr<RegistryValue> readValue(HKEY key, const std::wstring& name) {
  if (holdsNul(name))
    return readCountedValue(key, name);
  std::vector<unsigned char> bytes(256);
  for (;;) {
    DWORD type = 0, size = static_cast<DWORD>(bytes.size());
    LSTATUS status = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, bytes.data(), &size);
    if (status == ERROR_MORE_DATA) {
      bytes.resize(size + 2);
      continue;
    }
    if (status != ERROR_SUCCESS)
      return win32Error(static_cast<unsigned long>(status));
    ValueType kind = static_cast<ValueType>(type);
    return RegistryValue{narrow(name), kind, fromStored(kind, bytes.data(), size)};
  }
}

/// The longest value name (in characters), value data (in bytes) and subkey name of a key.
struct KeySizes {
  DWORD valueName = 0;
  DWORD valueData = 0;
  DWORD subkeyName = 0;
};

ErrorOr<KeySizes> keySizes(HKEY key) {
  KeySizes sizes;
  LSTATUS status =
      ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &sizes.subkeyName, nullptr,
                         nullptr, &sizes.valueName, &sizes.valueData, nullptr, nullptr);
  if (status != ERROR_SUCCESS)
    return win32Error(static_cast<unsigned long>(status));
  return sizes;
}

/// Every value with its data, each read in the call that lists it: the name comes with its
/// length, so a name holding a NUL is listed whole and nothing is looked up by name again.
ErrorOr<std::vector<RegistryValue>> readValues(HKEY key) {
  std::vector<RegistryValue> values;
  auto sizes = keySizes(key);
  if (!sizes)
    return sizes.error();
  std::vector<wchar_t> name(sizes->valueName + 2);
  std::vector<unsigned char> data(sizes->valueData + 2);
  int grown = 0;
  for (DWORD index = 0;;) {
    DWORD length = static_cast<DWORD>(name.size());
    DWORD type = 0, size = static_cast<DWORD>(data.size());
    LSTATUS status =
        ::RegEnumValueW(key, index, name.data(), &length, nullptr, &type, data.data(), &size);
    if (status == ERROR_NO_MORE_ITEMS)
      return values;
    if (status == ERROR_MORE_DATA && ++grown < 8) {
      // A value grew since the sizes were read: read them again and retry this one.
      if (sizes = keySizes(key); !sizes)
        return sizes.error();
      name.resize(std::max<std::size_t>(name.size() * 2, sizes->valueName + 2));
      data.resize(std::max<std::size_t>(data.size(), std::max(size, sizes->valueData) + 2));
      continue;
    }
    if (status != ERROR_SUCCESS)
      return win32Error(static_cast<unsigned long>(status));
    ValueType kind = static_cast<ValueType>(type);
    values.push_back({narrow(std::wstring_view(name.data(), length)), kind,
                      fromStored(kind, data.data(), size)});
    ++index;
    grown = 0;
  }
}

ErrorOr<std::vector<std::string>> readSubkeys(HKEY key) {
  std::vector<std::string> names;
  auto sizes = keySizes(key);
  if (!sizes)
    return sizes.error();
  std::vector<wchar_t> name(std::max<DWORD>(sizes->subkeyName, 255) + 2);
  int grown = 0;
  for (DWORD index = 0;;) {
    DWORD length = static_cast<DWORD>(name.size());
    LSTATUS status =
        ::RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS)
      break;
    if (status == ERROR_MORE_DATA && ++grown < 8) {
      name.resize(name.size() * 2);
      continue;
    }
    if (status != ERROR_SUCCESS)
      return win32Error(static_cast<unsigned long>(status));
    names.push_back(narrow(std::wstring_view(name.data(), length)));
    ++index;
    grown = 0;
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return foldRegistryName(a) < foldRegistryName(b);
  });
  return names;
}

/// Deletes an open key (opened with DELETE) and, `withSubkeys`, every key below it, each opened
/// by its counted name below its parent's handle: no path is looked up again, and a name holding
/// a NUL (which the Win32 deletion calls would cut short, naming another key) is deleted as
/// itself. A symbolic key goes as itself, never what it points to.
std::error_code deleteOpenKey(HKEY key, bool withSubkeys, int depth = 0) {
  auto names = readSubkeys(key);
  if (!names)
    return names.error();
  if (!names->empty() && !withSubkeys)
    return std::make_error_code(std::errc::directory_not_empty);
  if (depth > 512) // deeper than the registry lets keys go
    return std::make_error_code(std::errc::too_many_links);
  for (const std::string& name : *names) {
    auto child = openSubkey(key, widen(name), KEY_READ | DELETE);
    if (!child) {
      if (child.error() == std::errc::no_such_file_or_directory)
        continue; // gone meanwhile
      return child.error();
    }
    if (std::error_code error = deleteOpenKey(child->get(), true, depth + 1))
      return error;
  }
  NTSTATUS status = NtDeleteKey(key);
  return status < 0 ? ntError(status) : std::error_code();
}

/// Held across a read and a write of modifyValue: other copies of the product wait.
class ChangeMutex {
public:
  ChangeMutex() : mutex_(::CreateMutexW(nullptr, FALSE, L"Local\\QuorvaneRegistryChange")) {
    if (mutex_)
      ::WaitForSingleObject(mutex_, INFINITE);
  }
  ~ChangeMutex() {
    if (mutex_) {
      ::ReleaseMutex(mutex_);
      ::CloseHandle(mutex_);
    }
  }
  ChangeMutex(const ChangeMutex&) = delete;
  ChangeMutex& operator=(const ChangeMutex&) = delete;

private:
  HANDLE mutex_;
};

} // namespace

std::error_code WindowsRegistry::createKey(Hive hive, std::string_view path) {
  HKEY root = rootKey(hive);
  if (!root)
    return std::make_error_code(std::errc::invalid_argument);
  if (holdsNul(keyPath(path)))
    return std::make_error_code(std::errc::invalid_argument); // the product makes no such key
  HKEY key = nullptr;
  LSTATUS status = ::RegCreateKeyExW(root, keyPath(path).c_str(), 0, nullptr, 0,
                                     KEY_READ | KEY_WOW64_64KEY, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS)
    return win32Error(static_cast<unsigned long>(status));
  ::RegCloseKey(key);
  return {};
}

bool WindowsRegistry::keyExists(Hive hive, std::string_view path) {
  return static_cast<bool>(openKey(hive, path, KEY_QUERY_VALUE));
}

ErrorOr<std::vector<std::string>> WindowsRegistry::subkeys(Hive hive, std::string_view path) {
  auto key = openKey(hive, path, KEY_ENUMERATE_SUB_KEYS);
  if (!key)
    return key.error();
  return readSubkeys(key->get());
}

ErrorOr<std::vector<RegistryValue>> WindowsRegistry::values(Hive hive, std::string_view path) {
  auto key = openKey(hive, path, KEY_QUERY_VALUE);
  if (!key)
    return key.error();
  return readValues(key->get());
}

ErrorOr<RegistryValue> WindowsRegistry::queryValue(Hive hive, std::string_view path,
                                                   std::string_view name) {
  auto key = openKey(hive, path, KEY_QUERY_VALUE);
  if (!key)
    return key.error();
  return readValue(key->get(), widen(name));
}

std::error_code WindowsRegistry::setValue(Hive hive, std::string_view path, std::string_view name,
                                          ValueType type, std::string_view data) {
  auto key = openKey(hive, path, KEY_SET_VALUE);
  if (!key)
    return key.error();
  std::string stored = toStored(type, data);
  std::wstring wide = widen(name);
  if (holdsNul(wide)) {
    auto counted = countedName(wide);
    if (!counted)
      return counted.error();
    NTSTATUS status = NtSetValueKey(key->get(), &*counted, 0, static_cast<ULONG>(type),
                                    stored.data(), static_cast<ULONG>(stored.size()));
    return status < 0 ? ntError(status) : std::error_code();
  }
  LSTATUS status = ::RegSetValueExW(key->get(), wide.c_str(), 0, static_cast<DWORD>(type),
                                    reinterpret_cast<const BYTE*>(stored.data()),
                                    static_cast<DWORD>(stored.size()));
  return status == ERROR_SUCCESS ? std::error_code()
                                 : win32Error(static_cast<unsigned long>(status));
}

std::error_code WindowsRegistry::deleteValue(Hive hive, std::string_view path,
                                             std::string_view name) {
  auto key = openKey(hive, path, KEY_SET_VALUE);
  if (!key)
    return key.error();
  std::wstring wide = widen(name);
  if (holdsNul(wide)) {
    auto counted = countedName(wide);
    if (!counted)
      return counted.error();
    NTSTATUS status = NtDeleteValueKey(key->get(), &*counted);
    return status < 0 ? ntError(status) : std::error_code();
  }
  LSTATUS status = ::RegDeleteValueW(key->get(), wide.c_str());
  return status == ERROR_SUCCESS ? std::error_code()
                                 : win32Error(static_cast<unsigned long>(status));
}

ErrorOr<RegistryValue> WindowsRegistry::modifyValue(Hive hive, std::string_view path,
                                                    std::string_view name,
                                                    const ValueChange& change) {
  ChangeMutex held;
  auto key = openKey(hive, path, KEY_QUERY_VALUE | KEY_SET_VALUE);
  if (!key)
    return key.error();
  auto current = readValue(key->get(), widen(name));
  if (!current && current.error() != std::errc::no_such_file_or_directory)
    return current.error();
  RegistryValue next = change(current ? &*current : nullptr);
  next.name = std::string(name);
  if (std::error_code error = setValue(hive, path, name, next.type, next.data))
    return error;
  return next;
}

std::error_code WindowsRegistry::walkTree(Hive hive, std::string_view path,
                                          const std::function<bool(const KeyVisit&)>& visit) {
  // Pre-order with an explicit stack of paths below the start; symbolic keys are opened as
  // themselves (see openKey), so no key leads back to an ancestor.
  std::string start(path);
  std::vector<std::string> stack{""};
  bool first = true;
  while (!stack.empty()) {
    std::string below = std::move(stack.back());
    stack.pop_back();
    std::string full = below.empty() ? start : start.empty() ? below : start + "\\" + below;
    auto key = openKey(hive, full, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS);
    if (!key && first)
      return key.error();
    first = false;
    if (!key) { // listed by its parent, and now gone or shut
      if (!visit({below, {}, key.error()}))
        return {};
      continue;
    }
    auto values = readValues(key->get());
    auto names = readSubkeys(key->get());
    std::error_code error = !values ? values.error() : !names ? names.error() : std::error_code();
    if (!visit({below, values ? std::move(*values) : std::vector<RegistryValue>{}, error}))
      return {};
    if (!names)
      continue;
    for (auto name = names->rbegin(); name != names->rend(); ++name)
      stack.push_back(below.empty() ? *name : below + "\\" + *name);
  }
  return {};
}

std::error_code WindowsRegistry::deleteKey(Hive hive, std::string_view path) {
  if (keyPath(path).empty())
    return std::make_error_code(std::errc::invalid_argument); // a root stays
  auto key = openKey(hive, path, KEY_READ | DELETE);
  return key ? deleteOpenKey(key->get(), false) : key.error();
}

std::error_code WindowsRegistry::deleteTree(Hive hive, std::string_view path) {
  if (keyPath(path).empty())
    return std::make_error_code(std::errc::invalid_argument); // a root stays
  auto key = openKey(hive, path, KEY_READ | DELETE);
  return key ? deleteOpenKey(key->get(), true) : key.error();
}

ErrorOr<AccessList> WindowsRegistry::accessList(Hive hive, std::string_view path) {
  auto key = openKey(hive, path, READ_CONTROL);
  if (!key)
    return key.error();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (DWORD status = ::GetSecurityInfo(key->get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, &dacl, nullptr, &descriptor);
      status != ERROR_SUCCESS)
    return win32Error(status);
  AccessList list;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (::GetSecurityDescriptorControl(descriptor, &control, &revision))
    list.control = static_cast<std::uint16_t>(control);
  for (DWORD index = 0; dacl && index < dacl->AceCount; ++index) {
    void* raw = nullptr;
    if (!::GetAce(dacl, index, &raw))
      continue;
    auto* header = static_cast<ACE_HEADER*>(raw);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE)
      continue; // object and audit entries say nothing the product reads
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw); // the denied layout is the same
    PSID sid = &ace->SidStart;
    AccessEntry entry;
    entry.allow = header->AceType == ACCESS_ALLOWED_ACE_TYPE;
    entry.mask = ace->Mask;
    entry.flags = header->AceFlags;
    LPWSTR text = nullptr;
    if (::ConvertSidToStringSidW(sid, &text)) {
      entry.identifier = narrow(text);
      ::LocalFree(text);
    }
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    if (::LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
      entry.account = narrow(std::wstring_view(name, nameSize));
    list.entries.push_back(std::move(entry));
  }
  ::LocalFree(descriptor);
  return list;
}

std::error_code WindowsRegistry::setAccessList(Hive hive, std::string_view path,
                                               const AccessList& list) {
  auto key = openKey(hive, path, READ_CONTROL | WRITE_DAC);
  if (!key)
    return key.error();
  // The explicit entries are written; the inherited ones are the system's to compute.
  std::vector<std::vector<unsigned char>> sids;
  DWORD size = sizeof(ACL);
  for (const AccessEntry& entry : list.entries) {
    if (entry.inherited())
      continue;
    PSID sid = nullptr;
    if (!::ConvertStringSidToSidW(widen(entry.identifier).c_str(), &sid))
      return lastWin32Error();
    DWORD length = ::GetLengthSid(sid);
    auto* begin = static_cast<unsigned char*>(sid);
    sids.emplace_back(begin, begin + length);
    ::LocalFree(sid);
    size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + length;
  }
  std::vector<unsigned char> buffer(size);
  auto* acl = reinterpret_cast<PACL>(buffer.data());
  if (!::InitializeAcl(acl, size, ACL_REVISION))
    return lastWin32Error();
  std::size_t next = 0;
  for (const AccessEntry& entry : list.entries) {
    if (entry.inherited())
      continue;
    PSID sid = sids[next++].data();
    BYTE flags = static_cast<BYTE>(entry.flags & ~access::Inherited);
    BOOL added = entry.allow ? ::AddAccessAllowedAceEx(acl, ACL_REVISION, flags, entry.mask, sid)
                             : ::AddAccessDeniedAceEx(acl, ACL_REVISION, flags, entry.mask, sid);
    if (!added)
      return lastWin32Error();
  }
  SECURITY_INFORMATION what =
      DACL_SECURITY_INFORMATION |
      ((list.control & access::Protected) ? PROTECTED_DACL_SECURITY_INFORMATION
                                          : UNPROTECTED_DACL_SECURITY_INFORMATION);
  DWORD status =
      ::SetSecurityInfo(key->get(), SE_REGISTRY_KEY, what, nullptr, nullptr, acl, nullptr);
  return status == ERROR_SUCCESS ? std::error_code() : win32Error(status);
}

} // namespace quorvane::platform::windows
