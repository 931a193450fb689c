// SPDX-License-Identifier: Apache-2.0
// Content rules: compiling rule files, matching by any number of threads, time limits, the rule
// library's folder and its reloads, and agreement with the `yara` command over a generated tree.
#include "engine/content_rules.h"

#include "platform/platform.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <yara.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quorvane::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Texts = std::vector<std::pair<std::string, std::string>>;

// A view of the string's own bytes, no copy; it stays valid only while the string lives unchanged.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Formats each problem as file:line: message, one per line, for failure messages.
std::string problemsText(const std::vector<RuleFileProblem>& problems) {
  std::string out;
  for (const RuleFileProblem& problem : problems)
    out += problem.file + ":" + std::to_string(problem.line) + ": " + problem.message + "\n";
  return out;
}

/// Rules compiled by the library itself, as `yarac` writes them, in `ruleNamespace`.
std::string compiledRules(const std::string& text, const char* ruleNamespace) {
  yr_initialize();
  YR_COMPILER* compiler = nullptr;
  EXPECT_EQ(yr_compiler_create(&compiler), ERROR_SUCCESS);
  EXPECT_EQ(yr_compiler_add_string(compiler, text.c_str(), ruleNamespace), 0);
  YR_RULES* rules = nullptr;
  EXPECT_EQ(yr_compiler_get_rules(compiler, &rules), ERROR_SUCCESS);
  std::string saved;
  YR_STREAM stream{
      &saved, nullptr, [](const void* from, std::size_t size, std::size_t count, void* into) {
        static_cast<std::string*>(into)->append(static_cast<const char*>(from), size * count);
        return count;
      }};
  EXPECT_EQ(yr_rules_save_stream(rules, &stream), ERROR_SUCCESS);
  yr_rules_destroy(rules);
  yr_compiler_destroy(compiler);
  yr_finalize();
  return saved;
}

// Nine rules, but ruleCount is expected to be 8: the private rule marker is not counted, and its
// matches are never reported.
const char* const kSampleRules = R"(
import "hash"
import "math"

private rule marker { strings: $m = "MARK" condition: $m }
rule greeting { strings: $a = "hello world" nocase condition: $a }
rule wide_word { strings: $w = "secret" wide condition: $w }
rule marked_twice { strings: $m = "MARK" condition: marker and #m >= 2 }
rule jumps { strings: $h = { 4D 5A [2-4] 50 45 } condition: $h at 0 }
rule digits { strings: $r = /id=[0-9]{4,6};/ condition: $r }
rule known_md5 { condition: hash.md5(0, filesize) == "900150983cd24fb0d6963f7d28e17f72" }
rule noise { condition: filesize > 1024 and math.entropy(0, filesize) > 7.5 }
)";

// The same seed always gives the same bytes, so generated cases repeat from run to run.
std::string randomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes)
    byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

struct MatchCase {
  std::string content;
  std::vector<std::string> rules; // every rule that matches, in the set's order
};

TEST(ContentRulesTest, TheEngineIsBuiltIn) {
  EXPECT_TRUE(contentRulesBuiltIn());
  EXPECT_EQ(emptyRuleSet()->ruleCount(), 0u);
  EXPECT_EQ(emptyRuleSet()->match(bytesOf("anything"), 10).kind, RuleMatch::Kind::NoMatch);
}

