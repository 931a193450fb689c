// SPDX-License-Identifier: Apache-2.0
// The Windows registry facility on the real registry (a Wine prefix of the suite's own in CI),
// under a key of the test's own.
#include "platform/windows/windows_platform.h"

#include "command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>

namespace quorvane::platform::windows {
namespace {

using quorvane::testing::outputOf;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Each test works under HKCU\Software\QuorvaneTest<pid>\<test name>: the pid keeps separate runs
// apart, and the test name keeps tests apart.
class WindowsRegistryTest : public ::testing::Test {
protected:
  void SetUp() override {
    base_ = "Software\\QuorvaneTest" + std::to_string(::GetCurrentProcessId()) + "\\" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clears any key left by an earlier run with the same pid and test name. The result is not
    // checked because the key is usually absent.
    registry.deleteTree(Hive::CurrentUser, base_);
    // createKey returns an error code, so false means the key now exists.
    ASSERT_FALSE(registry.createKey(Hive::CurrentUser, base_));
  }
  void TearDown() override {
    // Removes the whole per-process parent, not just base_, so no QuorvaneTest key is left behind.
    registry.deleteTree(Hive::CurrentUser,
                        "Software\\QuorvaneTest" + std::to_string(::GetCurrentProcessId()));
  }
  // For example, key("a\\x") gives base_ + "\\a\\x", and key() gives base_ itself.
  std::string key(const std::string& below = "") const {
    return below.empty() ? base_ : base_ + "\\" + below;
  }

  std::string base_;
  WindowsRegistry registry;
};

TEST_F(WindowsRegistryTest, ValuesWrittenHereAreWhatTheSystemsOwnToolReads) {
  ASSERT_FALSE(registry.setValue(Hive::CurrentUser, key(), "Path", ValueType::String,
                                 "C:\\Program Files\\Quorvane\\quorvane.exe"));
  // DWORD data is passed as its four raw bytes, least significant first: 2a 00 00 00 is 42, which
  // reg.exe prints as 0x2a.
  ASSERT_FALSE(registry.setValue(Hive::CurrentUser, key(), "Count", ValueType::Dword,
                                 std::string("\x2a\x00\x00\x00", 4)));
  std::string shown = outputOf("reg.exe query \"HKCU\\" + key() + "\"");
  EXPECT_THAT(shown, HasSubstr("C:\\Program Files\\Quorvane\\quorvane.exe")) << shown;
  EXPECT_THAT(shown, HasSubstr("0x2a")) << shown;

  // And the other way round: what reg.exe writes reads back here, text in UTF-8.
  outputOf("reg.exe add \"HKCU\\" + key() + "\" /v Added /t REG_SZ /d \"from reg\" /f");
  // Registry value names match without regard to case, so "added" finds the value reg.exe wrote as
  // "Added".
  auto added = registry.queryValue(Hive::CurrentUser, key(), "added"); // any letter case
  ASSERT_TRUE(added);
  EXPECT_EQ(added->type, ValueType::String);
  // String data is read back with its terminating NUL: "from reg" is 8 bytes plus the NUL, 9 in
  // all.
  EXPECT_EQ(added->data, std::string("from reg\0", 9)) << "with its closing NUL";
}

TEST_F(WindowsRegistryTest, KeysValuesAndTextRoundTrip) {
  // Creating "b\\deep" also creates the missing parent "b".
  ASSERT_FALSE(registry.createKey(Hive::CurrentUser, key("b\\deep")));
  ASSERT_FALSE(registry.createKey(Hive::CurrentUser, key("A")));
  // Key names match without regard to case, so B\DEEP finds b\deep.
  EXPECT_TRUE(registry.keyExists(Hive::CurrentUser, key("B\\DEEP")));
  EXPECT_THAT(registry.subkeys(Hive::CurrentUser, key()).valueOr({}), ElementsAre("A", "b"));

  // Multi-string data ends each string with a NUL and the list with one more: 3+1+3+1+1 = 9 bytes,
  // which must round-trip unchanged.
  std::string multi("one\0two\0\0", 9);
  ASSERT_FALSE(registry.setValue(Hive::CurrentUser, key(), "List", ValueType::MultiString, multi));
  ASSERT_FALSE(registry.setValue(Hive::CurrentUser, key(), "Name", ValueType::String,
                                 "Gr\xC3\xBC\xC3\x9F"
                                 "e"));
  auto list = registry.queryValue(Hive::CurrentUser, key(), "List");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->data, multi);
  auto values = registry.values(Hive::CurrentUser, key());
  ASSERT_TRUE(values);
  // "List" comes before "Name" both by name and by the order written, so index 1 is "Name" on Wine
  // and on Windows.
  ASSERT_EQ(values->size(), 2u);
  // The UTF-8 bytes G, r, two for ü, two for ß and e make 7, plus the closing NUL makes 8.
  EXPECT_EQ((*values)[1].data, std::string("Gr\xC3\xBC\xC3\x9F"
                                           "e\0",
                                           8));

