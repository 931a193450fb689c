// SPDX-License-Identifier: Apache-2.0
// The settings store and its registry layer.
#include "app/settings.h"

#include "platform/fake/fakes.h"
#include "platform/registry_store.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace quorvane::app {
namespace {

using platform::AccessEntry;
using platform::AccessList;
using platform::ValueType;
namespace access = platform::access;
using ::testing::ElementsAre;
using ::testing::Pair;

// A short name for the hive most tests use.
constexpr Hive LM = Hive::LocalMachine;

class SettingsTest : public ::testing::Test {
protected:
  platform::fake::FakePlatform fake;
  SettingsStore store{fake.platform};

  // Packs n into four little-endian bytes, as a Dword value is stored. For example, 70000 =
  // 0x00011170 gives the bytes 0x70, 0x11, 0x01, 0x00.
  std::string dword(std::uint32_t n) {
    return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                       static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
  }
};

TEST(MultiStringTest, DecodesWhatOthersWroteAndEncodesWithTheClosingNul) {
  using S = std::vector<std::string>;
  EXPECT_EQ(decodeMultiString(std::string("a\0b\0\0", 5)), (S{"a", "b"}));
  EXPECT_EQ(decodeMultiString(std::string("\\??\\x\0\0\0", 8)), (S{"\\??\\x", ""}));
  // A list missing its closing NUL, or even the last string's NUL, still decodes.
  EXPECT_EQ(decodeMultiString(std::string("a\0b", 3)), (S{"a", "b"})); // no closing NUL
  EXPECT_EQ(decodeMultiString(std::string("a\0", 2)), (S{"a"}));
  EXPECT_EQ(decodeMultiString(""), S{});
  // The encoder writes 5+1 bytes for the first string, 0+1 for the empty one and 1 closing NUL, 8
  // bytes in all.
  EXPECT_EQ(encodeMultiString({"\\??\\x", ""}), std::string("\\??\\x\0\0\0", 8));
  // The round trip keeps leading, inner and trailing empty strings.
  for (S strings : {S{}, S{"a"}, S{"", "x", ""}, S{"\\??\\p", "", "\\??\\q", ""}})
    EXPECT_EQ(decodeMultiString(encodeMultiString(strings)), strings);
}

// Text written through hive and subkey reads back unchanged. An empty string is stored as a String
// value rather than left absent.
TEST_F(SettingsTest, TextRoundTripsAndNumbersReadAsDecimal) {
  ASSERT_TRUE(store.regWriteText(LM, kSettingsKey, "language", "english.ini"));
  EXPECT_THAT(store.regReadText(LM, kSettingsKey, "language"), Pair(true, "english.ini"));
  ASSERT_TRUE(store.regWriteText(LM, kSettingsKey, "empty", ""));
  EXPECT_THAT(store.regReadText(LM, kSettingsKey, "empty"), Pair(true, ""));
  EXPECT_EQ(fake.registry.queryValue(LM, kSettingsKey, "empty")->type, ValueType::String);

  // The number writer and reader take one path that starts with the full hive name, unlike the
  // text calls.
  std::string path = "HKEY_LOCAL_MACHINE\\" + std::string(kSettingsKey);
  ASSERT_TRUE(store.regWriteNumber(path, "addmenu", 1));
  ASSERT_TRUE(store.regWriteNumber(path, "big", 256));
  EXPECT_THAT(store.regReadText(LM, kSettingsKey, "addmenu"), Pair(true, "1"));
  EXPECT_THAT(store.regReadText(LM, kSettingsKey, "big"), Pair(true, "256"));
  // Numbers are stored as numbers but read back as decimal text, so 256 reads as "256".
  EXPECT_EQ(store.regReadNumber(path, "big"), "256");
  // A missing value reads as the word "Error" through the number reader, and as false with empty
  // text through the text reader.
  EXPECT_EQ(store.regReadNumber(path, "missing"), "Error");
  EXPECT_THAT(store.regReadText(LM, kSettingsKey, "missing"), Pair(false, ""));
}

// A String value stored with its terminating NUL, as native writers store it, reads back without
// the NUL.
TEST_F(SettingsTest, TextWrittenWithATrailingNulReadsWithoutIt) {
  EXPECT_FALSE(fake.registry.createKey(LM, "K"));
  EXPECT_FALSE(fake.registry.setValue(LM, "K", "v", ValueType::String, std::string("abc\0", 4)));
  EXPECT_THAT(store.regReadText(LM, "K", "v"), Pair(true, "abc"));
}

// A 3000-character value comes back whole through both readers.
TEST_F(SettingsTest, LongValuesReadWhole) {
  std::string longText(3000, 'z');
  ASSERT_TRUE(store.regWriteText(LM, kSettingsKey, "long", longText));
  EXPECT_EQ(store.regReadText(LM, kSettingsKey, "long").second, longText);
  EXPECT_EQ(store.getRegistryValue(LM, kSettingsKey, "long"), RegistryData(longText));
}

// The number writer does not create keys: it fails and the key stays absent.
TEST_F(SettingsTest, NumberWriterNeedsAnExistingKey) {
  EXPECT_FALSE(store.regWriteNumber("HKEY_LOCAL_MACHINE\\SOFTWARE\\Absent", "n", 1));
  EXPECT_FALSE(fake.registry.keyExists(LM, "SOFTWARE\\Absent"));
}

// One case holds a full path, the root and subkey expected from it, and whether the user should
// see a message.
struct SplitCase {
  std::string path;
  Hive root;
  std::string subkey;
  bool complains;
};

class SplitRegistryPathTest : public SettingsTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitRegistryPathTest, SplitsOrComplains) {
  const SplitCase& c = GetParam();
  RegistryPath result = store.splitRegistryPath(c.path);
  EXPECT_EQ(result.root, c.root);
  EXPECT_EQ(result.subkey, c.subkey);
  // A rejected path shows exactly one message, quoting the path after a fixed heading.
  if (c.complains)
    EXPECT_THAT(fake.notifier.messages, ElementsAre("Incorrect Format:\n\n" + c.path));
  else
    EXPECT_TRUE(fake.notifier.messages.empty());
}

