// SPDX-License-Identifier: Apache-2.0
#include "desktop/alert.h"

#include "app/settings.h"
#include "app/text.h"
#include "platform/fake/fakes.h"
#include "threats/quarantine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvane::desktop {
namespace {

using testing::ElementsAre;

// Each test starts with /app as the application folder and /d/bad.exe holding "bad". The record
// points at that file.
class DesktopAlertTest : public ::testing::Test {
protected:
  DesktopAlertTest() {
    fake.files.createDirectory("/app");
    fake.files.createDirectory("/d");
    fake.files.put("/d/bad.exe", "bad");
  }
  platform::fake::FakePlatform fake;
  app::SettingsStore settings{fake.platform};
  threats::AlertRecord record{"bad.exe", "bae60998ffe4923b131e3d6e4c19993e", "/d/bad.exe", 42};
};

// When threatfound is empty or unrecognised, like "x", the choices show and no notice does. When
// it is 1, 2 or 3, a removed notice replaces the choices. The safe link shows when an action was
// already taken or when it was asked for.
TEST_F(DesktopAlertTest, TheChoicesShowOnlyWhenNoActionWasTakenAlready) {
  struct Case {
    const char* threatfound;
    bool safeLinkAsked;
    bool notice, choices, safeLink;
  } cases[] = {
      {"", false, false, true, false},  {"", true, false, true, true},
      {"x", false, false, true, false}, {"1", false, true, false, true},
      {"2", false, true, false, true},  {"3", false, true, false, true},
  };
  for (const Case& c : cases) {
    // The same store is reused, so each case overwrites the previous value.
    settings.setSetting("threatfound", c.threatfound);
    AlertParts parts = alertParts(fake.platform, c.safeLinkAsked);
    EXPECT_EQ(parts.removedNotice, c.notice) << c.threatfound;
    EXPECT_EQ(parts.choices, c.choices) << c.threatfound;
    EXPECT_EQ(parts.safeLink, c.safeLink) << c.threatfound << " " << c.safeLinkAsked;
  }
}

TEST_F(DesktopAlertTest, EachChoiceHandsOnItsWorkOnTheVeryFile) {
  // Leave and ReadMore give an empty work, which converts to false.
  EXPECT_FALSE(alertWork(AlertChoice::Leave, "/app", record)) << "leaving does nothing";
  EXPECT_FALSE(alertWork(AlertChoice::ReadMore, "/app", record));

  AlertWork quarantine = alertWork(AlertChoice::Quarantine, "/app", record);
  ASSERT_TRUE(quarantine);
  EXPECT_TRUE(fake.files.exists("/d/bad.exe")) << "nothing happens before the work runs";
  // The work runs only when it is called with a platform. Then it moves the file into the
  // quarantine under /app.
  quarantine(fake.platform);
  EXPECT_FALSE(fake.files.exists("/d/bad.exe"));
  EXPECT_EQ(threats::Quarantine(fake.platform, "/app").showQuarantine().size(), 1u);

  // The path now holds different content, so it no longer matches the record.
  fake.files.put("/d/bad.exe", "not the threat any more");
  alertWork(AlertChoice::Delete, "/app", record)(fake.platform);
  EXPECT_TRUE(fake.files.exists("/d/bad.exe")) << "another file at the path stays";

  // MarkSafe adds the record's digest to /app/safe.sig in upper case.
  alertWork(AlertChoice::MarkSafe, "/app", record)(fake.platform);
  EXPECT_NE(fake.files.readFile("/app/safe.sig").valueOr("").find(app::toUpper(record.digest)),
            std::string::npos)
      << "safe.sig holds its digests upper-case";
}

TEST_F(DesktopAlertTest, TheAlertSaysWhatWasFoundOnOneLine) {
  // A record with an empty threat name shows the default name.
  EXPECT_EQ(alertThreatText(record), "Quorvane.Threat") << "a record that carries no name";
  threats::AlertRecord named = record;
  named.threatName = "tools:Dropper";
  EXPECT_EQ(alertThreatText(named), "tools:Dropper");
  named.threatName = "two\nlines";
  // The newline becomes the UTF-8 bytes of the replacement character U+FFFD, which keeps the alert
  // to one line.
  EXPECT_EQ(alertThreatText(named), "two\xEF\xBF\xBDlines");
}

TEST_F(DesktopAlertTest, ReadMoreOpensTheFilesPageInTheBrowser) {
  openReadMorePage(fake.platform, "/app", record);
  // The page path is the first letter of the file name, then the file name and the digest run
  // together.
  EXPECT_THAT(fake.shell.openedPages,
              ElementsAre("https://info.quorvane.com/md/b/bad.exebae60998ffe4923b131e3d6e4c19993e.html"));
  // A browser that opens sends no message to the user.
  EXPECT_TRUE(fake.notifier.messages.empty());
}

TEST_F(DesktopAlertTest, ABrowserThatCannotStartIsToldNotIgnored) {
  // The fake shell reports that the browser failed to start. The failure surfaces as exactly one
  // notifier message.
  fake.shell.noBrowser = true;
  openReadMorePage(fake.platform, "/app", record);
  ASSERT_EQ(fake.notifier.messages.size(), 1u);
  EXPECT_NE(fake.notifier.messages[0].find("the browser could not be started"), std::string::npos);
}

} // namespace
} // namespace quorvane::desktop
