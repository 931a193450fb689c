// SPDX-License-Identifier: Apache-2.0
// The in-memory registry: a tree of keys, each with its subkeys by folded name and its values in
// the order they were first written.
#include "platform/fake/memory_registry.h"

namespace quorvane::platform::fake {
namespace {

// The one error every lookup here gives for an absent hive root, key or value, so callers cannot
// tell these cases apart by code.
std::error_code missing() { return std::make_error_code(std::errc::no_such_file_or_directory); }

} // namespace

// One node of the tree. Its own map owns its subkeys, so erasing an entry from a parent's map
// frees the whole branch below it. `name` keeps the spelling given when the node was first
// created; a later createKey whose part folds to the same name reuses the node and leaves that
// spelling as it was.
struct MemoryRegistry::Key {
  std::string name;
  std::map<std::string, std::unique_ptr<Key>> subkeys; ///< by folded name: the listing order
  std::vector<RegistryValue> values;                   ///< first written first
  AccessList access;
  bool shut = false; ///< shutKey: nothing of it can be read

  // Linear scan comparing folded names. The pointer it returns is valid only until `values` next
  // grows or shrinks, so callers use it under the lock before any push_back or erase.
  RegistryValue* value(std::string_view name) {
    std::string folded = foldRegistryName(name);
    for (RegistryValue& value : values)
      if (foldRegistryName(value.name) == folded)
        return &value;
    return nullptr;
  }
};

MemoryRegistry::MemoryRegistry() = default;
MemoryRegistry::~MemoryRegistry() = default;

// Steps down from the hive's root one folded path part at a time; a path that splits into no parts
// yields the root itself. A hive in which no key was ever created has no root, so every path in it
// is absent.
MemoryRegistry::Key* MemoryRegistry::find(Hive hive, std::string_view path) {
  auto root = roots_.find(hive);
  if (root == roots_.end())
    return nullptr;
  Key* key = root->second.get();
  for (std::string_view part : splitKeyPath(path)) {
    auto child = key->subkeys.find(foldRegistryName(part));
    if (child == key->subkeys.end())
      return nullptr;
    key = child->second.get();
  }
  return key;
}

// A hive that hiveName gives no name for is invalid_argument, which is kept apart from a known
// hive that lacks the key (no_such_file_or_directory).
ErrorOr<MemoryRegistry::Key*> MemoryRegistry::findOrError(Hive hive, std::string_view path) {
  if (hiveName(hive).empty())
    return std::errc::invalid_argument;
  if (Key* key = find(hive, path))
    return key;
  return missing();
}

// Only subkeys, values and queryValue go through this. Writes, deletes, the access-list calls and
// walkTree use findOrError, so they still reach a shut key.
ErrorOr<MemoryRegistry::Key*> MemoryRegistry::findReadable(Hive hive, std::string_view path) {
  auto key = findOrError(hive, path);
  if (key && (*key)->shut)
    return std::errc::permission_denied;
  return key;
}

// Marks this node only: its subkeys stay readable by their own paths. A node created again after
// the key is deleted starts unmarked.
std::error_code MemoryRegistry::shutKey(Hive hive, std::string_view path) {
  std::lock_guard lock(mutex_);
  auto key = findOrError(hive, path);
  if (!key)
    return key.error();
  (*key)->shut = true;
  return {};
}

// Creates the hive's root on first use, named by hiveName, then each missing part. Existing keys
// along the path are kept as they are, so creating a path that already exists succeeds and changes
// nothing.
std::error_code MemoryRegistry::createKey(Hive hive, std::string_view path) {
  std::lock_guard lock(mutex_);
  if (hiveName(hive).empty())
    return std::make_error_code(std::errc::invalid_argument);
  std::unique_ptr<Key>& root = roots_[hive];
  if (!root) {
    root = std::make_unique<Key>();
    root->name = std::string(hiveName(hive));
  }
  Key* key = root.get();
  for (std::string_view part : splitKeyPath(path)) {
    std::unique_ptr<Key>& child = key->subkeys[foldRegistryName(part)];
    if (!child) {
      child = std::make_unique<Key>();
      child->name = std::string(part);
    }
    key = child.get();
  }
  return {};
}

// Presence only: a shut key still exists, and an unknown hive gives false, not an error.
bool MemoryRegistry::keyExists(Hive hive, std::string_view path) {
  std::lock_guard lock(mutex_);
  return find(hive, path) != nullptr;
}

// Names come in the order of the folded-name map, each in the spelling it was created with.
ErrorOr<std::vector<std::string>> MemoryRegistry::subkeys(Hive hive, std::string_view path) {
  std::lock_guard lock(mutex_);
  auto key = findReadable(hive, path);
  if (!key)
    return key.error();
  std::vector<std::string> names;
  for (const auto& [folded, child] : (*key)->subkeys)
    names.push_back(child->name);
  return names;
}

// Returns a copy in first-written order, which later writes do not change.
ErrorOr<std::vector<RegistryValue>> MemoryRegistry::values(Hive hive, std::string_view path) {
  std::lock_guard lock(mutex_);
  auto key = findReadable(hive, path);
  if (!key)
    return key.error();
  return (*key)->values;
}

// Depth first, each key before its subkeys. Paths are relative to the start key, which is visited
// with an empty path, and parts are joined with a backslash. A shut key, the start included, gets
// one visit carrying permission_denied and no values, and its branch is skipped. A visit returning
// false ends the walk with success.
std::error_code MemoryRegistry::walkTree(Hive hive, std::string_view path,
                                         const std::function<bool(const KeyVisit&)>& visit) {
  std::lock_guard lock(mutex_);
  auto start = findOrError(hive, path);
  if (!start)
    return start.error();
  std::vector<std::pair<const Key*, std::string>> pending{{*start, std::string()}};
  while (!pending.empty()) {
    auto [key, keyPath] = std::move(pending.back());
    pending.pop_back();
    if (key->shut) {
      if (!visit({keyPath, {}, std::make_error_code(std::errc::permission_denied)}))
        return {};
      continue;
    }
    if (!visit({keyPath, key->values}))
      return {};
    // Pushed in reverse so the first subkey in folded order pops next. For example, subkeys "a"
    // and "b" give the visits "", "a", everything under "a", then "b".
    for (auto child = key->subkeys.rbegin(); child != key->subkeys.rend(); ++child)
      pending.emplace_back(child->second.get(), keyPath.empty()
                                                    ? child->second->name
                                                    : keyPath + "\\" + child->second->name);
  }
  return {};
}

// A shut key refuses before the value is looked up.
ErrorOr<RegistryValue> MemoryRegistry::queryValue(Hive hive, std::string_view path,
                                                  std::string_view name) {
  std::lock_guard lock(mutex_);
  auto key = findReadable(hive, path);
  if (!key)
    return key.error();
  if (RegistryValue* value = (*key)->value(name))
    return *value;
  return missing();
}

// Works on a shut key too. A name that folds to an existing value's name rewrites that value in
// place; any other name is appended at the end.
std::error_code MemoryRegistry::setValue(Hive hive, std::string_view path, std::string_view name,
                                         ValueType type, std::string_view data) {
  std::lock_guard lock(mutex_);
  auto key = findOrError(hive, path);
  if (!key)
    return key.error();
  if (RegistryValue* value = (*key)->value(name)) {
    value->type = type; // the value keeps its name and its place
    value->data = std::string(data);
  } else {
    (*key)->values.push_back({std::string(name), type, std::string(data)});
  }
  return {};
}

std::error_code MemoryRegistry::deleteValue(Hive hive, std::string_view path,
                                            std::string_view name) {
  std::lock_guard lock(mutex_);
  auto key = findOrError(hive, path);
  if (!key)
    return key.error();
  RegistryValue* value = (*key)->value(name);
  if (!value)
    return missing();
  (*key)->values.erase((*key)->values.begin() + (value - (*key)->values.data()));
  return {};
}

// The change sees the current value, or nullptr when there is none, and the read and the write
// happen under one lock. The name inside what change returns is not stored: an existing value
// keeps its name, and a new one takes `name`. The caller still gets `next` as it was returned.
ErrorOr<RegistryValue> MemoryRegistry::modifyValue(Hive hive, std::string_view path,
                                                   std::string_view name,
                                                   const ValueChange& change) {
  std::lock_guard lock(mutex_);
  auto key = findOrError(hive, path);
  if (!key)
    return key.error();
  RegistryValue* current = (*key)->value(name);
  RegistryValue next = change(current);
  if (current) {
    current->type = next.type;
    current->data = next.data;
  } else {
    (*key)->values.push_back({std::string(name), next.type, next.data});
  }
  return next;
}

// Refuses a key that still has subkeys (directory_not_empty). deleteTree removes the key with its
// whole branch.
std::error_code MemoryRegistry::deleteKey(Hive hive, std::string_view path) {
  return removeKey(hive, path, false);
}

std::error_code MemoryRegistry::deleteTree(Hive hive, std::string_view path) {
  return removeKey(hive, path, true);
}

std::error_code MemoryRegistry::removeKey(Hive hive, std::string_view path, bool withSubkeys) {
  std::lock_guard lock(mutex_);
  std::vector<std::string_view> parts = splitKeyPath(path);
  // An empty path is refused so that a hive's root is never removed.
  if (parts.empty())
    return std::make_error_code(std::errc::invalid_argument); // the roots stay
  auto key = findOrError(hive, path);
  if (!key)
    return key.error();
  if (!withSubkeys && !(*key)->subkeys.empty())
    return std::make_error_code(std::errc::directory_not_empty);
  // findOrError has just proved every part exists, so operator[] here only finds existing entries
  // and creates none.
  Key* parent = roots_[hive].get();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i)
    parent = parent->subkeys[foldRegistryName(parts[i])].get();
  parent->subkeys.erase(foldRegistryName(parts.back()));
  return {};
}

// The stored list has no effect on any read in this class; only shutKey blocks reads.
ErrorOr<AccessList> MemoryRegistry::accessList(Hive hive, std::string_view path) {
  std::lock_guard lock(mutex_);
  auto key = findOrError(hive, path);
  if (!key)
    return key.error();
  return (*key)->access;
}

std::error_code MemoryRegistry::setAccessList(Hive hive, std::string_view path,
                                              const AccessList& list) {
  std::lock_guard lock(mutex_);
  auto key = findOrError(hive, path);
  if (!key)
    return key.error();
  (*key)->access = list;
  return {};
}

} // namespace quorvane::platform::fake