// A hive name alone gives an empty subkey. A trailing backslash, a short name such as HKLM or an
// empty path is rejected with a message. An unknown root name gives Hive::None and keeps the
// subkey "x", but shows no message.
INSTANTIATE_TEST_SUITE_P(
    Paths, SplitRegistryPathTest,
    ::testing::Values(
        SplitCase{"HKEY_LOCAL_MACHINE\\SOFTWARE\\x", LM, "SOFTWARE\\x", false},
        SplitCase{"HKEY_LOCAL_MACHINE", LM, "", false},
        SplitCase{"HKEY_CURRENT_USER\\Software", Hive::CurrentUser, "Software", false},
        SplitCase{"HKEY_LOCAL_MACHINE\\SOFTWARE\\", Hive::None, "", true},
        SplitCase{"HKLM\\SOFTWARE", Hive::None, "", true},
        SplitCase{"", Hive::None, "", true},
        SplitCase{"HKEY_NOWHERE\\x", Hive::None, "x", false}));

// Only the seven full upper-case names are known. An abbreviation or lower-case spelling gives
// None.
TEST(HiveFromNameTest, KnowsTheSevenRoots) {
  EXPECT_EQ(hiveFromName("HKEY_CLASSES_ROOT"), Hive::ClassesRoot);
  EXPECT_EQ(hiveFromName("HKEY_CURRENT_USER"), Hive::CurrentUser);
  EXPECT_EQ(hiveFromName("HKEY_LOCAL_MACHINE"), Hive::LocalMachine);
  EXPECT_EQ(hiveFromName("HKEY_USERS"), Hive::Users);
  EXPECT_EQ(hiveFromName("HKEY_PERFORMANCE_DATA"), Hive::PerformanceData);
  EXPECT_EQ(hiveFromName("HKEY_CURRENT_CONFIG"), Hive::CurrentConfig);
  EXPECT_EQ(hiveFromName("HKEY_DYN_DATA"), Hive::DynData);
  EXPECT_EQ(hiveFromName("HKLM"), Hive::None);
  EXPECT_EQ(hiveFromName("hkey_local_machine"), Hive::None);
}

