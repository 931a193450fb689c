// SPDX-License-Identifier: Apache-2.0
// Signed updates on the in-memory platform with the system's own signatures, the same tests on
// Linux and on Windows: what a trusted key signed is installed, whichever system made the key
// and the signature; what another key signed is refused.
#include "update/signed_files.h"

#include "app/settings.h"
#include "platform/fake/fakes.h"
#include "support/ed25519_vectors.h"
#include "update/manual_update.h"
#include "update_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvane::update {
namespace {

using ::testing::HasSubstr;
using testing::Publisher;

const std::string kManifest = "57|https://cdn.example/x/vir57.sig\r\n";

/// The signature files OpenSSL (`openssl pkeyutl -sign -rawin`, the Linux body's library) made
/// of the list and of update 57's database with the key of RFC 8032's test 2.
const std::string kOpenSslListSignature =
    "RkI9E1eFPUm4ZcsfGl5med3zYpHliBZCeGMpk9RCspqt0UP0DR49xPPlvHwG+i44RpwvkYg5xt84gC6CLotWAg==\n";
const std::string kOpenSslDatabaseSignature =
    "t40bzlEL+VQHEW0LwUr6Q7LFudBR4HeKeUTDjfn9YnPjc47+IEyy1LAMabmYsKsLIfxLWI5WFOnV+TC2ChBnBw==\n";

class SignedFilesTest : public ::testing::Test {
protected:
  SignedFilesTest() {
    EXPECT_FALSE(fake.files.createDirectory("/app"));
    EXPECT_FALSE(fake.files.createDirectory("/app/keys"));
    fake.files.put("/app/vir.sig", testing::oldSignatures());
    fake.notifier.answer = true;
    settings.setSetting("update server", "https://up.example");
    settings.setSetting("update N", "56");
  }
  void trust(const std::string& publicKey) { fake.files.put("/app/keys/publisher.pub", publicKey); }
  void offer(const std::string& listSignature, const std::string& databaseSignature) {
    fake.http.responses["https://up.example/updates.txt"] = {200, kManifest};
    fake.http.responses["https://up.example/updates.txt.sig"] = {200, listSignature};
    fake.http.responses["https://cdn.example/x/vir57.sig"] = {200, testing::newSignatures()};
    fake.http.responses["https://cdn.example/x/vir57.sig.sig"] = {200, databaseSignature};
  }
  void expectNothingInstalled(const char* what) {
    EXPECT_EQ(fake.files.content("/app/vir.sig"), testing::oldSignatures()) << what;
    EXPECT_EQ(settings.setting("update N"), "56") << what;
  }

  platform::fake::FakePlatform fake;
  app::SettingsStore settings{fake.platform};
  ManualUpdate update{fake.platform, "/app"};
};

TEST_F(SignedFilesTest, WhatTheTrustedKeySignedIsInstalledAndWhatAnotherSignedIsRefused) {
  Publisher publisher, stranger;
  std::string database = testing::newSignatures();
  struct Case {
    const char* what;
    std::string list, database;
    const char* failure; ///< none: installed
  } cases[] = {
      {"list signed by a foreign key", stranger.signatureOf(kManifest),
       publisher.signatureOf(database, 57), "the update list is not signed by a trusted key"},
      {"database signed by a foreign key", publisher.signatureOf(kManifest),
       stranger.signatureOf(database, 57), "not signed by a trusted key for update 57"},
      {"database signed for another update", publisher.signatureOf(kManifest),
       publisher.signatureOf(database, 56), "not signed by a trusted key for update 57"},
      {"both signed by the trusted key", publisher.signatureOf(kManifest),
       publisher.signatureOf(database, 57), nullptr},
  };
  trust(publisher.keys.publicKey);
  for (const Case& c : cases) {
    offer(c.list, c.database);
    if (!c.failure) {
      EXPECT_EQ(update.checkUpdateNow(), UpdateOutcome::Updated) << c.what << update.failure();
      EXPECT_EQ(fake.files.content("/app/vir.sig"), database);
      EXPECT_TRUE(update.authenticated());
      continue;
    }
    EXPECT_EQ(update.checkUpdateNow(), UpdateOutcome::Failed) << c.what;
    EXPECT_THAT(update.failure(), HasSubstr(c.failure)) << c.what;
    expectNothingInstalled(c.what);
  }
}

// Keys and signatures travel: a key pair written by OpenSSL (the published test vector) is read
// here, the signatures OpenSSL made with it are good, and the ones made here are the same bytes.
TEST_F(SignedFilesTest, AnUpdateSignedByOpenSslWithAKeyItWroteIsInstalled) {
  const testing::Ed25519Vector& openSslKeys = testing::kRfc8032Test2;
  auto signedHere = [&](const std::string& bytes, std::optional<int> number) {
    return signatureFileText(
        *platform::signMessage(openSslKeys.privateKey, signedMessage(bytes, number)));
  };
  EXPECT_EQ(signedHere(kManifest, std::nullopt), kOpenSslListSignature);
  EXPECT_EQ(signedHere(testing::newSignatures(), 57), kOpenSslDatabaseSignature);

  // Trusting another key, the same files are refused.
  trust(Publisher().keys.publicKey);
  offer(kOpenSslListSignature, kOpenSslDatabaseSignature);
  EXPECT_EQ(update.checkUpdateNow(), UpdateOutcome::Failed);
  expectNothingInstalled("another key trusted");

  trust(openSslKeys.publicKey);
  EXPECT_EQ(update.checkUpdateNow(), UpdateOutcome::Updated) << update.failure();
  EXPECT_EQ(fake.files.content("/app/vir.sig"), testing::newSignatures());
  EXPECT_EQ(settings.setting("update N"), "57");
}

TEST_F(SignedFilesTest, AKeyFileThatIsNotAnEd25519PublicKeyIsNamedAndRefusesEveryUpdate) {
  Publisher publisher;
  offer(publisher.signatureOf(kManifest), publisher.signatureOf(testing::newSignatures(), 57));
  for (const std::string& text :
       {std::string("not a key\n"), publisher.keys.privateKey, std::string()}) {
    trust(text);
    TrustedKeys trust = trustedKeys(fake.files, "/app");
    EXPECT_TRUE(trust.keys.empty()) << text;
    EXPECT_THAT(trust.problem.value_or(""),
                HasSubstr("publisher.pub is not an Ed25519 public key (PEM)"))
        << text;
    EXPECT_EQ(update.checkUpdateNow(), UpdateOutcome::Failed) << text;
    expectNothingInstalled(text.c_str());
  }
}

} // namespace
} // namespace quorvane::update
