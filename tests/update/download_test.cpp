// SPDX-License-Identifier: Apache-2.0
#include "update/download.h"

#include "platform/fake/fakes.h"
#include "update_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvane::update {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Each case is total, bytes done and the expected percent, so done·100/total rounded with halves
// to even: 200 and 1 gives 0.5, which goes to 0; 200 and 5 gives 2.5, which goes to 2; 8 and 3
// gives 37.5, which goes to 38; 2049 and 1024 gives 49.98, which becomes 50. A total of 0 yields 0
// rather than a division.
TEST(ProgressPercentTest, RoundsHalvesToEven) {
  struct Case {
    std::uint64_t total, done;
    int percent;
  } cases[] = {
      {2049, 1024, 50}, {2049, 2048, 100}, {2049, 2049, 100}, {200, 1, 0},   // 0.5 -> 0
      {200, 3, 2},      {200, 5, 2},       {200, 7, 4},       {1000, 5, 0},  // 1.5 -> 2, 2.5 -> 2
      {8, 1, 12},       {8, 3, 38},        {1, 1, 100},       {0, 0, 0},
  };
  // The streamed values name the failing case, since one loop covers all twelve.
  for (const Case& c : cases)
    EXPECT_EQ(progressPercent(c.total, c.done), c.percent) << c.total << " " << c.done;
}

// The name is whatever follows the last '/'. With the flag set, the trailing CR LF left from a
// manifest line is dropped; with it clear, it stays in the name. Text with no slash is kept whole,
// and a trailing slash gives an empty name.
TEST(DownloadFileNameTest, TakesTheLastSegment) {
  EXPECT_EQ(downloadFileName("https://h/x/vir2.sig", true), "vir2.sig");
  EXPECT_EQ(downloadFileName("https://h/x/vir2.sig\r\n", true), "vir2.sig");
  EXPECT_EQ(downloadFileName("https://h/x/vir2.sig\r\n", false), "vir2.sig\r\n");
  EXPECT_EQ(downloadFileName("vir.zip", true), "vir.zip");
  EXPECT_EQ(downloadFileName("https://h/", true), "");
}

// Empty settings fall back to kDefaultUpdateServer, which counts as secure; url() simply appends
// the path to the base.
TEST(UpdateServerTest, SettingsChooseTheServerAndDefaultIsSecure) {
  platform::fake::FakePlatform fake;
  app::SettingsStore settings(fake.platform);
  UpdateServer fallback = updateServerOf(settings);
  EXPECT_EQ(fallback.baseUrl, kDefaultUpdateServer);
  EXPECT_TRUE(fallback.secure());
  EXPECT_EQ(fallback.url("/vir.zip"), std::string(kDefaultUpdateServer) + "/vir.zip");

  // Spaces around the setting and its trailing slash are dropped, so the joined URL has a single
  // slash. An http base makes the server not secure.
  settings.setSetting("update server", " http://mirror.lan:8080/q/ ");
  settings.setSetting("update ca file", "/etc/q/ca.pem");
  UpdateServer own = updateServerOf(settings);
  EXPECT_FALSE(own.secure());
  EXPECT_EQ(own.url("/updates.txt"), "http://mirror.lan:8080/q/updates.txt");
  // A request carries the CA file from the settings, fixed timeouts of 15 s to connect and 30 s of
  // stall, and httpsOnly only when the server is secure.
  platform::HttpRequest request = own.request(own.url("/vir.zip"));
  EXPECT_EQ(request.caFile, "/etc/q/ca.pem");
  EXPECT_FALSE(request.httpsOnly);
  EXPECT_EQ(request.connectTimeout, std::chrono::seconds(15));
  EXPECT_EQ(request.stallTimeout, std::chrono::seconds(30));
  EXPECT_TRUE(fallback.request("https://x/y").httpsOnly);
}

class DownloadFromServerTest : public ::testing::Test {
protected:
  // Every call uses the same default server and records each progress value the download reports.
  platform::ErrorOr<Download> fetch(const std::string& url) {
    return downloadFromServer(fake.http, server, url, true, [&](int p) { progress.push_back(p); });
  }
  platform::fake::FakePlatform fake;
  UpdateServer server;
  std::vector<int> progress;
};