// Sources take the short hive names in any case. A path to an existing file counts as an INI file.
// A missing file, or the full hive name that splitRegistryPath accepts, is Invalid.
TEST_F(SettingsTest, ClassifiesSources) {
  fake.files.put("/app/lang/english.ini", "[a]\n");
  EXPECT_EQ(store.classifySource("hkcu"), SourceKind::CurrentUser);
  EXPECT_EQ(store.classifySource("HKLM"), SourceKind::LocalMachine);
  EXPECT_EQ(store.classifySource("HKU"), SourceKind::Users);
  EXPECT_EQ(store.classifySource("Hkcr"), SourceKind::ClassesRoot);
  EXPECT_EQ(store.classifySource("/app/lang/english.ini"), SourceKind::IniFile);
  EXPECT_EQ(store.classifySource("/app/lang/missing.ini"), SourceKind::Invalid);
  EXPECT_EQ(store.classifySource("HKEY_LOCAL_MACHINE"), SourceKind::Invalid);
}

// The value names are read back with different type letters. The expand-string keeps "%windir%"
// unexpanded and loses its NUL. The binary "\x01\x00" reads as true and "\x00\x00" as false. The
// Dword built by dword(70000) reads as 70000.
TEST_F(SettingsTest, ReadValueFromTheRegistryByTypeLetter) {
  EXPECT_FALSE(fake.registry.createKey(Hive::CurrentUser, "Software\\T"));
  EXPECT_FALSE(fake.registry.setValue(Hive::CurrentUser, "Software\\T", "s",
                                      ValueType::ExpandString, std::string("%windir%\0", 9)));
  EXPECT_FALSE(fake.registry.setValue(Hive::CurrentUser, "Software\\T", "b", ValueType::Binary,
                                      std::string("\x01\x00", 2)));
  EXPECT_FALSE(fake.registry.setValue(Hive::CurrentUser, "Software\\T", "z", ValueType::Binary,
                                      std::string("\x00\x00", 2)));
  EXPECT_FALSE(fake.registry.setValue(Hive::CurrentUser, "Software\\T", "d", ValueType::Dword,
                                      dword(70000)));

  // The lower-case letter "s" works as well as "S", and a successful read reports status 0.
  ReadResult s = store.fReadValue("HKCU", "Software\\T", "s", "s");
  EXPECT_EQ(s.text(), "%windir%");
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(store.fReadValue("HKCU", "Software\\T", "b", "B").value, (ReadResult{true}.value));
  EXPECT_EQ(store.fReadValue("HKCU", "Software\\T", "z", "B").value, (ReadResult{false}.value));
  EXPECT_EQ(store.fReadValue("HKCU", "Software\\T", "d", "D").value,
            (ReadResult{std::uint32_t{70000}}.value));

  // A missing value returns the caller's default and a nonzero status.
  ReadResult missing = store.fReadValue("HKCU", "Software\\T", "absent", "S", "dflt");
  EXPECT_EQ(missing.text(), "dflt");
  EXPECT_NE(missing.status, 0);
  // A source that is neither a hive nor an existing file gives status 99 and still returns the
  // default.
  ReadResult invalid = store.fReadValue("nowhere", "x", "y", "S", "dflt");
  EXPECT_EQ(invalid.status, 99);
  EXPECT_EQ(invalid.text(), "dflt");
}