TEST(ContentRulesTest, MatchesWhatTheRulesSayAndNothingElse) {
  CompiledRules compiled = compileRuleFiles({{"sample.yar", kSampleRules}});
  ASSERT_THAT(compiled.problems, IsEmpty()) << problemsText(compiled.problems);
  EXPECT_EQ(compiled.rules->ruleCount(), 8u);
  // "secret" as UTF-16LE, with a zero byte after each letter: 12 bytes in all.
  std::string wideSecret("s\0e\0c\0r\0e\0t\0", 12);
  // Two spaces defeat greeting. The jump needs 2 to 4 bytes between MZ and PE, starting at offset
  // 0. The regex needs 4 to 6 digits. 64 KiB of random bytes exceed noise's entropy bound, while a
  // run of one letter has none.
  const std::vector<MatchCase> cases = {
      {"say HELLO World today", {"greeting"}},
      {"say hello  world", {}},
      {"a " + wideSecret + " b", {"wide_word"}},
      {"secret", {}},
      {"MARK once", {}}, // the private rule alone is never reported
      {"MARK and MARK", {"marked_twice"}},
      {"MZ\x01\x02\x03PE rest", {"jumps"}},
      {"MZ\x01PE rest", {}},
      {"xx MZ\x01\x02PE", {}},
      {"q id=12345; hello world", {"greeting", "digits"}},
      {"id=123;", {}},
      {"abc", {"known_md5"}},
      {"abcd", {}},
      {"", {}},
      {randomBytes(65536, 7), {"noise"}},
      {std::string(65536, 'A'), {}},
  };
  for (const MatchCase& check : cases) {
    auto bytes = bytesOf(check.content);
    // allMatches gives every match in the set's order; match must return the first of them.
    EXPECT_EQ(compiled.rules->allMatches(bytes, 10), check.rules) << check.content.substr(0, 40);
    RuleMatch first = compiled.rules->match(bytes, 10);
    if (check.rules.empty()) {
      EXPECT_EQ(first.kind, RuleMatch::Kind::NoMatch) << check.content.substr(0, 40);
    } else {
      EXPECT_EQ(first.kind, RuleMatch::Kind::Matched);
      EXPECT_EQ(first.rule, check.rules.front());
    }
  }
}

TEST(ContentRulesTest, AFalseGlobalRuleSilencesItsNamespaceAndATrueOneIsReported) {
  // "a payload" is 9 bytes, so the global rule holds and both rules are reported. Padded to 207
  // bytes, the false global rule also suppresses word.
  CompiledRules compiled =
      compileRuleFiles({{"global.yar", "global rule small { condition: filesize < 100 }\n"
                                       "rule word { strings: $a = \"payload\" condition: $a }\n"}});
  ASSERT_THAT(compiled.problems, IsEmpty()) << problemsText(compiled.problems);
  EXPECT_EQ(compiled.rules->allMatches(bytesOf("a payload"), 10),
            (std::vector<std::string>{"small", "word"}));
  EXPECT_THAT(compiled.rules->allMatches(bytesOf("payload" + std::string(200, ' ')), 10),
              IsEmpty());
}

TEST(ContentRulesTest, ModulesWorkOnARealProgram) {
  // Any small ELF program of the system serves; the ELF rule must match it and the PE rule must
  // not.
  std::ifstream in("/bin/true", std::ios::binary); // a small program of the system
  std::string program(std::istreambuf_iterator<char>(in), {});
  ASSERT_GT(program.size(), 1000u);
  CompiledRules compiled = compileRuleFiles(
      {{"elf.yar", "import \"elf\"\nrule an_elf_program { condition: elf.number_of_sections > 0 "
                   "and (elf.type == elf.ET_EXEC or elf.type == elf.ET_DYN) }\n"},
       {"pe.yar", "import \"pe\"\nrule a_windows_program { condition: pe.is_pe }\n"}});
  ASSERT_THAT(compiled.problems, IsEmpty()) << problemsText(compiled.problems);
  EXPECT_EQ(compiled.rules->allMatches(bytesOf(program), 10),
            std::vector<std::string>{"an_elf_program"});
  EXPECT_THAT(compiled.rules->allMatches(bytesOf("not a program"), 10), IsEmpty());
}

