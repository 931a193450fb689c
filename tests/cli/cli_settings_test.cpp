// SPDX-License-Identifier: Apache-2.0
// `quorvane settings`: list, read and store settings; the application folder options.
#include "engine/archive_members.h"
#include "engine/content_rules.h"
#include "support/run_cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace quorvane::testing {
namespace {

using ::testing::HasSubstr;

TEST(CliSettingsTest, StoreReadAndList) {
  TempDir home;
  // Each call prepends the home option and the settings subcommand, so a call with no arguments
  // lists every stored setting.
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home.path(), "settings"});
    return runCli(args);
  };
  // A fresh home lists nothing at all, not even an empty line.
  EXPECT_EQ(run({}).out, "");
  EXPECT_EQ(run({"threatfound"}).out, "\n"); // absent reads as empty
  EXPECT_EQ(run({"threatfound", "2"}).status, 0);
  EXPECT_EQ(run({"language", "english.ini"}).status, 0);
  EXPECT_EQ(run({"threatfound"}).out, "2\n");
  // The listing keeps the order in which settings were stored, not alphabetical order, which would
  // put language first.
  EXPECT_EQ(run({}).out, "threatfound=2\nlanguage=english.ini\n");


  // These names contain spaces, yet each is recognised, so storing one prints nothing on stderr.
  for (const char* read : {"windows folder", "info site", "update server"}) {
    CliResult known = run({read, "x"});
    EXPECT_EQ(known.err, "") << read << " is a setting the program reads";
  }

  CliResult nameless = run({"", "x"});
  EXPECT_EQ(nameless.status, 2);
  EXPECT_THAT(nameless.err, HasSubstr("a setting needs a name"));

  // A misspelled name is still stored with status 0; only a warning on stderr marks it.
  CliResult unknown = run({"thretfound", "1"});
  EXPECT_EQ(unknown.status, 0);
  EXPECT_THAT(unknown.err, HasSubstr("not a setting Quorvane reads"));

  // Settings live in the registry store under the product's key.
  CliResult q = runCli({"--home", home.path(), "reg", "query",
                        "HKLM\\SOFTWARE\\quorvane\\Quorvane Antimalware", "/v", "threatfound"});
  // The value is stored as a REG_SZ string even though it looks like a number.
  EXPECT_THAT(q.out, HasSubstr("threatfound    REG_SZ    2"));
}

// The application folder comes from --home or from QUORVANE_HOME, and missing parents are created
// on first use. A plain file in its place is refused.
TEST(CliSettingsTest, HomeComesFromTheOptionOrTheVariable) {
  TempDir dir;
  std::string home = dir / "fresh/home"; // made on first use
  EXPECT_EQ(runCli({"--home", home, "settings", "shutdown", "1"}).status, 0);
  EXPECT_TRUE(std::filesystem::exists(home + "/registry.db"));
  // std::system runs a shell so the variable applies to this one command and the output can be
  // redirected. shellQuote keeps the temporary paths as single words.
  std::string command = "QUORVANE_HOME=" + shellQuote(home) + " " + shellQuote(QUORVANE_BIN) +
                        " settings shutdown > " + shellQuote(dir / "out");
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Reading "1" shows that the variable and --home reach the same registry.db.
  EXPECT_EQ(dir.read("out"), "1\n");

  dir.write("file", "x");
  CliResult blocked = runCli({"--home", dir / "file", "settings"});
  EXPECT_EQ(blocked.status, 2);
  EXPECT_THAT(blocked.err, HasSubstr("cannot use the application folder"));
}

TEST(CliSettingsTest, PathsAndVersionTellWhichFolderIsUsedAndWhy) {
  TempDir dir;
  // find returning 0 means the folder line is the very first line of the output.
  EXPECT_EQ(runCli({"--home", dir / "h", "paths"})
                .out.find("application folder: " + dir / "h" + " (given with --home)\n"),
            0u);
  CliResult variable = runCli({"paths"}, "", "", {"QUORVANE_HOME=" + dir / "v"});
  EXPECT_THAT(variable.out, HasSubstr("application folder: " + dir / "v" + " (from QUORVANE_HOME)"));
  // The build tree's program folder holds vir.sig and may be written: a portable folder.
  CliResult portable = runCli({"paths"});
  EXPECT_THAT(portable.out,
              HasSubstr(std::filesystem::path(QUORVANE_BIN).parent_path().string() +
                        " (the program's own folder, a portable one)"));
  EXPECT_FALSE(std::filesystem::exists(dir / "h")) << "telling creates nothing";
  EXPECT_THAT(runCli({"--version"}).out, HasSubstr("quorvane 0.1.0"));
}