TEST_F(SettingsTest, ReadValueFromAnIniFile) {
  std::string value300(300, 'v');
  fake.files.put("/app/lang/english.ini", "[Main]\r\n001=Quick Scan\r\nlong=" + value300 + "\r\n");
  const std::string ini = "/app/lang/english.ini";
  // In an INI file the section is found regardless of case, and a hit gives status 0.
  ReadResult found = store.fReadValue(ini, "main", "001", "S", "x");
  EXPECT_EQ(found.text(), "Quick Scan");
  EXPECT_EQ(found.status, 0);
  // 300 characters are cut to 254, as language values are.
  EXPECT_EQ(store.fReadValue(ini, "Main", "long", "S").text(), std::string(254, 'v'));
  EXPECT_EQ(store.fReadValue(ini, "Main", "none", "S", "fallback").text(), "fallback");
  // Other letters read the key as an integer and leave the value at the default.
  EXPECT_EQ(store.fReadValue(ini, "Main", "001", "D", "7").text(), "7");
}

// Deleting a registry value returns 0 once and nonzero when nothing is left to delete. An unknown
// source returns 99. For an INI file, the key is blanked rather than removed, and its CRLF line
// stays.
TEST_F(SettingsTest, DeleteValueRemovesRegistryValuesAndBlanksIniKeys) {
  EXPECT_FALSE(fake.registry.createKey(LM, "K"));
  EXPECT_FALSE(fake.registry.setValue(LM, "K", "v", ValueType::String, "x"));
  EXPECT_EQ(store.deleteValue("HKLM", "K", "v"), 0);
  EXPECT_FALSE(fake.registry.queryValue(LM, "K", "v"));
  EXPECT_NE(store.deleteValue("HKLM", "K", "v"), 0);
  EXPECT_EQ(store.deleteValue("bogus", "K", "v"), 99);

  EXPECT_FALSE(fake.files.createDirectory("/app"));
  fake.files.put("/app/a.ini", "[S]\r\nk=value\r\n");
  EXPECT_EQ(store.deleteValue("/app/a.ini", "S", "k"), 0);
  EXPECT_EQ(fake.files.content("/app/a.ini"), "[S]\r\nk=\r\n");
}

// getRegistryValue returns the kind that matches the stored type. A String loses its trailing NUL,
// Binary comes back as Bytes, and a Dword is read from little-endian bytes.
TEST_F(SettingsTest, GetRegistryValueByStoredType) {
  EXPECT_FALSE(fake.registry.createKey(LM, "K"));
  EXPECT_FALSE(fake.registry.setValue(LM, "K", "sz", ValueType::String, std::string("text\0", 5)));
  EXPECT_FALSE(
      fake.registry.setValue(LM, "K", "bin", ValueType::Binary, std::string("\x01\x02\x03", 3)));
  EXPECT_FALSE(fake.registry.setValue(LM, "K", "num", ValueType::Dword, dword(0x01020304)));
  EXPECT_FALSE(fake.registry.setValue(LM, "K", "multi", ValueType::MultiString,
                                      std::string("a\0bc\0\0", 6)));
  EXPECT_FALSE(fake.registry.setValue(LM, "K", "none", ValueType::None, "xx"));

  EXPECT_EQ(store.getRegistryValue(LM, "K", "sz"), RegistryData(std::string("text")));
  EXPECT_EQ(store.getRegistryValue(LM, "K", "bin"), RegistryData(Bytes{"\x01\x02\x03"}));
  EXPECT_EQ(store.getRegistryValue(LM, "K", "num"), RegistryData(std::uint32_t{0x01020304}));
  // The six bytes "a\0bc\0\0" come back as the four bytes "a\0bc". The inner separator is kept and
  // only the closing NULs go.
  EXPECT_EQ(store.getRegistryValue(LM, "K", "multi"), RegistryData(std::string("a\0bc", 4)));
  // A value of type None yields the caller's default, as does a missing key.
  EXPECT_EQ(store.getRegistryValue(LM, "K", "none", std::string("dflt")),
            RegistryData(std::string("dflt")));
  // With no default passed, a missing value gives an empty RegistryData.
  EXPECT_EQ(store.getRegistryValue(LM, "K", "absent"), RegistryData());
  EXPECT_EQ(store.getRegistryValue(LM, "Nokey", "x", std::uint32_t{5}),
            RegistryData(std::uint32_t{5}));
}