TEST(ContentRulesTest, RulesThatTakeTooLongLeaveTheContentNotChecked) {
  CompiledRules compiled = compileRuleFiles(
      {{"fast.yar", "rule quick { strings: $a = \"never here\" condition: $a }\n"},
       {"slow.yar", "rule endless { condition: for any i in (0..filesize) : "
                    "(for any j in (0..filesize) : (uint8(i) + uint8(j) == 1000)) }\n"}});
  ASSERT_THAT(compiled.problems, IsEmpty()) << problemsText(compiled.problems);
  std::string big = randomBytes(1 << 20, 3);
  RuleMatch result = compiled.rules->match(bytesOf(big), 1);
  EXPECT_EQ(result.kind, RuleMatch::Kind::NotChecked);
  EXPECT_EQ(result.why, "its rules took longer than 1 second");
  // A timed-out run reports no matches.
  EXPECT_THAT(compiled.rules->allMatches(bytesOf(big), 1), IsEmpty());
  // The same set still checks small content in time, the scanner used again after a time-out.
  EXPECT_EQ(compiled.rules->match(bytesOf("small"), 10).kind, RuleMatch::Kind::NoMatch);
}

TEST(ContentRulesTest, ABrokenFileIsNamedWithItsLineAndTheOthersStillMatch) {
  // Whole files are refused. fine, third and fourth are always true, yet only first and second
  // match; problems come in file-name order.
  CompiledRules compiled = compileRuleFiles({
      {"a_good.yar", "rule first { strings: $a = \"alpha\" condition: $a }\n"},
      {"b_broken.yar", "rule fine { condition: true }\n\nrule broken {\n  strings: $a = \"x\"\n"
                       "  condition: $b\n}\n"},
      {"c_good.yar", "rule second { strings: $a = \"beta\" condition: $a }\n"},
      {"d_include.yar", "include \"a_good.yar\"\nrule third { condition: true }\n"},
      {"e_nul.yar", std::string("rule fourth { condition: true }\n\0rule x", 39)},
      {"notes.txt", "rule x { condition: true }"},
  });
  EXPECT_EQ(compiled.rules->allMatches(bytesOf("alpha beta"), 10),
            (std::vector<std::string>{"first", "second"}));
  ASSERT_EQ(compiled.problems.size(), 4u) << problemsText(compiled.problems);
  EXPECT_EQ(compiled.problems[0].file, "b_broken.yar");
  EXPECT_EQ(compiled.problems[0].line, 6); // where the compiler found the rule's end
  EXPECT_THAT(compiled.problems[0].message, HasSubstr("$b"));
  EXPECT_EQ(compiled.problems[1].file, "d_include.yar");
  EXPECT_EQ(compiled.problems[1].line, 1);
  EXPECT_THAT(compiled.problems[1].message, HasSubstr("include"));
  EXPECT_EQ(compiled.problems[2].file, "e_nul.yar");
  EXPECT_EQ(compiled.problems[2].line, 2);
  EXPECT_EQ(compiled.problems[3].file, "notes.txt");
}

TEST(ContentRulesTest, AFileWhoseRulesClashWithAnEarlierOneIsRefused) {
  // Files compile in name order, not the given order: b_second's alpha clashes with a_first's, so
  // all of b_second is refused, beta included.
  CompiledRules compiled = compileRuleFiles({
      {"c_third.yar", "rule gamma { strings: $a = \"gamma\" condition: $a }\n"},
      {"a_first.yar", "rule alpha { strings: $a = \"alpha\" condition: $a }\n"},
      {"b_second.yar", "rule beta { strings: $a = \"beta\" condition: $a }\n\n"
                       "rule alpha { strings: $a = \"other\" condition: $a }\n"},
  });
  ASSERT_EQ(compiled.problems.size(), 1u) << problemsText(compiled.problems);
  EXPECT_EQ(compiled.problems[0].file, "b_second.yar");
  EXPECT_EQ(compiled.problems[0].line, 3);
  EXPECT_THAT(compiled.problems[0].message, HasSubstr("alpha"));
  EXPECT_EQ(compiled.rules->allMatches(bytesOf("alpha beta gamma other"), 10),
            (std::vector<std::string>{"alpha", "gamma"}));
}

