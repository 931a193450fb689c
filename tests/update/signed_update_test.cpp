// SPDX-License-Identifier: Apache-2.0
// Signed updates against a loopback HTTPS server: with a trusted key, only what that key signed
// (for the update's own number) is installed; without one, updates go on as before.
#include "app/settings.h"
#include "app/text.h"
#include "platform/fake/fakes.h"
#include "platform/linux/linux_platform.h"
#include "platform/signing.h"
#include "support/loopback_server.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"
#include "update/engine_check.h"
#include "update/manual_update.h"
#include "update/signed_files.h"
#include "served_home.h"
#include "update_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace quorvane::update {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LoopbackServer;
using testing::Publisher;

// HTTPS home whose list offers only update 57's database, against a counter of 56.
class SignedUpdateTest : public ::testing::Test, protected testing::ServedHome {
protected:
  SignedUpdateTest() : ServedHome(LoopbackServer::Scheme::Https) {
    settings.setSetting("update N", "56");
    manifest = "57|" + server.baseUrl() + "/files/vir57.sig\r\n";
  }
  // The file name can be chosen so a test can trust several keys at once.
  void trust(const Publisher& publisher, const std::string& name = "publisher.pub") {
    home.write("keys/" + name, publisher.keys.publicKey);
  }
  /// The server offers update 57: the list and the database, each with the signature given.
  void offer(const std::string& listSignature, const std::string& databaseSignature,
             const std::string& database = testing::newSignatures()) {
    server.route("/updates.txt", {.body = manifest});
    server.route("/updates.txt.sig", {.body = listSignature});
    server.route("/files/vir57.sig", {.body = database});
    server.route("/files/vir57.sig.sig", {.body = databaseSignature});
  }
  /// An application folder of its own for the command, served by the fixture's server.
  void prepareCliHome(const testing::TempDir& cliHome) {
    // The command runs in a process of its own, so its home gets its own settings, set through the
    // CLI. It still uses the fixture's server and the fixture home's CA file.
    cliHome.write("vir.sig", testing::oldSignatures());
    for (const auto& [name, value] :
         {std::pair<std::string, std::string>{"update server", server.baseUrl()},
          {"update ca file", home / "ca.pem"},
          {"update N", "56"}})
      ASSERT_EQ(testing::runCli({"--home", cliHome.path(), "settings", name, value}).status, 0);
  }
  // With --json each output line is one JSON object. nlohmann::json::parse throws on any line that
  // is not JSON, which fails the test.
  static std::vector<nlohmann::json> jsonEvents(const std::string& out) {
    std::vector<nlohmann::json> lines;
    for (std::string_view line : app::splitLines(out))
      lines.push_back(nlohmann::json::parse(line));
    return lines;
  }

  ManualUpdate update{p, home.path()};
  Publisher publisher;
  std::string manifest;
};

TEST_F(SignedUpdateTest, AnUpdateSignedByATrustedKeyIsInstalled) {
  trust(publisher);
  offer(publisher.signatureOf(manifest), publisher.signatureOf(testing::newSignatures(), 57));
  EXPECT_EQ(update.checkUpdateNow(), UpdateOutcome::Updated) << update.failure();
  // A trusted key was present, so the install is reported as authenticated.
  EXPECT_TRUE(update.authenticated());
  EXPECT_EQ(virSig(), testing::newSignatures());
  EXPECT_EQ(settings.setting("update N"), "57");
  // With a key trusted, each file's .sig is fetched right after the file itself, the list's before
  // the database is asked for.
  EXPECT_THAT(server.requests(), ElementsAre("/updates.txt", "/updates.txt.sig",
                                             "/files/vir57.sig", "/files/vir57.sig.sig"));
}