// Source and key names match in any case. Subkeys are appended after what the vector already
// holds, and {A} is listed before {B} although {B} was created first. Value names come back
// trimmed, and the unnamed default value is skipped. A missing key returns its errc value, and an
// unknown source returns 99.
TEST_F(SettingsTest, EnumerationHelpersListNamesOrReportWhyNot) {
  EXPECT_FALSE(fake.registry.createKey(Hive::ClassesRoot, "CLSID\\{B}"));
  EXPECT_FALSE(fake.registry.createKey(Hive::ClassesRoot, "CLSID\\{A}"));
  EXPECT_FALSE(
      fake.registry.setValue(Hive::ClassesRoot, "CLSID", " spaced ", ValueType::String, ""));
  EXPECT_FALSE(
      fake.registry.setValue(Hive::ClassesRoot, "CLSID", "", ValueType::String, "default"));
  std::vector<std::string> names{"kept"};
  EXPECT_EQ(store.listSubkeys("hkcr", "clsid", names), 0);
  EXPECT_THAT(names, ElementsAre("kept", "{A}", "{B}"));
  names.clear();
  EXPECT_EQ(store.listValueNames("HKCR", "CLSID", names), 0);
  EXPECT_THAT(names, ElementsAre("spaced")); // the default value has no name to list
  EXPECT_EQ(store.listValueNames("HKCR", "Nope", names),
            static_cast<int>(std::errc::no_such_file_or_directory));
  EXPECT_EQ(store.listSubkeys("HKXX", "CLSID", names), 99);
}

// The delete reaches keys two levels down and leaves the sibling {B} alone. A second delete of the
// same key returns false.
TEST_F(SettingsTest, DeleteRegistryTreeRemovesEverythingBelow) {
  EXPECT_FALSE(fake.registry.createKey(LM, "CLSID\\{A}\\InprocServer32"));
  EXPECT_FALSE(fake.registry.createKey(LM, "CLSID\\{A}\\Other\\Deep"));
  EXPECT_FALSE(fake.registry.createKey(LM, "CLSID\\{B}"));
  EXPECT_TRUE(store.regKeyExists(LM, "CLSID\\{A}\\Other\\Deep"));
  EXPECT_TRUE(store.deleteRegistryTree(LM, "CLSID\\{A}"));
  EXPECT_FALSE(store.regKeyExists(LM, "CLSID\\{A}"));
  EXPECT_TRUE(store.regKeyExists(LM, "CLSID\\{B}"));
  EXPECT_FALSE(store.deleteRegistryTree(LM, "CLSID\\{A}"));
}

