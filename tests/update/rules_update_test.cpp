// SPDX-License-Identifier: Apache-2.0
// Rule files an update brings, against a loopback HTTPS server: named by the update list, put in
// the rules folder with the database, and, with a trusted key, only when that key signed each
// for the update's number; anything refused leaves every file as it was.
#include "update/manual_update.h"
#include "update/rules_install.h"

#include "served_home.h"
#include "update_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace quorvane::update {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LoopbackServer;
using testing::Publisher;

// The two rule texts must differ, because the signing callbacks below compare the bytes with
// kSecondRules to single out second.yar's body.
const std::string kFirstRules = "rule first { strings: $a = \"first\" condition: $a }\n";
const std::string kSecondRules = "rule second { strings: $a = \"second\" condition: $a }\n";

// A list with a badly named rule file parses to nothing at all, so one bad line refuses the whole
// list instead of being skipped.
TEST(OfferedRuleFilesTest, ReadsTheRuleLinesAfterTheFirstAndRefusesBadNames) {
  // Traced: the first line belongs to the database and is skipped, "rules|packers.yar|…" gives one
  // entry, the "notes" line is dropped for its tag, and the last line has its fields trimmed of
  // spaces but keeps the name's case ("old.YARC").
  auto offered = parseOfferedRuleFiles("57|https://x/vir.sig\r\n"
                                       "rules|packers.yar|https://x/r/packers.yar\r\n"
                                       "notes|anything\r\n"
                                       " rules | old.YARC | https://x/r/old.yarc \n");
  // The result is dereferenced next, so an empty optional has to stop the test here.
  ASSERT_TRUE(offered);
  EXPECT_THAT(*offered, ElementsAre(OfferedRuleFile{"packers.yar", "https://x/r/packers.yar"},
                                    OfferedRuleFile{"old.YARC", "https://x/r/old.yarc"}));
  // The first line is the database's, whatever it says.
  EXPECT_THAT(*parseOfferedRuleFiles("rules|a.yar|https://x/a.yar\r\n"), ::testing::IsEmpty());
  // The names refused are a parent path, a slash, a backslash, a leading dot, a missing or empty
  // URL, the database's own name vir.sig, a drive-style colon, a control byte, and a bare
  // extension. Each is put after a valid first line, so only the rule line decides the outcome,
  // and the streamed line says which case failed.
  for (const char* line :
       {"rules|../vir.sig|https://x/a", "rules|sub/a.yar|https://x/a",
        "rules|sub\\a.yar|https://x/a", "rules|.hidden.yar|https://x/a", "rules|a.yar|",
        "rules|a.yar", "rules|vir.sig|https://x/a", "rules|c:a.yar|https://x/a",
        "rules|a\x01.yar|https://x/a", "rules|.yar|https://x/a"})
    EXPECT_FALSE(parseOfferedRuleFiles(std::string("57|u\r\n") + line + "\r\n")) << line;
}

// Same HTTPS home as the signed-update tests. Its list offers update 57 with the database and two
// rule files, all served from the loopback server's /files.
class RulesUpdateTest : public ::testing::Test, protected testing::ServedHome {
protected:
  RulesUpdateTest() : ServedHome(LoopbackServer::Scheme::Https) {
    // With the counter at 56 the offered 57 is newer. Tests read this setting back to see whether
    // anything was installed (57) or everything refused (56).
    settings.setSetting("update N", "56");
    manifest = "57|" + server.baseUrl() + "/files/vir57.sig\r\n" + "rules|first.yar|" +
               server.baseUrl() + "/files/first.yar\r\n" + "rules|second.yar|" + server.baseUrl() +
               "/files/second.yar\r\n";
  }
  // Writing a public key under keys/ is what turns signature checks on. Tests that never call this
  // take the unsigned path.
  void trust(const Publisher& publisher) {
    home.write("keys/publisher.pub", publisher.keys.publicKey);
  }
  /// The server offers update 57 with two rule files, each signed as `sign` says.
  void offer(const std::function<std::string(const std::string&, int)>& sign,
             const std::string& secondRules = kSecondRules) {
    // The database bytes are fetched once, so the signature is made over exactly the bytes that
    // are served.
    std::string database = testing::newSignatures();
    server.route("/updates.txt", {.body = manifest});
    // Number 0 marks the list. The callbacks sign it without a number and sign every other file
    // for 57.
    server.route("/updates.txt.sig", {.body = sign(manifest, 0)});
    server.route("/files/vir57.sig", {.body = database});
    server.route("/files/vir57.sig.sig", {.body = sign(database, 57)});
    server.route("/files/first.yar", {.body = kFirstRules});
    server.route("/files/first.yar.sig", {.body = sign(kFirstRules, 57)});
    server.route("/files/second.yar", {.body = secondRules});
    server.route("/files/second.yar.sig", {.body = sign(secondRules, 57)});
  }
  // Lists the rules folder so a test can see that no extra or temporary files were left behind.
  std::string rulesListing() { return testing::treeListing(home / "rules"); }

  ManualUpdate update{p, home.path()};
  Publisher publisher;
  std::string manifest;
};

TEST_F(RulesUpdateTest, SignedRuleFilesArriveWithTheDatabase) {
  trust(publisher);
  // mine.yar is not named by the list, so the update has to leave it untouched.
  home.write("rules/mine.yar", "rule mine { condition: false }\n");
  // An older first.yar already exists, so its replacement by the offered text is checked too.
  home.write("rules/first.yar", "rule older { condition: false }\n");
  offer([&](const std::string& bytes, int number) {
    return number ? publisher.signatureOf(bytes, number) : publisher.signatureOf(bytes);
  });
  EXPECT_EQ(update.checkUpdateNow(), UpdateOutcome::Updated) << update.failure();
  EXPECT_EQ(virSig(), testing::newSignatures());
  EXPECT_EQ(home.read("rules/first.yar"), kFirstRules);
  EXPECT_EQ(home.read("rules/second.yar"), kSecondRules);
  EXPECT_EQ(home.read("rules/mine.yar"), "rule mine { condition: false }\n");
  EXPECT_EQ(rulesListing(), "first.yar\nmine.yar\nsecond.yar\n"); // no temporaries left
  // The counter moves to 57 only after the database and both rule files are in place.
  EXPECT_EQ(settings.setting("update N"), "57");
}

