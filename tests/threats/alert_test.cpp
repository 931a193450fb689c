// SPDX-License-Identifier: Apache-2.0
// The threat alert's record and actions.
#include "threats/alert.h"

#include "app/settings.h"
#include "app_folder_fixture.h"
#include "threats/quarantine.h"
#include "threats/threat_response.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvane::threats {
namespace {

using ::testing::ElementsAre;

// All three members share the one fake platform. A "threatfound" value written through `settings`
// is what respondAsAGuard reads, and the alert's notices land in fake.notifier.
class AlertTest : public testing::BadFileTest {
protected:
  ThreatAlert alert{fake.platform, "/app"};
  app::SettingsStore settings{fake.platform};
  AlertRecord record{"bad.exe", "bae60998ffe4923b131e3d6e4c19993e", "/d/bad.exe", 42}; // of "bad"
};

// text() joins name, digest, path and pid with '|' in that order. parse splits the text back apart
// and leaves any field past the last one given empty or zero, as "only.exe|abc" shows.
TEST_F(AlertTest, RecordRoundTrips) {
  EXPECT_EQ(record.text(), "bad.exe|bae60998ffe4923b131e3d6e4c19993e|/d/bad.exe|42");
  AlertRecord back = AlertRecord::parse(record.text());
  EXPECT_EQ(back.name, "bad.exe");
  EXPECT_EQ(back.path, "/d/bad.exe");
  EXPECT_EQ(back.pid, 42u);
  AlertRecord partial = AlertRecord::parse("only.exe|abc");
  EXPECT_EQ(partial.digest, "abc");
  EXPECT_EQ(partial.path, "");
  EXPECT_EQ(partial.pid, 0u);
}

// Showing the alert only notifies: the file stays both with no setting and with "3".
TEST_F(AlertTest, WithoutASettingTheUserDecides) {
  alert.showThreatAlert(record);
  EXPECT_THAT(fake.notifier.alerts, ElementsAre(record.text()));
  EXPECT_TRUE(fake.files.exists("/d/bad.exe"));
  settings.setSetting("threatfound", "3");
  alert.showThreatAlert(record);
  EXPECT_TRUE(fake.files.exists("/d/bad.exe"));
}

/// What a guard does with a threat it found: the response, told of it through the alert.
ResponseResult respondAsAGuard(platform::Platform& platform, ThreatAlert& alert,
                               const AlertRecord& record) {
  // threatActionSetting reads the stored choice, and Leave is used when there is none. The alert
  // is shown through the callback handed to respond, so the tests see what the response itself
  // does with the file.
  return ThreatResponse(platform, "/app")
      .respond(record.detection(), threatActionSetting(platform).value_or(ThreatAction::Leave), {},
               [&] { alert.showThreatAlert(record); });
}

TEST_F(AlertTest, ShowingTheAlertDoesNothingElseWhateverTheSetting) {
  settings.setSetting("threatfound", "1");
  alert.showThreatAlert(record);
  EXPECT_THAT(fake.notifier.alerts, ElementsAre(record.text()));
  EXPECT_TRUE(fake.files.exists("/d/bad.exe"));
}

// Setting "2" quarantines at once: the original goes, its content sits in /app/qrnt/bad.exe.qrt,
// and the index holds one row.
TEST_F(AlertTest, QuarantineSettingActsAtOnce) {
  settings.setSetting("threatfound", "2");
  respondAsAGuard(fake.platform, alert, record);
  EXPECT_FALSE(fake.files.exists("/d/bad.exe"));
  EXPECT_EQ(fake.files.content("/app/qrnt/bad.exe.qrt"), "bad");
  EXPECT_EQ(Quarantine(fake.platform, "/app").showQuarantine().size(), 1u);
}

// Setting "1" deletes the file with no copy kept.
TEST_F(AlertTest, DeleteSettingActsAtOnce) {
  settings.setSetting("threatfound", "1");
  respondAsAGuard(fake.platform, alert, record);
  EXPECT_FALSE(fake.files.exists("/d/bad.exe"));
}

// The content at the recorded path no longer matches the record, so both actions refuse and the
// quarantine stays empty.
TEST_F(AlertTest, AFileThatIsNoLongerTheThreatIsNeitherDeletedNorQuarantined) {
  // By the time the user clicks, another file stands at the path.
  fake.files.put("/d/bad.exe", "a document the user saved there since");
  alert.deleteThisFile(record);
  alert.quarantineThisFile(record);
  EXPECT_EQ(fake.files.content("/d/bad.exe"), "a document the user saved there since");
  EXPECT_TRUE(Quarantine(fake.platform, "/app").showQuarantine().empty());
}

// markSafe appends the record's digest, upper-cased and ending in CRLF, to /app/safe.sig.
TEST_F(AlertTest, SafeLinkAppendsTheDigestLine) {
  alert.markSafe(record);
  EXPECT_EQ(fake.files.content("/app/safe.sig"), "BAE60998FFE4923B131E3D6E4C19993E\r\n");
}

// The name is lower-cased with ':', ',', '~' and '?' dropped ("A:b,~?.EXE" becomes "ab.exe"), then
// the lower-cased digest is appended. The folder is the digest's first character: "9" here and "b"
// for the record. The "info site" setting replaces the host.
TEST_F(AlertTest, ReadMoreUrlFollowsTheSitesLayout) {
  AlertRecord odd{"A:b,~?.EXE", "9F00", "/x", 0};
  EXPECT_EQ(alert.readMoreUrl(odd), "https://info.quorvane.com/md/9/ab.exe9f00.html");
  settings.setSetting("info site", "files.example.org");
  EXPECT_EQ(alert.readMoreUrl(record),
            "https://files.example.org/md/b/bad.exebae60998ffe4923b131e3d6e4c19993e.html");
}

} // namespace
} // namespace quorvane::threats