// Traced: the new deny entry comes first, then the old explicit oldAdmin, then the new allows. The
// inherited entries follow, and the explicit entry that stood after them stays there. oldUser is
// dropped because a new explicit entry has the same identifier S-U, but inheritedUser with that
// identifier is kept.
TEST(MergeKeyAccessListTest, OrdersDenyExplicitAllowInherited) {
  AccessEntry deny{"u", "S-U", false, access::GenericAll, 0x0A};
  AccessEntry allowEveryone{"Everyone", "S-1-1-0", true, access::GenericAll, 2};
  AccessEntry allowUser{"u", "S-U", true, access::GenericReadWriteExecuteDelete, 0};
  AccessEntry oldAdmin{"admin", "S-A", true, 0xF003F, 0};
  AccessEntry oldUser{"u", "S-U", true, 0x20019, 0};
  AccessEntry inheritedSystem{"system", "S-1-5-18", true, 0xF003F, access::Inherited};
  AccessEntry inheritedUser{"u", "S-U", true, 0x20019, access::Inherited};
  AccessEntry explicitAfterInherited{"late", "S-L", true, 1, 0};

  AccessList old{access::AutoInherited,
                 {oldAdmin, oldUser, inheritedSystem, inheritedUser, explicitAfterInherited}};
  AccessList merged = mergeKeyAccessList(old, {allowEveryone, allowUser, deny});
  EXPECT_THAT(merged.entries, ElementsAre(deny, oldAdmin, allowEveryone, allowUser, inheritedSystem,
                                          inheritedUser, explicitAfterInherited));
  // AutoInheritRequired is added only here, where AutoInherited was set. Protected alone is kept
  // as it is, and the 0x0004 bit is not carried over.
  EXPECT_EQ(merged.control, access::AutoInheritRequired | access::AutoInherited);

  EXPECT_EQ(mergeKeyAccessList({access::Protected, {}}, {}).control, access::Protected);
  EXPECT_EQ(mergeKeyAccessList({0x0004, {}}, {}).control, 0);
}

// A second grant on the same key leaves the access list equal to the first one. That list has a
// deny entry limited to inheritance by subkeys, an Everyone entry, and the user's allow entry.
TEST_F(SettingsTest, GrantingTwiceAddsNoDuplicates) {
  EXPECT_FALSE(fake.registry.createKey(LM, "SOFTWARE\\quorvane"));
  ASSERT_TRUE(store.grantKeyAccess(LM, "SOFTWARE\\quorvane", "alice"));
  AccessList once = *fake.registry.accessList(LM, "SOFTWARE\\quorvane");
  ASSERT_TRUE(store.grantKeyAccess(LM, "SOFTWARE\\quorvane", "alice"));
  EXPECT_EQ(*fake.registry.accessList(LM, "SOFTWARE\\quorvane"), once);
  ASSERT_EQ(once.entries.size(), 3u);
  EXPECT_FALSE(once.entries[0].allow); // the deny entry first
  EXPECT_EQ(once.entries[0].flags, access::ContainerInherit | access::InheritOnly);
  EXPECT_EQ(once.entries[1].identifier, "S-1-1-0");
  EXPECT_EQ(once.entries[2].mask, access::GenericReadWriteExecuteDelete);
}

// A missing key or an unknown account makes the grant fail, and the key's access list stays empty.
TEST_F(SettingsTest, GrantFailsWithoutChangesForMissingKeysOrUsers) {
  EXPECT_FALSE(store.grantKeyAccess(LM, "SOFTWARE\\absent", "alice"));
  EXPECT_FALSE(fake.registry.createKey(LM, "K"));
  EXPECT_FALSE(store.grantKeyAccess(LM, "K", "nobody-here"));
  EXPECT_TRUE(fake.registry.accessList(LM, "K")->entries.empty());
}

// The account comes from the UserName environment variable and is looked up among the fake's
// accounts. It ends up as the third entry, in the layout the grant test shows.
TEST_F(SettingsTest, WritersGrantTheUserNamedByUserName) {
  fake.environment.variables["UserName"] = "bob";
  fake.environment.accounts["bob"] = "S-1-22-1-1001";
  store.setSetting("threatfound", "2"); // creates the key
  store.setSetting("threatfound", "1"); // grants on the existing key
  auto list = fake.registry.accessList(LM, kSettingsKey);
  ASSERT_EQ(list->entries.size(), 3u);
  EXPECT_EQ(list->entries[2].account, "bob");
  EXPECT_EQ(store.setting("threatfound"), "1");
}

// Settings are listed as name and text pairs in the order written. The number written through the
// path writer appears as "1".
TEST_F(SettingsTest, StoredSettingsListsWhatIsThere) {
  store.setSetting("language", "english.ini");
  store.regWriteNumber("HKEY_LOCAL_MACHINE\\" + std::string(kSettingsKey), "addmenu", 1);
  EXPECT_THAT(store.storedSettings(),
              ElementsAre(Pair("language", "english.ini"), Pair("addmenu", "1")));
}

