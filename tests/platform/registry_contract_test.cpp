// SPDX-License-Identifier: Apache-2.0
// What every registry the product runs on must do, whatever keeps it: names that ignore case and
// keep their spelling, a stable order, exact bytes, the errors, deletion and walks of deep trees,
// access lists.
#include "platform/fake/memory_registry.h"
#ifndef _WIN32
#include "platform/registry_store.h"
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace quorvane::platform {
namespace {

using ::testing::ElementsAre;

// Every test works under the local machine hive unless it checks that hives are kept apart.
constexpr Hive LM = Hive::LocalMachine;

struct InMemoryFake {
  static std::unique_ptr<Registry> make() { return std::make_unique<fake::MemoryRegistry>(); }
};
#ifndef _WIN32
// ":memory:" opens a private SQLite database, so each fixture starts empty and nothing touches
// disk.
struct SqliteStore {
  static std::unique_ptr<Registry> make() { return std::make_unique<SqliteRegistry>(":memory:"); }
};
using Registries = ::testing::Types<InMemoryFake, SqliteStore>;
#else
using Registries = ::testing::Types<InMemoryFake>;
#endif

// Each test gets a new registry from Kind::make, so no state carries from one test to the next.
template <class Kind>
class RegistryContractTest : public ::testing::Test {
protected:
  std::unique_ptr<Registry> registry = Kind::make();
};
// Every TYPED_TEST below runs once per kind in Registries: the fake and, off Windows, the SQLite
// store.
TYPED_TEST_SUITE(RegistryContractTest, Registries);

// Dereferences the result of values(), so the key must exist; names come back in the store's
// enumeration order.
std::vector<std::string> valueNames(Registry& registry, std::string_view key) {
  std::vector<std::string> names;
  for (const RegistryValue& v : *registry.values(LM, key))
    names.push_back(v.name);
  return names;
}

TYPED_TEST(RegistryContractTest, ANameHoldingANulIsOneWholeNameBesideItsNeighbours) {
  Registry& registry = *this->registry;
  // Ten bytes with a NUL after Run; it must be stored as a value of its own, neither merged with
  // Run nor cut short.
  const std::string hidden("Run\0Hidden", 10);
  ASSERT_FALSE(registry.createKey(LM, "K"));
  for (const std::string& name : {std::string("Run"), hidden, std::string("After")})
    ASSERT_FALSE(registry.setValue(LM, "K", name, ValueType::String, name + "!"));
  EXPECT_TRUE(isHiddenRegistryName(hidden));
  EXPECT_FALSE(isHiddenRegistryName("Run"));
  EXPECT_THAT(valueNames(registry, "K"), ElementsAre("Run", hidden, "After"));
  EXPECT_EQ(registry.queryValue(LM, "K", hidden)->data, hidden + "!");
  // A lookup of run, in any case, still finds the plain Run and not the longer name that begins
  // with it.
  EXPECT_EQ(registry.queryValue(LM, "K", "run")->data, "Run!"); // the name cut at its NUL
  ASSERT_FALSE(registry.deleteValue(LM, "K", hidden));
  EXPECT_THAT(valueNames(registry, "K"), ElementsAre("Run", "After"));

  const std::string hiddenKey("Sub\0Key", 7);
  ASSERT_FALSE(registry.createKey(LM, "K\\Sub"));
  ASSERT_FALSE(registry.createKey(LM, "K\\" + hiddenKey));
  ASSERT_FALSE(registry.setValue(LM, "K\\" + hiddenKey, "v", ValueType::String, "inside"));
  // The subkey whose name holds a NUL follows Sub, its prefix.
  EXPECT_THAT(*registry.subkeys(LM, "K"), ElementsAre("Sub", hiddenKey));
  std::vector<std::string> walked;
  ASSERT_FALSE(registry.walkTree(LM, "K", [&](const Registry::KeyVisit& visit) {
    walked.push_back(visit.path + "(" + std::to_string(visit.values.size()) + ")");
    return true;
  }));
  // Paths are relative to the start key, which is visited first as an empty path holding its two
  // remaining values.
  EXPECT_THAT(walked, ElementsAre("(2)", "Sub(0)", hiddenKey + "(1)"));
  ASSERT_FALSE(registry.deleteTree(LM, "K\\" + hiddenKey));
  // Deleting the NUL-named tree must not remove Sub, the key its name would collapse to at the
  // NUL.
  EXPECT_TRUE(registry.keyExists(LM, "K\\Sub")) << "the key its name is cut to stays";
  EXPECT_THAT(*registry.subkeys(LM, "K"), ElementsAre("Sub"));
}

TYPED_TEST(RegistryContractTest, NamesIgnoreCaseAndKeepTheirCase) {
  Registry& registry = *this->registry;
  ASSERT_FALSE(registry.createKey(LM, "SOFTWARE\\Quorvane"));
  EXPECT_TRUE(registry.keyExists(LM, "software\\QUORVANE"));
  EXPECT_FALSE(registry.keyExists(Hive::CurrentUser, "SOFTWARE\\Quorvane"));
  ASSERT_FALSE(registry.setValue(LM, "software\\quorvane", "Language", ValueType::String, "x"));
  // The second write, spelled otherwise, replaces the data of the same value rather than adding
  // another.
  ASSERT_FALSE(registry.setValue(LM, "SOFTWARE\\QUORVANE", "LANGUAGE", ValueType::String, "y"));
  auto value = registry.queryValue(LM, "Software\\Quorvane", "language");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->name, "Language"); // the first spelling stays
  EXPECT_EQ(value->data, "y");
  EXPECT_THAT(*registry.subkeys(LM, "SOFTWARE"), ElementsAre("Quorvane"));
}

// Subkeys come back sorted ignoring case, values in the order they were first set.
TYPED_TEST(RegistryContractTest, EnumerationOrderIsStable) {
  Registry& registry = *this->registry;
  for (const char* key : {"K\\beta", "K\\Alpha", "K\\gamma"})
    EXPECT_FALSE(registry.createKey(LM, key));
  for (const char* name : {"zeta", "Alpha", "mid"})
    EXPECT_FALSE(registry.setValue(LM, "K", name, ValueType::String, ""));
  EXPECT_FALSE(
      registry.setValue(LM, "K", "zeta", ValueType::Dword, std::string(4, '\0'))); // rewrite
  EXPECT_THAT(*registry.subkeys(LM, "K"), ElementsAre("Alpha", "beta", "gamma"));
  EXPECT_THAT(valueNames(registry, "K"), ElementsAre("zeta", "Alpha", "mid"));
}

TYPED_TEST(RegistryContractTest, KeepsBytesAndTypesExactly) {
  Registry& registry = *this->registry;
  EXPECT_FALSE(registry.createKey(LM, "K"));
  // Five bytes whose embedded and doubled NULs must survive; the binary value starts with a NUL
  // for the same reason.
  const std::string multi("a\0b\0\0", 5);
  const std::string binary("\x00\xff\x10", 3);
  EXPECT_FALSE(registry.setValue(LM, "K", "m", ValueType::MultiString, multi));
  EXPECT_FALSE(registry.setValue(LM, "K", "b", ValueType::Binary, binary));
  EXPECT_FALSE(registry.setValue(LM, "K", "e", ValueType::String, ""));
  // The empty name is a value of its own, distinct from the empty-data value e.
  EXPECT_FALSE(registry.setValue(LM, "K", "", ValueType::String, "default"));
  EXPECT_EQ(registry.queryValue(LM, "K", "m")->data, multi);
  EXPECT_EQ(registry.queryValue(LM, "K", "m")->type, ValueType::MultiString);
  EXPECT_EQ(registry.queryValue(LM, "K", "b")->data, binary);
  EXPECT_EQ(registry.queryValue(LM, "K", "e")->data, "");
  EXPECT_EQ(registry.queryValue(LM, "K", "")->data, "default");
}

TYPED_TEST(RegistryContractTest, MissingThingsAndBadRequestsAreErrors) {
  Registry& registry = *this->registry;
  auto missing = std::make_error_code(std::errc::no_such_file_or_directory);
  EXPECT_EQ(registry.queryValue(LM, "Nope", "x").error(), missing);
  // setValue on a missing key fails instead of creating the key.
  EXPECT_EQ(registry.setValue(LM, "Nope", "x", ValueType::String, "v"), missing);
  EXPECT_FALSE(registry.keyExists(LM, "Nope"));
  EXPECT_FALSE(registry.createKey(LM, "K"));
  EXPECT_EQ(registry.queryValue(LM, "K", "x").error(), missing);
  EXPECT_EQ(registry.deleteValue(LM, "K", "x"), missing);
  // An error code converts to true when set, so these two lines expect refusals: no hive, and
  // deleting the hive's root.
  EXPECT_TRUE(registry.createKey(Hive::None, "K"));
  EXPECT_TRUE(registry.deleteKey(LM, "")); // a root stays
}

TYPED_TEST(RegistryContractTest, AKeyWithSubkeysIsNotDeletedByThePlainDelete) {
  Registry& registry = *this->registry;
  EXPECT_FALSE(registry.createKey(LM, "Top\\Child"));
  EXPECT_FALSE(registry.setValue(LM, "Top", "v", ValueType::String, "1"));
  // Top has a child, so the plain delete reports directory_not_empty and leaves both keys in
  // place.
  EXPECT_EQ(registry.deleteKey(LM, "Top"), std::make_error_code(std::errc::directory_not_empty));
  EXPECT_TRUE(registry.keyExists(LM, "Top\\Child"));
  ASSERT_FALSE(registry.deleteKey(LM, "Top\\Child"));
  ASSERT_FALSE(registry.deleteKey(LM, "Top"));
  EXPECT_FALSE(registry.keyExists(LM, "Top"));
  // A key made again under the same name starts without the old values.
  EXPECT_FALSE(registry.createKey(LM, "Top"));
  EXPECT_TRUE(registry.values(LM, "Top")->empty());
}

TYPED_TEST(RegistryContractTest, AccessListsRoundTrip) {
  Registry& registry = *this->registry;
  EXPECT_FALSE(registry.createKey(LM, "K"));
  EXPECT_EQ(*registry.accessList(LM, "K"), AccessList{});
  // Two entries differing in every field, so any field lost in the round trip breaks the equality
  // below.
  AccessList list{access::AutoInherited,
                  {{"bob", "S-1-22-1-1001", false, access::GenericAll, access::InheritOnly},
                   {"Everyone", "S-1-1-0", true, 0x20019, access::Inherited}}};
  ASSERT_FALSE(registry.setAccessList(LM, "K", list));
  EXPECT_EQ(*registry.accessList(LM, "K"), list);
  // The second entry carries access::Inherited, so inherited() must report it after reading back.
  EXPECT_TRUE(registry.accessList(LM, "K")->entries[1].inherited());
}

// Records each visited path, plus "=" and the first value's data when the key has values; a failed
// walk counts as a test failure.
std::vector<std::string> walkedPaths(Registry& registry, std::string_view start) {
  std::vector<std::string> paths;
  EXPECT_FALSE(registry.walkTree(LM, start, [&](const Registry::KeyVisit& key) {
    paths.push_back(key.path + (key.values.empty() ? "" : "=" + key.values[0].data));
    return true;
  }));
  return paths;
}

TYPED_TEST(RegistryContractTest, ATreeIsWalkedInPreOrderAndDeepKeysAreReached) {
  Registry& registry = *this->registry;
  ASSERT_FALSE(registry.createKey(LM, "S\\b\\x"));
  ASSERT_FALSE(registry.createKey(LM, "S\\A"));
  ASSERT_FALSE(registry.setValue(LM, "S\\b\\x", "v", ValueType::String, "1"));
  // Pre-order with children in case-insensitive order: the start, then A before b, then b's child.
  EXPECT_THAT(walkedPaths(registry, "S"), ElementsAre("", "A", "b", "b\\x=1"));
  // Two thousand levels: each key is reached once (and by its parent's id, not its path).
  std::string deep = "D";
  // 2000 levels under D make 2001 keys, which the walk must count exactly.
  for (int i = 0; i < 2000; ++i)
    deep += "\\k";
  ASSERT_FALSE(registry.createKey(LM, deep));
  EXPECT_EQ(walkedPaths(registry, "D").size(), 2001u);
  EXPECT_EQ(registry.walkTree(LM, "nowhere", [](const Registry::KeyVisit&) { return true; }),
            std::make_error_code(std::errc::no_such_file_or_directory));

  // Deleting a tree takes every key and value below, however deep, and nothing beside it.
  ASSERT_FALSE(registry.setValue(LM, deep, "leaf", ValueType::String, "x"));
  EXPECT_FALSE(registry.deleteTree(LM, "D"));
  EXPECT_FALSE(registry.keyExists(LM, "D"));
  EXPECT_FALSE(registry.keyExists(LM, "D\\k"));
  // The sibling tree S is untouched by deleting D.
  EXPECT_THAT(walkedPaths(registry, "S"), ElementsAre("", "A", "b", "b\\x=1"));
  // A second delete of the same tree finds nothing, and an empty path, the hive root, is rejected
  // as invalid_argument.
  EXPECT_EQ(registry.deleteTree(LM, "D"),
            std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(registry.deleteTree(LM, ""), std::make_error_code(std::errc::invalid_argument));
  EXPECT_TRUE(registry.keyExists(LM, "S\\b\\x"));
}

} // namespace
} // namespace quorvane::platform