TEST_F(SignedUpdateTest, UnsignedOrBadlySignedUpdatesAreRefusedAndTheOldFileKept) {
  trust(publisher);
  Publisher stranger;
  std::string database = testing::newSignatures();
  // The good signatures are made once; each case swaps in one bad piece beside them.
  std::string goodList = publisher.signatureOf(manifest);
  std::string goodDatabase = publisher.signatureOf(database, 57);
  struct Case {
    const char* what;
    std::string list, database;
    const char* failure;
  } cases[] = {
      {"list signed by a foreign key", stranger.signatureOf(manifest), goodDatabase,
       "the update list is not signed by a trusted key (no trusted key made this signature)"},
      {"list signature not base64", "not a signature", goodDatabase,
       "the signature file is not a signature"},
      {"list signature of other bytes", publisher.signatureOf("57|elsewhere\r\n"), goodDatabase,
       "no trusted key made this signature"},
      {"database signed by a foreign key", goodList, stranger.signatureOf(database, 57),
       "the new malware definitions are not signed by a trusted key for update 57"},
      {"database signed without its number", goodList, publisher.signatureOf(database),
       "no trusted key made this signature"},
      // An older database, validly signed for the update it belonged to, passed off as 57.
      {"replayed older database", goodList, publisher.signatureOf(database, 56),
       "no trusted key made this signature"},
      {"empty database signature", goodList, "", "the signature file is not a signature"},
  };
  // The database bytes are the same in every case, so only the signature pair varies, and every
  // refusal must leave file and counter at 56.
  for (const Case& c : cases) {
    offer(c.list, c.database, database);
    EXPECT_EQ(update.checkUpdateNow(), UpdateOutcome::Failed) << c.what;
    EXPECT_THAT(update.failure(), HasSubstr(c.failure)) << c.what;
    EXPECT_EQ(virSig(), testing::oldSignatures()) << c.what;
    EXPECT_EQ(settings.setting("update N"), "56") << c.what;
  }
}

TEST_F(SignedUpdateTest, AMissingSignatureIsRefused) {
  trust(publisher);
  server.route("/updates.txt", {.body = manifest});
  // /updates.txt.sig is not routed, so fetching the list's signature fails.
  server.route("/files/vir57.sig", {.body = testing::newSignatures()});
  // No signature of the list: refused before the database is asked for.
  EXPECT_EQ(update.checkUpdateNow(), UpdateOutcome::Failed);
  EXPECT_THAT(update.failure(), HasSubstr("its signature could not be downloaded"));
  // Nothing after the list's signature is requested.
  EXPECT_THAT(server.requests(), ElementsAre("/updates.txt", "/updates.txt.sig"));
  // The list signed, the database not.
  server.route("/updates.txt.sig", {.body = publisher.signatureOf(manifest)});
  EXPECT_EQ(update.checkUpdateNow(), UpdateOutcome::Failed);
  EXPECT_THAT(update.failure(), HasSubstr("not signed by a trusted key for update 57"));
  EXPECT_EQ(virSig(), testing::oldSignatures());
}

TEST_F(SignedUpdateTest, AReplayedOlderListInstallsNothing) {
  trust(publisher);
  // The counter is already 57 while the list, validly signed, offers 50.
  settings.setSetting("update N", "57");
  std::string older = "50|" + server.baseUrl() + "/files/vir50.sig\r\n";
  server.route("/updates.txt", {.body = older});
  server.route("/updates.txt.sig", {.body = publisher.signatureOf(older)});
  // An older number counts as up to date, not as a failure. vir50.sig is never routed, and nothing
  // is installed.
  EXPECT_EQ(update.checkUpdateNow(), UpdateOutcome::UpToDate);
  EXPECT_EQ(virSig(), testing::oldSignatures());
  EXPECT_EQ(settings.setting("update N"), "57");
}

TEST_F(SignedUpdateTest, OneOfSeveralTrustedKeysIsEnough) {
  Publisher retired;
  // The retired key's file sorts first, so a check that stopped at the first key would refuse this
  // update.
  trust(retired, "a-retired.pub");
  trust(publisher, "b-current.pub");
  // A file without the .pub ending under keys/ does not spoil the update, unlike a bad .pub file
  // in the test of unusable keys.
  home.write("keys/notes.txt", "not a key, and not read");
  offer(publisher.signatureOf(manifest), publisher.signatureOf(testing::newSignatures(), 57));
  EXPECT_EQ(update.checkUpdateNow(), UpdateOutcome::Updated) << update.failure();
}