/// The fakes with a registry of the test's own (a store on disk, as another process opens it).
platform::Platform withRegistry(platform::Registry& registry, platform::fake::FakePlatform& fake) {
  // The arguments follow Platform's member order. Only the registry is swapped, and every other
  // service comes from the fakes.
  return {registry,       fake.files, fake.clock, fake.environment, fake.crypto, fake.notifier,
          fake.processes, fake.power, fake.http,  fake.shell,       fake.drives, fake.integration};
}

// Two threads each open their own SqliteRegistry connection on one file and add 1 forty times. The
// stored text must be "80", so no read-then-write of the counter may be lost between connections.
TEST(SettingsCounterTest, ConcurrentIncrementsAreAllCounted) {
  testing::TempDir dir;
  std::string file = dir / "registry.db";
  auto worker = [&] {
    platform::SqliteRegistry registry(file); // each as if another process
    platform::fake::FakePlatform fake;
    platform::Platform p = withRegistry(registry, fake);
    SettingsStore store(p);
    for (int i = 0; i < 40; ++i)
      store.addToCounter("threats", 1);
  };
  std::thread a(worker), b(worker);
  a.join();
  b.join();
  platform::SqliteRegistry registry(file);
  EXPECT_EQ(registry.queryValue(LM, kSettingsKey, "threats")->data, "80");
}

// Two connections each append 30 tagged strings through changeValueStrings. All 60 must survive,
// stored as a MultiString under kPolicyKey.
TEST(SettingStringsTest, ConcurrentChangesAreAllKept) {
  testing::TempDir dir;
  std::string file = dir / "registry.db";
  auto worker = [&](char tag) {
    platform::SqliteRegistry registry(file); // each as if another process
    platform::fake::FakePlatform fake;
    platform::Platform p = withRegistry(registry, fake);
    SettingsStore store(p);
    for (int i = 0; i < 30; ++i)
      EXPECT_TRUE(
          store.changeValueStrings(kPolicyKey, "list", [&](const std::vector<std::string>& now) {
            // The callback gets the list as it stands now and returns the new list to store.
            std::vector<std::string> changed = now;
            changed.push_back(tag + std::to_string(i));
            return std::optional(changed);
          }));
  };
  std::thread a(worker, 'a'), b(worker, 'b');
  a.join();
  b.join();
  platform::SqliteRegistry registry(file);
  platform::fake::FakePlatform fake;
  platform::Platform p = withRegistry(registry, fake);
  std::optional<std::vector<std::string>> kept = SettingsStore(p).valueStrings(kPolicyKey, "list");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->size(), 60u);
  EXPECT_EQ(registry.queryValue(LM, kPolicyKey, "list")->type, ValueType::MultiString);
  // Changing value strings grants no access, so the settings key is never created.
  EXPECT_FALSE(registry.keyExists(LM, kSettingsKey)) << "nothing granted, nothing else written";
}

TEST_F(SettingsTest, CounterReadsTextOrNumberAndStoresText) {
  // An absent counter counts as 0, so adding 1 gives 1.
  EXPECT_EQ(store.addToCounter("threats", 1), 1); // absent counts as 0
  store.setSetting("threats", "41 junk");
  // The leading number of "41 junk" is read, so 41 + 1 = 42, and the result is stored as plain
  // text "42".
  EXPECT_EQ(store.addToCounter("threats", 1), 42);
  EXPECT_EQ(store.setting("threats"), "42");
  store.setSetting("threats", "junk");
  // Text with no leading number counts as 0, so adding 2 gives 2.
  EXPECT_EQ(store.addToCounter("threats", 2), 2);
}

} // namespace
} // namespace quorvane::app