  ASSERT_FALSE(registry.deleteValue(Hive::CurrentUser, key(), "List"));
  EXPECT_EQ(registry.queryValue(Hive::CurrentUser, key(), "List").error(),
            std::errc::no_such_file_or_directory);
  // deleteKey removes only an empty key; "b" still holds "deep". deleteTree then removes the whole
  // subtree.
  EXPECT_EQ(registry.deleteKey(Hive::CurrentUser, key("b")), std::errc::directory_not_empty);
  ASSERT_FALSE(registry.deleteTree(Hive::CurrentUser, key("b")));
  EXPECT_FALSE(registry.keyExists(Hive::CurrentUser, key("b")));
  EXPECT_EQ(registry.subkeys(Hive::CurrentUser, key("nothing")).error(),
            std::errc::no_such_file_or_directory);
}

TEST_F(WindowsRegistryTest, AWalkVisitsEveryKeyOnceInOrder) {
  for (const char* below : {"z", "a\\y", "a\\x", "B"})
    ASSERT_FALSE(registry.createKey(Hive::CurrentUser, key(below)));
  ASSERT_FALSE(registry.setValue(Hive::CurrentUser, key("a\\x"), "v", ValueType::String, "1"));
  std::vector<std::string> seen;
  // The visitor gets each key's path relative to the starting key, which is itself "". Returning
  // true continues the walk.
  ASSERT_FALSE(registry.walkTree(Hive::CurrentUser, key(), [&](const Registry::KeyVisit& visit) {
    seen.push_back(visit.path + "(" + std::to_string(visit.values.size()) + ")");
    return true;
  }));
  // A parent comes before its children, and siblings are sorted without regard to case: "a" before
  // "B" before "z", and "x" before "y" although "y" was created first.
  EXPECT_THAT(seen, ElementsAre("(0)", "a(0)", "a\\x(1)", "a\\y(0)", "B(0)", "z(0)"));
}

/// Runs the helper that makes a value or key whose name holds a NUL (BEFORE, NUL, AFTER).
int makeHiddenName(const std::string& what, const std::string& key, const std::string& before,
                   const std::string& after, const std::string& data = "") {
  std::filesystem::path helper =
      std::filesystem::path(WindowsEnvironment().executablePath()).parent_path() /
      "windows_hidden_registry_name.exe";
  // Every argument is quoted, the data even when empty, so the helper always sees five. The call
  // yields the helper's exit status.
  return quorvane::testing::runCommand("\"" + helper.string() + "\" " + what + " HKCU \"" + key +
                                       "\" \"" + before + "\" \"" + after + "\" \"" + data + "\"")
      .second;
}

TEST_F(WindowsRegistryTest, ANameHoldingANulIsListedReadAndDeletedWholeBesideItsNeighbours) {
  // Built with explicit lengths so that the embedded NUL is kept: 6 and 7 bytes.
  const std::string hidden("Run\0me", 6), hiddenKey("Sub\0key", 7);
  // Named neighbours are written before and after the NUL name, so the listing must neither stop
  // at it nor skip past it.
  ASSERT_FALSE(registry.setValue(Hive::CurrentUser, key(), "Before", ValueType::String, "1"));
  ASSERT_EQ(makeHiddenName("value", key(), "Run", "me", "C:\\hidden.exe"), 0);
  ASSERT_FALSE(registry.setValue(Hive::CurrentUser, key(), "After", ValueType::String, "3"));
  ASSERT_FALSE(registry.createKey(Hive::CurrentUser, key("Sub")));
  ASSERT_EQ(makeHiddenName("key", key(), "Sub", "key"), 0);
  ASSERT_FALSE(registry.createKey(Hive::CurrentUser, key("Zed")));

  auto values = registry.values(Hive::CurrentUser, key());
  ASSERT_TRUE(values) << values.error().message();
  std::vector<std::string> names;
  for (const RegistryValue& value : *values)
    names.push_back(value.name);
  // Every one, the data of each read with it (Wine lists values by name, Windows as written).
  EXPECT_THAT(names, UnorderedElementsAre("Before", hidden, "After"));
  for (const RegistryValue& value : *values) {
    if (value.name == hidden) {
      EXPECT_EQ(value.data, std::string("C:\\hidden.exe\0", 14));
    }
  }
  // "Sub" is a prefix of "Sub\0key", so it sorts first, and "Zed" follows both.
  EXPECT_THAT(registry.subkeys(Hive::CurrentUser, key()).valueOr({}),
              ElementsAre("Sub", hiddenKey, "Zed"));

  // Read, written and deleted by the whole name; the name cut at its NUL is another one.
  auto read = registry.queryValue(Hive::CurrentUser, key(), hidden);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->data, std::string("C:\\hidden.exe\0", 14));
  // The name cut at its NUL, "Run", is a different value that does not exist.
  EXPECT_EQ(registry.queryValue(Hive::CurrentUser, key(), "Run").error(),
            std::errc::no_such_file_or_directory);
  ASSERT_FALSE(registry.setValue(Hive::CurrentUser, key(), hidden, ValueType::String, "new"));
  // Rewriting by the whole name keeps the same value: "new" plus its NUL, 4 bytes.
  EXPECT_EQ(registry.queryValue(Hive::CurrentUser, key(), hidden)->data, std::string("new\0", 4));