/// The engines a line "engines: A, B; not in this build: C" names as present and as missing.
std::pair<std::vector<std::string>, std::vector<std::string>> enginesNamed(std::string line) {
  std::pair<std::vector<std::string>, std::vector<std::string>> named;
  // rfind with start position 0 tests whether the line begins with the prefix.
  EXPECT_EQ(line.rfind("engines: ", 0), 0u) << line;
  line.erase(0, std::string("engines: ").size());
  std::string missing;
  // The missing part is optional. Without it, missing stays empty and the parsing loop below adds
  // no names to the second list.
  if (auto at = line.find("; not in this build: "); at != std::string::npos) {
    missing = line.substr(at + std::string("; not in this build: ").size());
    line.erase(at);
  }
  // Both parts are split the same way, each into the list its pointer names.
  for (auto [text, names] : {std::pair{line, &named.first}, std::pair{missing, &named.second}})
    for (std::size_t at = 0; at < text.size();) {
      // When no separator follows, find returns npos and min clamps it to the end, so the last
      // name runs to the end of the text.
      std::size_t end = std::min(text.find(", ", at), text.size());
      names->push_back(text.substr(at, end - at));
      // Skips the two-character ", " separator. For "md5, sha256" the names are "md5" (0 to 3) and
      // "sha256" (5 to 11); at then becomes 13 and the loop ends.
      at = end + 2;
    }
  return named;
}

TEST(CliSettingsTest, VersionAndPathsNameTheEnginesThisBuildHasAndLacks) {
  using ::testing::UnorderedElementsAreArray;
  CliResult version = runCli({"--version"});
  EXPECT_EQ(version.status, 0);
  ASSERT_EQ(version.out.rfind("quorvane 0.1.0\n", 0), 0u) << version.out;
  // The engines line is everything after the first newline of the --version output.
  std::string line = version.out.substr(version.out.find('\n') + 1);
  ASSERT_FALSE(line.empty());
  ASSERT_EQ(line.back(), '\n');
  line.pop_back();
  // Whatever this build has, the line says it: the hash engines always, rules and archives as
  // the build answers.
  std::vector<std::string> present = {"md5", "sha256"}, missing;
  (engine::contentRulesBuiltIn() ? present : missing).push_back("rules");
  (engine::archiveReadingBuiltIn() ? present : missing).push_back("archives");
  auto [saidPresent, saidMissing] = enginesNamed(line);
  EXPECT_THAT(saidPresent, UnorderedElementsAreArray(present)) << line;
  EXPECT_THAT(saidMissing, UnorderedElementsAreArray(missing)) << line;
  TempDir dir;
  // The paths output carries the same line, whole, between newlines.
  EXPECT_THAT(runCli({"--home", dir / "h", "paths"}).out, HasSubstr("\n" + line + "\n"));
}

TEST(CliSettingsTest, PathsTellWhereTheRulesAndNamedListsLieAndWhetherTheyAreThere) {
  TempDir dir;
  std::string home = dir / "h";
  auto paths = [&] { return runCli({"--home", home, "paths"}).out; };
  std::string absent = paths();
  EXPECT_THAT(absent, HasSubstr("rules folder: " + home + "/rules (absent)\n"));
  EXPECT_THAT(absent, HasSubstr("MD5 list names: " + home + "/user.hdb (absent)\n"));
  EXPECT_THAT(absent, HasSubstr("SHA-256 list: " + home + "/user.hsb (absent)\n"));
  // Running paths against a missing home must not create it.
  EXPECT_FALSE(std::filesystem::exists(home)) << "telling creates nothing";

  std::filesystem::create_directories(home + "/rules");
  dir.write("h/user.hdb", "44d88612fea8a8f36de82e1278abb02f:68:Eicar\n");
  dir.write("elsewhere.hsb", "");
  // user.hsb is made a link to a real file rather than a file itself.
  std::filesystem::create_symlink(dir / "elsewhere.hsb", home + "/user.hsb");
  std::string present = paths();
  // A present rules folder is reported as unused when the build has no rule engine.
  EXPECT_THAT(present, HasSubstr("rules folder: " + home + "/rules (present" +
                                 (engine::contentRulesBuiltIn()
                                      ? ")"
                                      : "; this build has no rule engine: not used)")));
  EXPECT_THAT(present, HasSubstr("MD5 list names: " + home + "/user.hdb (present)\n"));
  // A link is never read in place of a data file: it is not taken for one.
  EXPECT_THAT(present, HasSubstr("SHA-256 list: " + home +
                                 "/user.hsb (not a plain file or folder (a link?): not used)"));
}

} // namespace
} // namespace quorvane::testing