TEST_F(RulesUpdateTest, ARefusedRuleFileLeavesEveryFileAsItWas) {
  trust(publisher);
  home.write("rules/first.yar", "rule older { condition: false }\n");
  // A second Publisher whose key is never written under keys/, so nothing it signs is trusted.
  Publisher stranger;
  struct Case {
    const char* what;
    std::function<std::string(const std::string&, int)> sign;
    std::string secondRules;
    const char* failure;
  } cases[] = {
      {"signed by a foreign key",
       [&](const std::string& bytes, int number) {
         // Only second.yar gets the foreign signature. The database and first.yar are validly
         // signed, yet the checks below require that they are not installed either.
         if (bytes == kSecondRules)
           return stranger.signatureOf(bytes, number);
         return number ? publisher.signatureOf(bytes, number) : publisher.signatureOf(bytes);
       },
       kSecondRules, "the rule file second.yar: not signed by a trusted key for update 57"},
      {"signed for an older update",
       [&](const std::string& bytes, int number) {
         // second.yar is signed for 56, the way a rule file from an older update would be, so its
         // signature does not hold for 57.
         return number ? publisher.signatureOf(bytes, bytes == kSecondRules ? 56 : number)
                       : publisher.signatureOf(bytes);
       },
       kSecondRules, "the rule file second.yar: not signed"},
      {"rules that do not compile",
       [&](const std::string& bytes, int number) {
         // Every signature is good here; refusal has to come from compiling the rules, and the
         // message names the file and a line.
         return number ? publisher.signatureOf(bytes, number) : publisher.signatureOf(bytes);
       },
       "rule second {\n condition: $nothing\n}\n",
       "the rule file second.yar: line 3: undefined string"},
  };
  // The same fixture serves every case, and offer re-routes all paths. Because a refused case
  // changes nothing, each case starts from the same old files.
  for (const Case& c : cases) {
    offer(c.sign, c.secondRules);
    EXPECT_EQ(update.checkUpdateNow(), UpdateOutcome::Failed) << c.what;
    EXPECT_THAT(update.failure(), HasSubstr(c.failure)) << c.what;
    // The database stays old although its own signature was valid, since one refused rule file
    // stops the whole install.
    EXPECT_EQ(virSig(), testing::oldSignatures()) << c.what;
    EXPECT_EQ(rulesListing(), "first.yar\n") << c.what;
    EXPECT_EQ(home.read("rules/first.yar"), "rule older { condition: false }\n") << c.what;
    EXPECT_EQ(settings.setting("update N"), "56") << c.what;
  }
}

TEST_F(RulesUpdateTest, AListThatNamesARuleFileBadlyInstallsNothing) {
  // The second line names ../vir.sig, a rule file that would land outside the rules folder on the
  // database itself.
  manifest = "57|" + server.baseUrl() + "/files/vir57.sig\r\nrules|../vir.sig|" + server.baseUrl() +
             "/files/first.yar\r\n";
  // No key is trusted, so empty signatures are never read.
  offer([](const std::string&, int) { return std::string(); });
  EXPECT_EQ(update.checkUpdateNow(), UpdateOutcome::Failed);
  EXPECT_EQ(update.failure(), "the update list names a rule file badly");
  EXPECT_EQ(virSig(), testing::oldSignatures());
  // Only the list was fetched: the bad name is refused before any file is downloaded.
  EXPECT_THAT(server.requests(), ElementsAre("/updates.txt"));
}

TEST_F(RulesUpdateTest, WithoutATrustedKeyCompiledRulesAreRefusedUnread) {
  // A compiled rule file (.yarc) offered while no key is trusted.
  manifest = "57|" + server.baseUrl() + "/files/vir57.sig\r\nrules|packed.yarc|" +
             server.baseUrl() + "/files/packed.yarc\r\n";
  offer([](const std::string&, int) { return std::string(); });
  // The file is routed, so a refusal cannot come from a failed download; the request log below
  // shows it was never asked for.
  server.route("/files/packed.yarc", {.body = "YARA compiled rules"});
  EXPECT_EQ(update.checkUpdateNow(), UpdateOutcome::Failed);
  EXPECT_THAT(update.failure(), HasSubstr("the rule file packed.yarc: compiled rules come only "
                                          "with updates signed by a trusted key"));
  EXPECT_THAT(server.requests(), ElementsAre("/updates.txt"));
  EXPECT_EQ(virSig(), testing::oldSignatures());
}

// With no key, rule files are installed from their text alone.
TEST_F(RulesUpdateTest, WithoutATrustedKeyRuleFilesArriveUnsigned) {
  offer([](const std::string&, int) { return std::string(); });
  EXPECT_EQ(update.checkUpdateNow(), UpdateOutcome::Updated) << update.failure();
  EXPECT_EQ(home.read("rules/first.yar"), kFirstRules);
  EXPECT_EQ(home.read("rules/second.yar"), kSecondRules);
  // The rule files are fetched before the database, in the list's order, and no .sig path is
  // requested.
  EXPECT_THAT(server.requests(), ElementsAre("/updates.txt", "/files/first.yar",
                                             "/files/second.yar", "/files/vir57.sig"));
}

} // namespace
} // namespace quorvane::update
