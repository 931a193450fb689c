// SPDX-License-Identifier: Apache-2.0
#include "update/manual_update.h"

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

// The number comes from the first field and the URL from the second; later fields are ignored and
// spaces are trimmed, so " -3 " parses. An empty text, a missing or empty URL, a number that is
// not a number or holds a space, 40000, and text wrapped in HTML are all refused.
TEST(ParseManifestTest, ReadsTheFirstTwoFields) {
  auto m = parseManifest("57|https://h/x/vir2.sig|whatever\r\n");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->number, 57);
  EXPECT_EQ(m->url, "https://h/x/vir2.sig");
  EXPECT_EQ(parseManifest(" -3 | https://h/v.sig \r\n")->number, -3);
  for (const char* bad : {"", "57", "57|", "x|https://h/v", "40000|https://h/v", "5 7|https://h/v",
                          "<html>57|x</html>junk"})
    EXPECT_FALSE(parseManifest(bad)) << bad;
}

// The date is written day-month-year, each part padded to two digits; the time fields after the
// day do not appear.
TEST(UpdateDateTextTest, DayMonthYearWithDashes) {
  EXPECT_EQ(updateDateText({2026, 3, 7, 1, 2, 3, 6}), "07-03-2026");
  EXPECT_EQ(updateDateText({1999, 12, 31, 0, 0, 0, 5}), "31-12-1999");
}

// Every test starts with the old signatures in /app, a yes to every question, the clock at
// 10-12-2026 and an https update server.
class ManualUpdateTest : public ::testing::Test {
protected:
  ManualUpdateTest() {
    EXPECT_FALSE(fake.files.createDirectory("/app"));
    fake.files.put("/app/vir.sig", testing::oldSignatures());
    fake.notifier.answer = true;
    fake.clock.now = {2026, 12, 10, 9, 0, 0, 4};
    settings.setSetting("update server", "https://up.example");
  }
  // Only the manifest is served here; each test adds the response for the file itself.
  void serve(const std::string& manifest) {
    fake.http.responses["https://up.example/updates.txt"] = {200, manifest};
  }
  UpdateOutcome run() { return update.checkUpdateNow(); }

  platform::fake::FakePlatform fake;
  app::SettingsStore settings{fake.platform};
  // The update shares the fake platform with settings, so values set in a test are the ones it
  // reads.
  ManualUpdate update{fake.platform, "/app"};
};

TEST_F(ManualUpdateTest, NewerUpdateIsInstalledAndRecorded) {
  settings.setSetting("update N", "56");
  settings.setSetting("last update", "08-12-2026");
  serve("57|https://cdn.example/x/vir2.sig\r\n");
  fake.http.responses["https://cdn.example/x/vir2.sig"] = {200, testing::newSignatures()};
  std::vector<int> bar;
  update.progress = [&](int p) { bar.push_back(p); };

  // downloadFinished stays false until a download has completed.
  EXPECT_FALSE(update.downloadFinished());
  EXPECT_EQ(run(), UpdateOutcome::Updated);
  EXPECT_TRUE(update.downloadFinished());
  EXPECT_EQ(fake.files.content("/app/vir.sig"), testing::newSignatures());
  EXPECT_FALSE(fake.files.exists("/app/vir2.sig"));
  EXPECT_EQ(settings.setting("update N"), "57");
  // Reading the value as a number proves that update N is written as a number, not as text.
  EXPECT_EQ(
      settings.regReadNumber("HKEY_LOCAL_MACHINE\\" + std::string(app::kSettingsKey), "update N"),
      "57"); // stored as a number
  // last update takes the clock's date in updateDateText form.
  EXPECT_EQ(settings.setting("last update"), "10-12-2026");
  EXPECT_THAT(bar, ElementsAre(100));
  EXPECT_THAT(fake.notifier.questions, ElementsAre(std::string(kUpdateQuestion)));
  EXPECT_THAT(fake.notifier.messages, ElementsAre(std::string(kUpdatedText)));
  // The key of the vendor was opened to the user before anything was written.
  auto access = fake.registry.accessList(platform::Hive::LocalMachine, std::string(app::kVendorKey));
  // Access to the vendor key is granted before any write, so the list of entries is not empty.
  ASSERT_TRUE(access);
  EXPECT_FALSE(access->entries.empty());
}

// The first run fetches only the manifest; the second fetches the manifest and the file, which
// makes three requests.
TEST_F(ManualUpdateTest, SameDayAsksTheServerEveryTime) {
  settings.setSetting("update N", "57");
  serve("57|https://cdn.example/vir.sig");
  EXPECT_EQ(run(), UpdateOutcome::UpToDate);
  serve("58|https://cdn.example/vir.sig");
  fake.http.responses["https://cdn.example/vir.sig"] = {200, testing::newSignatures()};
  EXPECT_EQ(run(), UpdateOutcome::Updated) << "the second check of the day still finds 58";
  EXPECT_EQ(fake.http.requests.size(), 3u);
  EXPECT_EQ(fake.notifier.messages.front(), kUpToDateText);
}