  // The key below a hidden name opens by its whole name, in a walk and on its own.
  ASSERT_FALSE(
      registry.setValue(Hive::CurrentUser, key(hiddenKey), "inside", ValueType::String, "2"));
  std::vector<std::string> walked;
  ASSERT_FALSE(registry.walkTree(Hive::CurrentUser, key(), [&](const Registry::KeyVisit& visit) {
    EXPECT_FALSE(visit.error) << visit.error.message();
    walked.push_back(visit.path + "(" + std::to_string(visit.values.size()) + ")");
    return true;
  }));
  // The root holds Before, the hidden value and After (3). The hidden key holds only "inside" (1),
  // and it is reached by its whole name.
  EXPECT_THAT(walked, ElementsAre("(3)", "Sub(0)", hiddenKey + "(1)", "Zed(0)"));

  ASSERT_FALSE(registry.deleteValue(Hive::CurrentUser, key(), hidden));
  ASSERT_FALSE(registry.deleteTree(Hive::CurrentUser, key(hiddenKey)));
  // Deleting the hidden key leaves "Sub", the key its name is cut to.
  EXPECT_THAT(registry.subkeys(Hive::CurrentUser, key()).valueOr({}), ElementsAre("Sub", "Zed"))
      << "the key the name is cut to stays";
  values = registry.values(Hive::CurrentUser, key());
  ASSERT_TRUE(values);
  // Only Before and After are left.
  EXPECT_EQ(values->size(), 2u);
  // createKey refuses a name holding a NUL with invalid_argument.
  EXPECT_EQ(registry.createKey(Hive::CurrentUser, key(hiddenKey)), std::errc::invalid_argument)
      << "the product makes no such key";
}