// The fake hands the 2049-byte body over in pieces of 0, 1 or 1500 bytes, yet the values stay 50,
// 100, 100. These are progressPercent at 1024, 2048 and 2049 bytes, so reports follow steps of the
// announced length, not the pieces delivered.
TEST_F(DownloadFromServerTest, ReportsOneValuePerChunkOfTheAnnouncedLength) {
  for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{1500}}) {
    progress.clear();
    fake.http.responses["https://u/a.sig"] = {200, std::string(2049, 'x'), true, {}, piece};
    auto result = fetch("https://u/a.sig");
    ASSERT_TRUE(result) << result.message();
    EXPECT_EQ(result->body.size(), 2049u);
    EXPECT_EQ(result->name, "a.sig");
    EXPECT_THAT(progress, ElementsAre(50, 100, 100)) << "pieces of " << piece;
  }
}

// With no announced length no percent can be worked out along the way, so only a final 100 is
// reported once the whole body is in.
TEST_F(DownloadFromServerTest, WithoutALengthTheWholeBodyIsTakenAndTheBarEndsFull) {
  fake.http.responses["https://u/a.sig"] = {200, std::string(3000, 'x'), false, {}, 700};
  auto result = fetch("https://u/a.sig");
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(result->body.size(), 3000u);
  EXPECT_THAT(progress, ElementsAre(100));
}

// An unknown status, an incomplete transfer, a URL the fake has no answer for, and a body one byte
// over maxBytes each fail with a message of their own.
TEST_F(DownloadFromServerTest, FailuresAreReportedNotSwallowed) {
  fake.http.responses["https://u/missing"] = {404, "<html>no</html>"};
  fake.http.responses["https://u/cut"] = {
      200, "abc", true, make_error_code(platform::HttpError::Incomplete)};
  EXPECT_THAT(fetch("https://u/missing").message(), HasSubstr("404"));
  EXPECT_THAT(fetch("https://u/cut").message(), HasSubstr("before the whole file"));
  EXPECT_FALSE(fetch("https://nowhere/x"));
  server.maxBytes = 10;
  fake.http.responses["https://u/big"] = {200, std::string(11, 'x')};
  EXPECT_THAT(fetch("https://u/big").message(), HasSubstr("too many"));
}

// The default server is secure, so a plain http URL is refused before any request is made. The
// spaces around the URL show that it is trimmed first.
TEST_F(DownloadFromServerTest, ASecureServerNeverDownloadsOverPlainHttp) {
  fake.http.responses["http://u/a.sig"] = {200, "x"};
  auto result = fetch("  http://u/a.sig ");
  EXPECT_FALSE(result);
  EXPECT_THAT(fake.http.requests, IsEmpty());

  server.baseUrl = "http://u";
  // Once the base itself is http, the same URL is fetched, trimmed, exactly once.
  EXPECT_TRUE(fetch("  http://u/a.sig ")); // an http server was chosen on purpose
  ASSERT_EQ(fake.http.requests.size(), 1u);
  EXPECT_EQ(fake.http.requests[0].url, "http://u/a.sig");
}

// A body passes only if it holds at least three keys and nothing else: no blank line, no text that
// is not a key, no key cut short.
TEST(CheckSignatureDownloadTest, OnlyCompleteSignatureFilesPass) {
  using testing::signatureText;
  struct Case {
    std::string body;
    bool passes;
  } cases[] = {
      {signatureText(3), true},
      {signatureText(3, '9') + signatureText(2, '1'), true}, // order is mended on load
      {"", false},
      {signatureText(2), false},
      {"<html><body>Service Unavailable</body></html>\r\n", false},
      {signatureText(3) + "garbage\r\n", false},
      {signatureText(2) + "\r\n" + signatureText(1, '5'), false},
      {signatureText(3).substr(0, 50), false}, // cut inside the second key
  };
  // Only success or failure is compared here, not the message.
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<bool>(checkSignatureDownload(c.body)), c.passes) << c.body;
}

} // namespace
} // namespace quorvane::update