// Only the date of the check changes; vir.sig and the number are left as they were, and just the
// manifest is requested.
TEST_F(ManualUpdateTest, UpToDateChangesNothingButTheDayOfTheCheck) {
  // Same number, last update long ago: the old program ran a fake "refresh" here.
  settings.setSetting("update N", "57");
  settings.setSetting("last update", "01-06-2026");
  serve("57|https://cdn.example/vir.sig");
  EXPECT_EQ(run(), UpdateOutcome::UpToDate);
  EXPECT_EQ(fake.files.content("/app/vir.sig"), testing::oldSignatures());
  EXPECT_EQ(settings.setting("update N"), "57");
  EXPECT_EQ(settings.setting("last update"), "10-12-2026");
  EXPECT_THAT(fake.notifier.messages, ElementsAre(std::string(kUpToDateText)));
  EXPECT_EQ(fake.http.requests.size(), 1u);
}

// A stored number that cannot be read counts as nothing installed, so even manifest number 1 is
// newer.
TEST_F(ManualUpdateTest, NoStoredNumberCountsAsNothingInstalled) {
  settings.setSetting("update N", "garbage");
  serve("1|https://cdn.example/vir.sig");
  fake.http.responses["https://cdn.example/vir.sig"] = {200, testing::newSignatures()};
  EXPECT_EQ(run(), UpdateOutcome::Updated);
  EXPECT_EQ(settings.setting("update N"), "1");
}

// The question comes before the manifest is fetched: after a no there is no request, no message,
// no date and no change to the vendor key's access.
TEST_F(ManualUpdateTest, AnsweringNoTouchesNothing) {
  fake.notifier.answer = false;
  serve("57|https://cdn.example/vir.sig");
  EXPECT_EQ(run(), UpdateOutcome::Declined);
  EXPECT_THAT(fake.http.requests, IsEmpty());
  EXPECT_THAT(fake.notifier.messages, IsEmpty());
  EXPECT_EQ(settings.setting("last update"), "");
  auto access = fake.registry.accessList(platform::Hive::LocalMachine, std::string(app::kVendorKey));
  EXPECT_TRUE(!access || access->entries.empty());
}

// The stored 5 is below the 9 in each manifest, so every case reaches the step it is meant to
// break. Each failure keeps vir.sig and the number, and shows one critical message saying the old
// file was kept.
TEST_F(ManualUpdateTest, EveryFailureKeepsVirSigAndSaysWhy) {
  struct Case {
    const char* what;
    std::string manifest; ///< empty: no answer at all
    platform::fake::FakeHttp::Response download;
    const char* reason;
  } cases[] = {
      {"unreachable", "", {}, "could not be asked"},
      {"error page as manifest", "<html>oops</html>", {}, "not an update list"},
      {"404", "9|https://cdn.example/v.sig", {404, "<html>Not Found</html>"}, "404"},
      {"truncated",
       "9|https://cdn.example/v.sig",
       {200, testing::newSignatures().substr(0, 40), true,
        make_error_code(platform::HttpError::Incomplete)},
       "could not be downloaded"},
      {"html",
       "9|https://cdn.example/v.sig",
       {200, "<html><body>Login</body></html>"},
       "not a signature file"},
      {"empty", "9|https://cdn.example/v.sig", {200, ""}, "empty"},
      {"two keys", "9|https://cdn.example/v.sig", {200, testing::signatureText(2)}, "fewer than 3"},
      {"plain http", "9|http://cdn.example/v.sig", {200, testing::newSignatures()}, "https"},
  };
  settings.setSetting("update N", "5");
  for (const Case& c : cases) {
    // Responses are cleared each round, so the "unreachable" case truly gets no answer to its
    // manifest request.
    fake.http.responses.clear();
    fake.notifier.messages.clear();
    if (!c.manifest.empty())
      serve(c.manifest);
    fake.http.responses["https://cdn.example/v.sig"] = c.download;
    // The plain http URL has a good response too, so that case fails only because of its scheme.
    fake.http.responses["http://cdn.example/v.sig"] = c.download;
    EXPECT_EQ(run(), UpdateOutcome::Failed) << c.what;
    EXPECT_EQ(fake.files.content("/app/vir.sig"), testing::oldSignatures()) << c.what;
    EXPECT_EQ(settings.setting("update N"), "5") << c.what;
    EXPECT_THAT(update.failure(), HasSubstr(c.reason)) << c.what;
    ASSERT_EQ(fake.notifier.messages.size(), 1u) << c.what;
    EXPECT_THAT(fake.notifier.messages[0], HasSubstr("kept")) << c.what;
    EXPECT_EQ(fake.notifier.messageStyles[0].icon, platform::MessageIcon::Critical);
  }
}

} // namespace
} // namespace quorvane::update