TEST(ContentRulesTest, CompiledRulesLoadWithTheirNamespaces) {
  std::string inNamespace = compiledRules("rule packed { strings: $a = \"UPX!\" condition: $a }\n"
                                          "rule alpha { strings: $a = \"alpha\" condition: $a }\n",
                                          "packers");
  std::string inDefault =
      compiledRules("rule plain { strings: $a = \"plain\" condition: $a }\n", nullptr);
  std::string clashing =
      compiledRules("rule alpha { strings: $a = \"zzz\" condition: $a }\n", nullptr);
  // The extension is matched without regard to case (c.YARC loads). Namespaced rules are named
  // "namespace:rule". A clash, a truncated file and plain text are each refused.
  CompiledRules compiled = compileRuleFiles({
      {"a.yar", "rule alpha { strings: $a = \"alpha\" condition: $a }\n"},
      {"b.yarc", inNamespace},
      {"c.YARC", inDefault},
      {"d.yarc", clashing},
      {"e.yarc", inNamespace.substr(0, inNamespace.size() / 2)},
      {"f.yarc", "rule text { condition: true }"},
  });
  // Four rules load: alpha from a.yar, two under packers, and plain.
  EXPECT_EQ(compiled.rules->ruleCount(), 4u);
  EXPECT_EQ(compiled.rules->allMatches(bytesOf("UPX! plain alpha zzz"), 10),
            (std::vector<std::string>{"alpha", "packers:packed", "packers:alpha", "plain"}));
  EXPECT_EQ(compiled.rules->match(bytesOf("xx UPX!"), 10).rule, "packers:packed");
  std::vector<std::string> refused;
  for (const RuleFileProblem& problem : compiled.problems)
    refused.push_back(problem.file);
  EXPECT_EQ(refused, (std::vector<std::string>{"d.yarc", "e.yarc", "f.yarc"}))
      << problemsText(compiled.problems);
}