TEST_F(WindowsRegistryTest, RegQueryShowsEveryValueAndSubkeyOfAKeyWithAHiddenName) {
  ASSERT_FALSE(registry.setValue(Hive::CurrentUser, key(), "Before", ValueType::String, "1"));
  ASSERT_EQ(makeHiddenName("value", key(), "Run", "me", "C:\\hidden.exe"), 0);
  // A value name, unlike a key path, may hold a backslash.
  ASSERT_FALSE(registry.setValue(Hive::CurrentUser, key(), "Back\\slash", ValueType::String, "3"));
  ASSERT_FALSE(registry.createKey(Hive::CurrentUser, key("Child")));
  ASSERT_EQ(makeHiddenName("key", key(), "Sub", "key"), 0);
  std::filesystem::path program =
      std::filesystem::path(WindowsEnvironment().executablePath()).parent_path() / "quorvane.exe";
  // Runs the product's own reg query on the key and checks its listing.
  auto [shown, status] = quorvane::testing::runCommand("\"" + program.string() +
                                                       "\" reg query \"HKCU\\" + key() + "\"");
  EXPECT_EQ(status, 0) << shown;
  const std::string full = "HKEY_CURRENT_USER\\" + key();
  // The values in the system's listing order (Wine's is by name), then the subkeys.
  for (const std::string& line : {"\n" + full + "\n", std::string("    Before    REG_SZ    1\n"),
                                  std::string("    Run\\0me    REG_SZ    C:\\hidden.exe\n"),
                                  std::string("    Back\\\\slash    REG_SZ    3\n"),
                                  "\n\n" + full + "\\Child\n" + full + "\\Sub\\0key\n"})
    EXPECT_THAT(shown, HasSubstr(line)) << shown;
  // In the listing a NUL in a name is written as \0 and a backslash as a doubled \\, so "Run\0me"
  // and a name really holding a backslash and a zero stay distinct. Eight newlines are expected: a
  // leading blank, the key header, three values, a blank and two subkeys.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 8) << shown;
}

TEST_F(WindowsRegistryTest, ModifyReadsAndWritesInOneStep) {
  // The callback gets the current value, or null when there is none, and returns the value to
  // store. Trace: absent gives 0, so "1" is stored. "1\0" parses as 1, because stoi stops at the
  // NUL, so "2" is stored. The third call stores "3".
  auto add = [](const RegistryValue* current) {
    int count = current ? std::stoi(current->data) : 0;
    return RegistryValue{"", ValueType::String, std::to_string(count + 1)};
  };
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(registry.modifyValue(Hive::CurrentUser, key(), "n", add));
  EXPECT_EQ(registry.queryValue(Hive::CurrentUser, key(), "n")->data, std::string("3\0", 2));
}

TEST_F(WindowsRegistryTest, AnAccessEntryWrittenIsReadBack) {
  auto before = registry.accessList(Hive::CurrentUser, key());
  ASSERT_TRUE(before) << before.error().message();
  AccessList list;
  // Sets an allowing entry with GenericAll rights for the Everyone identifier.
  list.entries.push_back({"", kEveryoneIdentifier, true, access::GenericAll, 0});
  ASSERT_FALSE(registry.setAccessList(Hive::CurrentUser, key(), list));
  auto after = registry.accessList(Hive::CurrentUser, key());
  ASSERT_TRUE(after);
  bool found = false;
  // The list read back may also hold inherited entries, so only an explicit allow entry for
  // everyone counts.
  for (const AccessEntry& entry : after->entries)
    found |= entry.identifier == kEveryoneIdentifier && entry.allow && !entry.inherited();
  EXPECT_TRUE(found) << "the explicit entry for everyone";
}

} // namespace
} // namespace quorvane::platform::windows
