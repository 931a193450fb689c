// SPDX-License-Identifier: Apache-2.0
// `quorvane reg`: reg.exe's arguments and output over the registry store.
#include "platform/registry_store.h"
#include "support/run_cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvane::testing {
namespace {

using ::testing::HasSubstr;

// Gtest builds a new fixture for each test, so every test gets its own home directory, and the
// registry store under it (registry.db) starts out absent.
class CliRegTest : public ::testing::Test {
protected:
  TempDir home;
  // Puts "--home <dir> reg" in front of the arguments, so each call works on this test's store.
  // The input string is standard input, which is what the confirmation prompts read.
  CliResult reg(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), {"--home", home.path(), "reg"});
    return runCli(args, input);
  }
};

TEST_F(CliRegTest, AddThenQueryShowsRegExeLayout) {
  const std::string key = "HKLM\\SOFTWARE\\Test";
  // With no /t the value is stored as REG_SZ, as the query below shows.
  ASSERT_EQ(reg({"add", key, "/v", "Name", "/d", "hello world", "/f"}).out,
            "The operation completed successfully.\n");
  // The decimal input 256 is shown back in hex as 0x100.
  ASSERT_EQ(reg({"add", key, "/v", "Count", "/t", "REG_DWORD", "/d", "256", "/f"}).status, 0);
  // The type name is matched without regard to case. Hex input 0x1F is shown back in lowercase as
  // 0x1f.
  ASSERT_EQ(reg({"add", key, "/v", "Hex", "/t", "reg_dword", "/d", "0x1F", "/f"}).status, 0);
  // The C++ literal is a backslash followed by 0, which is reg.exe's spelling of the multi-string
  // separator. The query echoes it the same way.
  ASSERT_EQ(reg({"add", key, "/v", "List", "/t", "REG_MULTI_SZ", "/d", "a\\0b c", "/f"}).status, 0);
  // Binary data is shown back as uppercase hex pairs, so 00ff10 becomes 00FF10.
  ASSERT_EQ(reg({"add", key, "/v", "Raw", "/t", "REG_BINARY", "/d", "00ff10", "/f"}).status, 0);
  ASSERT_EQ(reg({"add", key, "/ve", "/d", "dflt", "/f"}).status, 0);
  // Adding a key with no /v makes an empty subkey. Without /s a query lists the subkey's path
  // only, after a blank line.
  ASSERT_EQ(reg({"add", key + "\\Child"}).status, 0);

  CliResult r = reg({"query", key});
  EXPECT_EQ(r.status, 0);
  // The layout is a blank line, then the full hive name, then one four-space-indented line per
  // value in the order the values were added, with (Default) last here because it was added last.
  EXPECT_EQ(r.out, "\n"
                   "HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\n"
                   "    Name    REG_SZ    hello world\n"
                   "    Count    REG_DWORD    0x100\n"
                   "    Hex    REG_DWORD    0x1f\n"
                   "    List    REG_MULTI_SZ    a\\0b c\n"
                   "    Raw    REG_BINARY    00FF10\n"
                   "    (Default)    REG_SZ    dflt\n"
                   "\n"
                   "HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Child\n");

  // Lookup ignores case. Only the hive is rewritten to its full uppercase name; the rest of the
  // path echoes as typed, while the value name appears as stored ("Count").
  EXPECT_EQ(reg({"query", "hkey_local_machine\\software\\test", "/v", "count"}).out,
            "\nHKEY_LOCAL_MACHINE\\software\\test\n    Count    REG_DWORD    0x100\n\n");
  EXPECT_EQ(reg({"query", key, "/ve"}).out,
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Test\n    (Default)    REG_SZ    dflt\n\n");
}

TEST_F(CliRegTest, RecursiveQueryWalksTheTree) {
  // The intermediate key HKCU\A comes into being with this add, before the next line gives it a
  // value.
  reg({"add", "HKCU\\A\\B", "/v", "x", "/d", "1", "/f"});
  reg({"add", "HKCU\\A", "/v", "x", "/d", "0", "/f"});
  // With /s every key is followed by a blank line, and the parent comes before its child.
  CliResult r = reg({"query", "HKCU\\A", "/s"});
  EXPECT_EQ(r.out, "\nHKEY_CURRENT_USER\\A\n    x    REG_SZ    0\n\n"
                   "HKEY_CURRENT_USER\\A\\B\n    x    REG_SZ    1\n\n");
  // Searching a value name with /s adds a count line: 2 is one x under A plus one under A\B.
  CliResult search = reg({"query", "HKCU\\A", "/v", "x", "/s"});
  EXPECT_THAT(search.out, HasSubstr("End of search: 2 match(es) found."));
}

TEST_F(CliRegTest, NamesHoldingNulsAndBackslashesAreShownWholeAndApart) {
  // Names no reg argument can type, written straight into the store.
  {
    // The scope closes the store before the CLI opens the same file. Success is a falsy return
    // here.
    platform::SqliteRegistry store(home / "registry.db");
    constexpr auto LM = platform::Hive::LocalMachine;
    ASSERT_FALSE(store.createKey(LM, "SOFTWARE\\Names"));
    // The length-taking constructor keeps the embedded NUL. A real NUL prints as \0 while a typed
    // backslash-zero prints as \\0, so the two names stay distinct, and the newline prints as \n.
    for (const std::string& name :
         {std::string("Before"), std::string("Run\0Hidden", 10), std::string("Run\\0Hidden"),
          std::string("Line\nEnd"), std::string("After")})
      ASSERT_FALSE(store.setValue(LM, "SOFTWARE\\Names", name, platform::ValueType::String,
                                  std::string("x\0", 2)));
    ASSERT_FALSE(store.createKey(LM, "SOFTWARE\\Names\\" + std::string("Sub\0Key", 7)));
    ASSERT_FALSE(store.setValue(LM, "SOFTWARE\\Names\\" + std::string("Sub\0Key", 7), "v",
                                platform::ValueType::String, std::string("y\0", 2)));
  }
  CliResult r = reg({"query", "HKLM\\SOFTWARE\\Names"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\n"
                   "HKEY_LOCAL_MACHINE\\SOFTWARE\\Names\n"
                   "    Before    REG_SZ    x\n"
                   "    Run\\0Hidden    REG_SZ    x\n"
                   "    Run\\\\0Hidden    REG_SZ    x\n"
                   "    Line\\nEnd    REG_SZ    x\n"
                   "    After    REG_SZ    x\n"
                   "\n"
                   "HKEY_LOCAL_MACHINE\\SOFTWARE\\Names\\Sub\\0Key\n");
  // /s descends into the key whose own name holds a NUL.
  CliResult walked = reg({"query", "HKLM\\SOFTWARE\\Names", "/s"});
  EXPECT_EQ(walked.status, 0) << walked.err;
  EXPECT_THAT(walked.out, HasSubstr("HKEY_LOCAL_MACHINE\\SOFTWARE\\Names\\Sub\\0Key\n"
                                    "    v    REG_SZ    y\n"));
}

TEST_F(CliRegTest, OverwriteAndDeleteAskUnlessForced) {
  const std::string key = "HKLM\\SOFTWARE\\Ask";
  reg({"add", key, "/v", "v", "/d", "old", "/f"});
  // Without /f, overwriting an existing value prompts. The answer "n" refuses with status 1 and
  // keeps the old data.
  CliResult refused = reg({"add", key, "/v", "v", "/d", "new"}, "n\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(reg({"query", key, "/v", "v"}).out, HasSubstr("old"));
  // A full "yes" is accepted.
  EXPECT_EQ(reg({"add", key, "/v", "v", "/d", "new"}, "yes\n").status, 0);
  EXPECT_THAT(reg({"query", key, "/v", "v"}).out, HasSubstr("new"));

  EXPECT_EQ(reg({"delete", key, "/v", "v"}, "").status, 1); // no answer is no
  EXPECT_EQ(reg({"delete", key, "/v", "v", "/f"}).status, 0);
  EXPECT_EQ(reg({"query", key, "/v", "v"}).status, 1);
  // This creates Deep and Er together under Ask.
  reg({"add", key + "\\Deep\\Er", "/f"});
  EXPECT_EQ(reg({"delete", key, "/f"}).status, 0); // a key goes with its subkeys
  CliResult gone = reg({"query", key});
  EXPECT_EQ(gone.status, 1);
  EXPECT_THAT(gone.err, HasSubstr("unable to find the specified registry key"));
}

TEST_F(CliRegTest, BadArgumentsAreClearErrors) {
  EXPECT_THAT(reg({"query", "HKXX\\Software"}).err, HasSubstr("Invalid key name"));
  EXPECT_THAT(reg({"add", "HKLM\\S", "/v", "n", "/t", "REG_DWORD", "/d", "12x", "/f"}).err,
              HasSubstr("Invalid REG_DWORD data"));
  EXPECT_THAT(reg({"add", "HKLM\\S", "/v", "n", "/t", "REG_QWORD", "/d", "1", "/f"}).err,
              HasSubstr("Invalid value type"));
  EXPECT_THAT(reg({"add", "HKLM\\S", "/v", "n", "/t", "REG_BINARY", "/d", "abc", "/f"}).err,
              HasSubstr("Invalid REG_BINARY data"));
  EXPECT_THAT(reg({"query", "HKLM\\S", "/x"}).err, HasSubstr("Unknown argument: /x"));
  EXPECT_THAT(reg({"query", "HKLM\\S", "/v"}).err, HasSubstr("/v needs a value"));
  // Deleting a bare hive root fails even with /f.
  EXPECT_NE(reg({"delete", "HKLM", "/f"}).status, 0);
  EXPECT_FALSE(reg({"query", "HKLM\\S"}).status == 0); // nothing was created by the failures
}

// A registry.db that is not a database gives status 2 and an error naming the file, and the file
// is left byte for byte as it was.
TEST_F(CliRegTest, AStoreThatIsNotADatabaseIsReportedAndKept) {
  std::string junk = "not a database at all\n";
  home.write("registry.db", junk);
  CliResult r = reg({"query", "HKLM\\SOFTWARE"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("registry.db"));
  EXPECT_THAT(r.err, HasSubstr("not a database"));
  EXPECT_EQ(home.read("registry.db"), junk);
}

} // namespace
} // namespace quorvane::testing