TEST(ContentRulesTest, ManyThreadsMatchOneSetAtOnce) {
  CompiledRules compiled = compileRuleFiles({{"sample.yar", kSampleRules}});
  ASSERT_THAT(compiled.problems, IsEmpty());
  const std::vector<MatchCase> cases = {
      {"hello world", {"greeting"}}, {"MZ\x01\x02PE", {"jumps"}}, {"nothing", {}}};
  // Counts mismatches across threads; atomic because all eight threads add to it.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Each thread cycles through the cases from a different start, so the threads match
      // different content at the same time.
      for (int i = 0; i < 200; ++i) {
        const MatchCase& check = cases[(t + i) % cases.size()];
        if (compiled.rules->allMatches(bytesOf(check.content), 10) != check.rules)
          ++wrong;
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(wrong, 0);
}

class RuleLibraryTest : public ::testing::Test {
protected:
  testing::TempDir home;
  std::unique_ptr<platform::FileSystem> files = platform::systemFileSystem();
  std::string folder = home / "rules";

  void SetUp() override {
    // The temporary home must open as the data folder with no error reported.
    ASSERT_FALSE(files->openDataFolder(home.path()));
    std::filesystem::create_directory(folder);
  }
  // Writes a rule named `rule` that matches the text `word`.
  void writeRule(const std::string& name, const std::string& rule, const std::string& word) {
    home.write("rules/" + name,
               "rule " + rule + " { strings: $a = \"" + word + "\" condition: $a }\n");
  }
  std::vector<std::string> matches(RuleLibrary& library, const std::string& content) {
    return library.current()->allMatches(bytesOf(content), 10);
  }
};

// A missing folder is neither a problem nor a change: empty set, no problems, no reload.
TEST_F(RuleLibraryTest, AMissingFolderGivesTheEmptySet) {
  RuleLibrary library(*files, home / "absent");
  library.loadRules();
  EXPECT_EQ(library.current()->ruleCount(), 0u);
  EXPECT_THAT(library.problems(), IsEmpty());
  EXPECT_FALSE(library.reloadRulesTick());
}

TEST_F(RuleLibraryTest, RebuildsOnlyWhenAFileChangedAppearedOrWent) {
  writeRule("a.yar", "alpha", "alpha");
  // Files without a rule extension are ignored, so adding readme.txt or notes.txt triggers no
  // rebuild.
  home.write("rules/readme.txt", "notes");
  RuleLibrary library(*files, folder);
  library.loadRules();
  EXPECT_EQ(matches(library, "alpha beta"), std::vector<std::string>{"alpha"});
  // Each rebuild produces a set with a different generation; an unchanged one means nothing was
  // rebuilt.
  std::uint64_t generation = library.current()->generation();
  EXPECT_FALSE(library.reloadRulesTick());
  home.write("rules/notes.txt", "not a rule file");
  EXPECT_FALSE(library.reloadRulesTick());
  EXPECT_EQ(library.current()->generation(), generation);

  writeRule("b.yar", "beta", "beta"); // appeared
  EXPECT_TRUE(library.reloadRulesTick());
  EXPECT_EQ(matches(library, "alpha beta"), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_NE(library.current()->generation(), generation);
  EXPECT_FALSE(library.reloadRulesTick());

  writeRule("a.yar", "alpha_changed", "alphabet"); // changed (its size differs)
  EXPECT_TRUE(library.reloadRulesTick());
  EXPECT_EQ(matches(library, "alpha beta alphabet"),
            (std::vector<std::string>{"alpha_changed", "beta"}));

  // A shared_ptr taken before the change keeps the old set alive and unchanged after the reload.
  std::shared_ptr<const RuleSet> held = library.current();
  std::filesystem::remove(folder + "/b.yar"); // went
  EXPECT_TRUE(library.reloadRulesTick());
  EXPECT_EQ(matches(library, "alphabet beta"), std::vector<std::string>{"alpha_changed"});
  // A set held by a scan stays as it was.
  EXPECT_EQ(held->allMatches(bytesOf("alphabet beta"), 10),
            (std::vector<std::string>{"alpha_changed", "beta"}));
}

TEST_F(RuleLibraryTest, ARebuildTakesWhatCompilesNowAndNamesTheRest) {
  writeRule("a.yar", "alpha", "alpha");
  writeRule("b.yar", "beta", "beta");
  RuleLibrary library(*files, folder);
  library.loadRules();
  home.write("rules/b.yar", "rule beta {\n  condition: nonsense\n}\n");
  EXPECT_TRUE(library.reloadRulesTick());
  EXPECT_EQ(matches(library, "alpha beta"), std::vector<std::string>{"alpha"});
  ASSERT_EQ(library.problems().size(), 1u);
  EXPECT_EQ(library.problems()[0].file, "b.yar");
  EXPECT_EQ(library.problems()[0].line, 2);
}

TEST_F(RuleLibraryTest, LinksAndFifosInTheFolderAreNamedAndNeverFollowed) {
  writeRule("a.yar", "alpha", "alpha");
  home.write("outside/elsewhere.yar", "rule outside { condition: true }\n");
  // A link to a rule file outside the folder and a FIFO are both named as problems and never
  // opened.
  std::filesystem::create_symlink(home / "outside/elsewhere.yar", folder + "/link.yar");
  ASSERT_EQ(mkfifo((folder + "/pipe.yar").c_str(), 0600), 0);
  RuleLibrary library(*files, folder);
  library.loadRules(); // a FIFO read would wait for a writer forever
  EXPECT_EQ(matches(library, "alpha"), std::vector<std::string>{"alpha"});
  std::vector<std::string> named;
  for (const RuleFileProblem& problem : library.problems())
    named.push_back(problem.file);
  EXPECT_EQ(named, (std::vector<std::string>{"link.yar", "pipe.yar"}))
      << problemsText(library.problems());
  EXPECT_FALSE(library.reloadRulesTick());
  // A link swapped for a file of that name is a change.
  std::filesystem::remove(folder + "/link.yar");
  writeRule("link.yar", "now_a_file", "file");
  // A regular file now under the link's name counts as a change and is compiled.
  EXPECT_TRUE(library.reloadRulesTick());
  EXPECT_EQ(matches(library, "alpha file"), (std::vector<std::string>{"alpha", "now_a_file"}));
}

TEST_F(RuleLibraryTest, ARulesFolderThatIsALinkIsNeverFollowed) {
  home.write("elsewhere/outside.yar", "rule outside { condition: true }\n");
  // The rules folder itself is replaced by a link. It is refused as a whole and reported once,
  // with an empty file name.
  std::filesystem::remove(folder);
  std::filesystem::create_directory_symlink(home / "elsewhere", folder);
  RuleLibrary library(*files, folder);
  library.loadRules();
  EXPECT_EQ(library.current()->ruleCount(), 0u);
  ASSERT_EQ(library.problems().size(), 1u);
  EXPECT_EQ(library.problems()[0].file, "");
  EXPECT_THAT(library.problems()[0].message, HasSubstr("the rules folder cannot be read"));
}

TEST(ShippedRulesTest, TheShippedRulesCompileAndFindTheTestFile) {
  Texts texts;
  // Every file shipped in the data folder's rules directory is read as bytes under its own file
  // name.
  for (const auto& entry : std::filesystem::directory_iterator(QUORVANE_DATA_DIR "/rules")) {
    std::ifstream in(entry.path(), std::ios::binary);
    texts.emplace_back(entry.path().filename().string(),
                       std::string(std::istreambuf_iterator<char>(in), {}));
  }
  CompiledRules compiled = compileRuleFiles(texts);
  EXPECT_THAT(compiled.problems, IsEmpty()) << problemsText(compiled.problems);
  // The standard anti-virus test file, put together here so that no file of ours holds it.
  std::string testFile = std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") +
                         "EICAR-STANDARD-ANTIVIRUS-" + "TEST-FILE!$H+H*";
  // The test file alone matches, and with CRLF appended too, but not when text comes before it.
  EXPECT_EQ(compiled.rules->match(bytesOf(testFile), 10).kind, RuleMatch::Kind::Matched);
  EXPECT_EQ(compiled.rules->match(bytesOf(testFile + "\r\n"), 10).kind, RuleMatch::Kind::Matched);
  EXPECT_EQ(compiled.rules->match(bytesOf("quoted: " + testFile), 10).kind,
            RuleMatch::Kind::NoMatch);
}

/// A rule set and a tree of files for comparing with the `yara` command: random strings, hex
/// patterns with jumps, regular expressions and text strings with modifiers, planted in some of
/// the files.
struct GeneratedCase {
  std::string rules;
  std::vector<std::pair<std::string, std::string>> files; // name, content
};

// Two upper-case hex digits and a space per byte, so "{ " + hexOf(bytes) + "}" is a hex string the
// rule compiler accepts.
std::string hexOf(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
    out += ' ';
  }
  return out;
}

// Builds 100 rules: 0 to 54 are random hex strings, 55 to 79 hex strings with jumps, 80 to 85
// regexes, and the rest text strings with modifiers. One planted content is kept per rule. Every
// third file of 200 gets 1 to 3 of those contents inserted at random places.
GeneratedCase generateCase(std::uint32_t seed) {
  std::mt19937 random(seed);
  // Each call draws a fresh seed from `random`, so successive pieces differ while the whole case
  // still follows from the seed.
  auto bytes = [&](std::size_t size) { return randomBytes(size, random()); };
  auto word = [&](std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i)
      out += static_cast<char>('a' + random() % 26);
    return out;
  };
  GeneratedCase generated;
  std::vector<std::vector<std::string>> plants; // per rule, contents that make it match
  for (int rule = 0; rule < 100; ++rule) {
    std::string name = "r" + std::to_string(rule);
    std::string strings, condition = "any of them";
    std::vector<std::string> plant;
    if (rule < 55) { // random 10-byte hex strings
      std::string one = bytes(10), two = bytes(10);
      strings = "$a = { " + hexOf(one) + "} $b = { " + hexOf(two) + "}";
      plant = {one};
      // Every fifth hex rule needs both strings. Its plant joins them with 3 random bytes between.
      if (rule % 5 == 0) {
        condition = "all of them";
        plant = {one + bytes(3) + two};
      }
    } else if (rule < 80) { // hex patterns with jumps
      // A gap of 2 to 4 bytes always fits the [2-4] jump.
      std::string head = bytes(4), gap = bytes(2 + random() % 3), tail = bytes(4);
      strings = "$a = { " + hexOf(head) + "[2-4] " + hexOf(tail) + "}";
      plant = {head + gap + tail};
    } else if (rule < 86) { // regular expressions
      std::string stem = word(6);
      strings = "$a = /" + stem + "[0-9]{2,5}x/";
      // Numbers from 10 to 9009 have 2 to 4 digits, inside the {2,5} the regex allows.
      plant = {stem + std::to_string(10 + random() % 9000) + "x"};
    } else { // text strings with modifiers
      std::string text = word(8);
      const char* modifiers[] = {"nocase", "wide", "ascii wide", "nocase wide"};
      std::string modifier = modifiers[rule % 4];
      strings = "$a = \"" + text + "\" " + modifier;
      std::string planted = text;
      // Upper-casing every other letter tests nocase. Wide inserts a zero byte after each
      // character, matching the rule's UTF-16LE form.
      if (modifier.find("nocase") != std::string::npos)
        for (std::size_t i = 0; i < planted.size(); i += 2)
          planted[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(planted[i])));
      if (modifier.find("wide") != std::string::npos) {
        std::string wide;
        for (char c : planted)
          wide += std::string(1, c) + '\0';
        planted = wide;
      }
      plant = {planted};
    }
    generated.rules +=
        "rule " + name + " { strings: " + strings + " condition: " + condition + " }\n";
    plants.push_back(plant);
  }
  for (int file = 0; file < 200; ++file) {
    // Files of 0 to 19999 bytes, spread over seven subfolders d0 to d6.
    std::string content = bytes(random() % 20000);
    if (file % 3 == 0) {
      for (int planted = 1 + random() % 3; planted > 0; --planted) {
        const std::string& piece = plants[random() % plants.size()].front();
        content.insert(random() % (content.size() + 1), piece);
      }
    }
    generated.files.emplace_back("d" + std::to_string(file % 7) + "/f" + std::to_string(file),
                                 content);
  }
  return generated;
}

