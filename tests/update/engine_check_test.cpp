// SPDX-License-Identifier: Apache-2.0
#include "update/engine_check.h"

#include "app/settings.h"
#include "platform/fake/fakes.h"
#include "update_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvane::update {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Each test starts with an empty /app and an https update server, so the database is fetched from
// zipUrl.
class EngineCheckTest : public ::testing::Test {
protected:
  EngineCheckTest() {
    // createDirectory returns an error code, so false means the folder was made.
    EXPECT_FALSE(fake.files.createDirectory("/app"));
    app::SettingsStore(fake.platform).setSetting("update server", "https://up.example/");
  }
  EngineCheckResult run() { return runEngineCheck(fake.platform, "/app", database); }

  platform::fake::FakePlatform fake;
  // The database reads only /app/vir.sig; other .sig files in the folder are not part of it.
  engine::SignatureDatabase database{fake.files, "/app/vir.sig"};
  const std::string zipUrl = "https://up.example/vir.zip";
};

// With three entries the check is satisfied as it is: no download and no message.
TEST_F(EngineCheckTest, ThreeEntriesPassWithoutAsking) {
  fake.files.put("/app/vir.sig", "1\r\n2\r\n3\r\n");
  EngineCheckResult result = run();
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.countBefore, 3);
  EXPECT_THAT(fake.http.requests, IsEmpty());
  EXPECT_THAT(fake.notifier.messages, IsEmpty());
}

// Both a two-key file and a missing file lead to the same download, install and reload. They
// differ only in countBefore.
TEST_F(EngineCheckTest, TwoEntriesOrNoFileDownloadTheDatabaseAndReload) {
  for (bool present : {true, false}) {
    fake.http.requests.clear();
    fake.notifier.messages.clear();
    // In the first round the file may not exist yet, so a failed removal is expected and ignored.
    platform::ignoreError(fake.files.removeFile("/app/vir.sig"),
                          "only that it is gone counts: the first round installs it");
    if (present)
      fake.files.put("/app/vir.sig", testing::signatureText(2));
    // The body served as vir.zip is plain signature text; it ends up as vir.sig, and no vir.zip is
    // left in the folder.
    fake.http.responses[zipUrl] = {200, testing::newSignatures()};

    EngineCheckResult result = run();
    EXPECT_TRUE(result.ok()) << result.download.message();
    EXPECT_TRUE(result.downloaded);
    EXPECT_EQ(result.countBefore, present ? 2 : 0);
    EXPECT_EQ(result.countAfter, 5);
    EXPECT_EQ(database.current()->signatureCount(), 5);
    EXPECT_EQ(fake.files.content("/app/vir.sig"), testing::newSignatures());
    EXPECT_FALSE(fake.files.exists("/app/vir.zip"));
    ASSERT_EQ(fake.http.requests.size(), 1u);
    EXPECT_EQ(fake.http.requests[0].url, zipUrl);
    EXPECT_TRUE(fake.http.requests[0].httpsOnly);
    // The user is told once per run, with kNoEngineTitle as the title, that the engine had to be
    // fetched.
    ASSERT_THAT(fake.notifier.messages, ElementsAre(std::string(kNoEngineText)));
    EXPECT_EQ(fake.notifier.messageStyles[0].title, kNoEngineTitle);
  }
}

// A user.sig with five keys counts for nothing before the check, so the download still happens.
// Afterwards the table merges the five downloaded keys with the user's five, giving 10, and
// user.sig is left untouched.
TEST_F(EngineCheckTest, TheUsersOwnKeysAreNoDatabase) {
  fake.files.put("/app/user.sig", testing::signatureText(5));
  fake.http.responses[zipUrl] = {200, testing::newSignatures()};
  EngineCheckResult result = run();
  EXPECT_TRUE(result.downloaded) << result.download.message();
  EXPECT_EQ(result.countBefore, 0);
  EXPECT_EQ(result.countAfter, 5);
  EXPECT_EQ(database.current()->signatureCount(), 10); // both lists, merged
  EXPECT_EQ(fake.files.content("/app/user.sig"), testing::signatureText(5));
}

// An HTML body fails the signature check, so the two-key file stays and countAfter is still 2. A
// second message tells the user that the program carries on.
TEST_F(EngineCheckTest, ABadDownloadKeepsWhatThereIs) {
  fake.files.put("/app/vir.sig", testing::signatureText(2));
  fake.http.responses[zipUrl] = {200, "<html>maintenance</html>"};
  EngineCheckResult result = run();
  EXPECT_FALSE(result.ok());
  EXPECT_THAT(result.download.message(), HasSubstr("not a signature file"));
  EXPECT_EQ(fake.files.content("/app/vir.sig"), testing::signatureText(2));
  EXPECT_EQ(result.countAfter, 2);
  ASSERT_EQ(fake.notifier.messages.size(), 2u);
  EXPECT_THAT(fake.notifier.messages[1], HasSubstr("goes on"));
}

} // namespace
} // namespace quorvane::update