TEST_F(SignedUpdateTest, WithoutATrustedKeyUpdatesWorkUnauthenticated) {
  offer("", ""); // signatures are not even asked for
  EXPECT_EQ(update.checkUpdateNow(), UpdateOutcome::Updated) << update.failure();
  EXPECT_FALSE(update.authenticated());
  EXPECT_EQ(virSig(), testing::newSignatures());
  // Only the list and the database are requested, with no .sig path.
  EXPECT_THAT(server.requests(), ElementsAre("/updates.txt", "/files/vir57.sig"));
}

TEST_F(SignedUpdateTest, TheFirstDatabaseMustBeSignedToo) {
  // vir.sig starts from signatureText(1) here, and runEngineCheck then fetches /vir.zip instead of
  // going through the update list.
  home.write("vir.sig", testing::signatureText(1));
  trust(publisher);
  std::string database = testing::newSignatures();
  server.route("/vir.zip", {.body = database});
  // The first database is signed without a number, here by a fresh, untrusted Publisher.
  server.route("/vir.zip.sig", {.body = Publisher().signatureOf(database)});
  engine::SignatureDatabase signatures(files, home / "vir.sig");
  EngineCheckResult refused = runEngineCheck(p, home.path(), signatures);
  EXPECT_FALSE(refused.downloaded);
  EXPECT_THAT(refused.download.message(), HasSubstr("not signed by a trusted key"));
  EXPECT_EQ(virSig(), testing::signatureText(1));

  // The same bytes, now signed by the trusted key, pass, and the same SignatureDatabase object is
  // reused.
  server.route("/vir.zip.sig", {.body = publisher.signatureOf(database)});
  EngineCheckResult installed = runEngineCheck(p, home.path(), signatures);
  EXPECT_TRUE(installed.downloaded) << installed.download.message();
  EXPECT_EQ(virSig(), database);
}

/// `quorvane update --json` in a home of its own, served by the fixture's server.
TEST_F(SignedUpdateTest, UpdateJsonTellsTheOutcomeAndWhetherItWasAuthenticated) {
  testing::TempDir cliHome;
  prepareCliHome(cliHome);
  // Alias of the static helper used to parse each run's --json output.
  auto events = jsonEvents;

  // No key trusted: installed, and said to be unauthenticated.
  offer("", "");
  testing::CliResult plain = testing::runCli({"--home", cliHome.path(), "update", "--yes"});
  EXPECT_EQ(plain.status, 0) << plain.out << plain.err;
  EXPECT_THAT(plain.out, HasSubstr("Note: updates are not authenticated"));
  EXPECT_EQ(cliHome.read("vir.sig"), testing::newSignatures());

  // A trusted key and a foreign signature: refused, vir.sig kept, exit 2.
  cliHome.write("vir.sig", testing::oldSignatures());
  ASSERT_EQ(testing::runCli({"--home", cliHome.path(), "settings", "update N", "56"}).status, 0);
  cliHome.write("keys/publisher.pub", publisher.keys.publicKey);
  // The list's foreign signature is enough to refuse the run; the database signature is left
  // empty.
  offer(Publisher().signatureOf(manifest), "");
  testing::CliResult refused =
      testing::runCli({"--home", cliHome.path(), "update", "--yes", "--json"});
  // A refused update exits with status 2.
  EXPECT_EQ(refused.status, 2);
  std::vector<nlohmann::json> lines = events(refused.out);
  ASSERT_FALSE(lines.empty()) << refused.out;
  // --yes answers the question, and the first event records that answer.
  EXPECT_EQ(lines.front()["event"], "question");
  EXPECT_EQ(lines.front()["answer"], true);
  EXPECT_EQ(lines.back()["event"], "summary");
  EXPECT_EQ(lines.back()["result"], "failed");
  EXPECT_EQ(lines.back()["authenticated"], true);
  // "signatures" follows the database in place: 3 while the old file is kept, 5 after the signed
  // install below.
  EXPECT_EQ(lines.back()["signatures"], 3);
  EXPECT_THAT(refused.out, HasSubstr("not signed by a trusted key"));
  EXPECT_EQ(cliHome.read("vir.sig"), testing::oldSignatures());

  // Signed: installed.
  offer(publisher.signatureOf(manifest), publisher.signatureOf(testing::newSignatures(), 57));
  testing::CliResult signedRun =
      testing::runCli({"--home", cliHome.path(), "update", "--yes", "--json"});
  EXPECT_EQ(signedRun.status, 0) << signedRun.out;
  lines = events(signedRun.out);
  EXPECT_EQ(lines.back()["result"], "updated");
  EXPECT_EQ(lines.back()["signatures"], 5);
  EXPECT_EQ(cliHome.read("vir.sig"), testing::newSignatures());
}