TEST(ContentRulesDifferentialTest, FindsTheSameFileAndRulePairsAsTheYaraCommand) {
  // Without the yara command there is nothing to compare against, so the test is skipped.
  if (std::system("command -v yara > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "the yara command is not installed";
  GeneratedCase generated = generateCase(20261213);
  testing::TempDir work;
  std::string rulesPath = work.write("rules.yar", generated.rules);
  for (const auto& [name, content] : generated.files)
    work.write("tree/" + name, content);

  CompiledRules compiled = compileRuleFiles({{"rules.yar", generated.rules}});
  ASSERT_THAT(compiled.problems, IsEmpty()) << problemsText(compiled.problems);
  std::set<std::pair<std::string, std::string>> ours, theirs;
  for (const auto& [name, content] : generated.files)
    for (const std::string& rule : compiled.rules->allMatches(bytesOf(content), 10))
      ours.emplace(work / ("tree/" + name), rule);

  // -r walks the tree, -N follows no links, -p 1 uses one thread. Each output line is the rule
  // name, a space and the file path.
  auto run = testing::runCommandLine("yara -r -N -p 1 " + testing::shellQuote(rulesPath) + " " +
                                     testing::shellQuote(work / "tree"));
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    std::size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    // Split at the first space: rule names hold none, so the rest is the path, stored as (path,
    // rule) like ours.
    theirs.emplace(line.substr(space + 1), line.substr(0, space));
  }
  // More than 60 pairs shows the planted strings were found at all; the sets must then match
  // exactly.
  EXPECT_GT(theirs.size(), 60u); // the planted strings were found at all
  EXPECT_EQ(ours, theirs);
}

} // namespace
} // namespace quorvane::engine
