// SPDX-License-Identifier: Apache-2.0
// The collector: the startup places read through the platform, gathered in one list, and what
// the places' readers share (the environment, the files of a folder, the registry's keys).
#include "scan/startup.h"

#include <algorithm>
#include <type_traits>

namespace quorvane::scan {

// Run-key candidates come first and are the only ones here with a reference; every other source
// adds its paths with an empty reference. Clearing `notices` first drops anything an earlier call
// (this one or registeredComponents) left there.
std::vector<StartupCandidate> StartupCollector::scanStartupEntries() {
  notices.clear();
  std::vector<StartupCandidate> out = runKeyEntries();
  for (std::string& path : autostartFiles())
    out.push_back({std::move(path), {}});
  for (std::string& path : scheduledTaskProgramPaths())
    out.push_back({std::move(path), {}});
  for (std::string& path : serviceProgramPaths())
    out.push_back({std::move(path), {}});
  return out;
}

// The order is cron first, then the timers of the system's unit folders, then those of the user's,
// then scheduled tasks.
std::vector<std::string> StartupCollector::scheduledTaskProgramPaths() {
  std::vector<std::string> out = cronProgramPaths();
  for (std::string& path : timerExecs(unitFolders))
    out.push_back(std::move(path));
  for (std::string& path : timerExecs(userUnitFolderList()))
    out.push_back(std::move(path));
  for (std::string& path : taskProgramPaths())
    out.push_back(std::move(path));
  return out;
}

// The same order as the timers: the system's unit folders, then the user's, then the services the
// registry names.
std::vector<std::string> StartupCollector::serviceProgramPaths() {
  std::vector<std::string> out = serviceExecs(unitFolders);
  for (std::string& path : serviceExecs(userUnitFolderList()))
    out.push_back(std::move(path));
  for (std::string& path : registeredServicePaths())
    out.push_back(std::move(path));
  return out;
}

// The lambda captures `this`, so the lookup it returns must not be used after the collector is
// gone.
VariableLookup StartupCollector::variables() {
  return [this](const std::string& name) { return p_.environment.variable(name); };
}

// Passing isFile lets extractProgramPath keep an extension cut only when it names a regular file,
// and find a bare name in the PATH folders.
std::string StartupCollector::programOf(std::string_view command) {
  return extractProgramPath(command, variables(),
                            [this](const std::string& path) { return isFile(path); });
}

// A path whose status cannot be read counts as not a file, the same as a folder or any other
// non-regular kind.
bool StartupCollector::isFile(const std::string& path) {
  auto status = p_.files.status(path);
  return status && status->kind == platform::FileKind::Regular;
}

// Sorting by name makes the order independent of how the platform lists the folder. A folder that
// cannot be listed gives an empty list rather than an error.
std::vector<std::string> StartupCollector::regularFilesIn(const std::string& folder) {
  std::vector<std::string> files;
  auto entries = p_.files.listDirectory(folder);
  if (!entries)
    return files;
  std::sort(
      entries->begin(), entries->end(),
      [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
  for (const platform::DirEntry& entry : *entries)
    if (entry.kind == platform::FileKind::Regular)
      files.push_back(platform::joinPath(folder, entry.name));
  return files;
}

// A variable that is set but empty counts as unset: with XDG_CONFIG_HOME="" and HOME="/home/a" the
// result is "/home/a/.config".
std::optional<std::string> StartupCollector::configFolder() {
  if (auto config = p_.environment.variable("XDG_CONFIG_HOME"); config && !config->empty())
    return *config;
  if (auto home = p_.environment.variable("HOME"); home && !home->empty())
    return platform::joinPath(*home, ".config");
  return std::nullopt;
}

namespace {

// Joins the hive's name and the key with one backslash, the form that RegistryNotice::key holds.
std::string fullKeyName(platform::Hive hive, const std::string& key) {
  return std::string(platform::hiveName(hive)) + "\\" + key;
}

/// The name a key's listing shows: a value's name, or a subkey.
const std::string& nameOf(const platform::RegistryValue& value) { return value.name; }
// The two overloads let checkedListing take the name from either kind of item.
const std::string& nameOf(const std::string& subkey) { return subkey; }

} // namespace

// An Unreadable notice carries no name, has `subkey` false, and takes the error's message as its
// reason.
void StartupCollector::noteUnreadableKey(platform::Hive hive, const std::string& key,
                                         std::error_code why) {
  notices.push_back(
      {RegistryNotice::Kind::Unreadable, fullKeyName(hive, key), {}, false, why.message()});
}

template <typename Item>
std::optional<std::vector<Item>>
StartupCollector::checkedListing(platform::Hive hive, const std::string& key, bool mayBeAbsent,
                                 platform::ErrorOr<std::vector<Item>> listed) {
  // A key that is not there is silent only when `mayBeAbsent` is set; any other error, or absence
  // when presence is expected, adds a notice. Either way the caller gets nothing.
  if (!listed) {
    if (!mayBeAbsent || listed.error() != std::errc::no_such_file_or_directory)
      noteUnreadableKey(hive, key, listed.error());
    return std::nullopt;
  }
  // Subkey listings are lists of strings, so a hidden name found in one is marked as a subkey.
  constexpr bool isKey = std::is_same_v<Item, std::string>;
  for (const Item& item : *listed)
    if (const std::string& name = nameOf(item); platform::isHiddenRegistryName(name))
      notices.push_back({RegistryNotice::Kind::HiddenName, fullKeyName(hive, key), name, isKey, {}});
  // Hidden names are only noted; they stay in the listing, so what they name is still checked.
  return std::move(*listed);
}

std::optional<std::vector<platform::RegistryValue>>
StartupCollector::readKeyValues(platform::Hive hive, const std::string& key, bool mayBeAbsent) {
  return checkedListing(hive, key, mayBeAbsent, p_.registry.values(hive, key));
}

std::optional<std::vector<std::string>>
StartupCollector::readSubkeyNames(platform::Hive hive, const std::string& key, bool mayBeAbsent) {
  return checkedListing(hive, key, mayBeAbsent, p_.registry.subkeys(hive, key));
}

} // namespace quorvane::scan