TEST_F(SignedUpdateTest, AKeyThatCannotBeUsedRefusesTheUpdateAndIsNamed) {
  namespace fs = std::filesystem;
  // elsewhere holds a good key and a folder of good keys, so the link cases fail for being links,
  // not for what they point to.
  testing::TempDir elsewhere;
  elsewhere.write("good.pub", publisher.keys.publicKey);
  elsewhere.write("keys/good.pub", publisher.keys.publicKey);
  // Creates the parent folders and writes the text in binary mode, so the bytes on disk are the
  // given ones.
  auto write = [](const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  };
  struct Case {
    const char* what;
    std::function<void(const fs::path& keys)> make;
    const char* named;
  } cases[] = {
      {"a link to a good key", [&](const fs::path& keys) {
         fs::create_directories(keys);
         fs::create_symlink(elsewhere / "good.pub", keys / "p.pub");
       }, "keys/p.pub is not a regular file"},
      {"a dangling link", [&](const fs::path& keys) {
         fs::create_directories(keys);
         fs::create_symlink(elsewhere / "gone.pub", keys / "p.pub");
       }, "keys/p.pub is not a regular file"},
      {"a folder", [](const fs::path& keys) { fs::create_directories(keys / "p.pub"); },
       "keys/p.pub is not a regular file"},
      {"a FIFO", [](const fs::path& keys) {
         fs::create_directories(keys);
         // mkfifo returns 0 on success. An ASSERT here returns only from this lambda.
         ASSERT_EQ(::mkfifo((keys / "p.pub").c_str(), 0644), 0);
       }, "keys/p.pub is not a regular file"},
      {"not a key", [&](const fs::path& keys) { write(keys / "p.pub", "hello\n"); },
       "keys/p.pub is not an Ed25519 public key"},
      {"an empty file", [&](const fs::path& keys) { write(keys / "p.pub", ""); },
       "keys/p.pub is not an Ed25519 public key"},
      {"a private key", [&](const fs::path& keys) {
         write(keys / "p.pub", publisher.keys.privateKey);
       }, "keys/p.pub is not an Ed25519 public key"},
      {"a broken key beside a good one", [&](const fs::path& keys) {
         write(keys / "a-good.pub", publisher.keys.publicKey);
         // A lone PEM header: the good key beside it does not save the update.
         write(keys / "b-bad.pub", "-----BEGIN PUBLIC KEY-----\n");
       }, "keys/b-bad.pub is not an Ed25519 public key"},
      {"keys a file", [&](const fs::path& keys) { write(keys, publisher.keys.publicKey); },
       "keys is not a folder"},
      {"keys a link to a folder of good keys", [&](const fs::path& keys) {
         // Even a link to a folder of good keys is refused, so the keys folder itself must not be
         // a link.
         fs::create_symlink(elsewhere / "keys", keys);
       }, "keys is not a folder"},
  };
  // The signatures are good throughout, so the key folder is the only thing each case changes.
  offer(publisher.signatureOf(manifest), publisher.signatureOf(testing::newSignatures(), 57));
  for (const Case& c : cases) {
    // remove_all does not follow a symlink; it removes the link and leaves elsewhere's files in
    // place.
    fs::remove_all(home / "keys");
    c.make(home / "keys");
    // The request count is taken before the run, so the check below covers this case only.
    std::size_t asked = server.requests().size();
    EXPECT_EQ(update.checkUpdateNow(), UpdateOutcome::Failed) << c.what;
    EXPECT_THAT(update.failure(), HasSubstr(c.named)) << c.what;
    EXPECT_THAT(update.failure(), HasSubstr(home.path())) << c.what; // the whole path
    // A keys entry exists, so the update is still reported as authenticated even though no key
    // could be used.
    EXPECT_TRUE(update.authenticated()) << c.what;
    EXPECT_EQ(server.requests().size(), asked) << c.what << ": nothing is fetched";
    EXPECT_EQ(virSig(), testing::oldSignatures()) << c.what;
    EXPECT_EQ(settings.setting("update N"), "56") << c.what;

    // The first download is refused the same way.
    home.write("vir.sig", testing::signatureText(1));
    server.route("/vir.zip", {.body = testing::newSignatures()});
    engine::SignatureDatabase signatures(files, home / "vir.sig");
    EngineCheckResult first = runEngineCheck(p, home.path(), signatures);
    EXPECT_FALSE(first.downloaded) << c.what;
    EXPECT_THAT(first.download.message(), HasSubstr(c.named)) << c.what;
    EXPECT_EQ(virSig(), testing::signatureText(1)) << c.what;
    // Restores the old database so the next case starts where this one did.
    home.write("vir.sig", testing::oldSignatures());
  }
  // The good key alone again: the same update goes through.
  fs::remove_all(home / "keys");
  // The good key alone again, with the same offer still routed, shows that the refusals came from
  // the key folder.
  trust(publisher);
  EXPECT_EQ(update.checkUpdateNow(), UpdateOutcome::Updated) << update.failure();
}

TEST_F(SignedUpdateTest, UpdateJsonTellsTheTrustAsItIsWhateverTheServerAnswers) {
  testing::TempDir cliHome;
  prepareCliHome(cliHome);
  // This test's server has no routes yet, so the first run cannot fetch the list.
  cliHome.write("keys/publisher.pub", publisher.keys.publicKey);
  // The list cannot be fetched: a key is still trusted, and nothing was installed.
  testing::CliResult unreachable =
      testing::runCli({"--home", cliHome.path(), "update", "--yes", "--json"});
  EXPECT_EQ(unreachable.status, 2);
  std::vector<nlohmann::json> lines = jsonEvents(unreachable.out);
  ASSERT_FALSE(lines.empty()) << unreachable.out;
  EXPECT_EQ(lines.back()["result"], "failed");
  EXPECT_EQ(lines.back()["authenticated"], true);
  // The key in place is counted even though nothing could be fetched.
  EXPECT_EQ(lines.back()["trusted_keys"], 1);
  EXPECT_EQ(lines.back()["installed"], false);

  // A key that cannot be used: exit 2, named, no key counted as trusted, nothing installed.
  cliHome.write("keys/other.pub", "not a key");
  offer(publisher.signatureOf(manifest), publisher.signatureOf(testing::newSignatures(), 57));
  testing::CliResult broken = testing::runCli({"--home", cliHome.path(), "update", "--yes"});
  EXPECT_EQ(broken.status, 2);
  // The output names the bad key by its full path.
  EXPECT_THAT(broken.out, HasSubstr(cliHome / "keys/other.pub"));
  // A broken key is not treated as having no key, so the unauthenticated note is absent.
  EXPECT_THAT(broken.out, ::testing::Not(HasSubstr("not authenticated")));
  EXPECT_EQ(cliHome.read("vir.sig"), testing::oldSignatures());
  testing::CliResult brokenJson =
      testing::runCli({"--home", cliHome.path(), "update", "--yes", "--json"});
  lines = jsonEvents(brokenJson.out);
  ASSERT_FALSE(lines.empty()) << brokenJson.out;
  EXPECT_EQ(lines.back()["authenticated"], true);
  EXPECT_EQ(lines.back()["trusted_keys"], 0);
  EXPECT_EQ(lines.back()["installed"], false);

  // Signed and installed.
  std::filesystem::remove(cliHome / "keys/other.pub");
  testing::CliResult installed =
      testing::runCli({"--home", cliHome.path(), "update", "--yes", "--json"});
  EXPECT_EQ(installed.status, 0) << installed.out;
  lines = jsonEvents(installed.out);
  EXPECT_EQ(lines.back()["installed"], true);
  EXPECT_EQ(lines.back()["trusted_keys"], 1);
}

} // namespace
} // namespace quorvane::update
