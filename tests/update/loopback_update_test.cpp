// SPDX-License-Identifier: Apache-2.0
// The updates against real HTTP and HTTPS servers on 127.0.0.1.
#include "app/settings.h"
#include "platform/fake/fakes.h"
#include "platform/linux/linux_platform.h"
#include "support/loopback_server.h"
#include "support/run_cli.h"
#include "support/sanitizers.h"
#include "support/temp_dir.h"
#include "update/download.h"
#include "update/engine_check.h"
#include "update/manual_update.h"
#include "served_home.h"
#include "update_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <thread>

namespace quorvane::update {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LoopbackServer;
using testing::Route;

/// The application folder's entries besides the server's certificate.
std::vector<std::string> entriesOf(const testing::TempDir& home) {
  // The names are sorted so that ElementsAre can compare them in a stable order. ca.pem is skipped
  // because only the HTTPS server writes it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(home.path()))
    if (entry.path().filename() != "ca.pem")
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

/// A temporary application folder on disk, real transfers, fake everything else.
class LoopbackUpdateTest : public ::testing::TestWithParam<LoopbackServer::Scheme>,
                           protected testing::ServedHome {
protected:
  // Every test runs twice, once against the HTTP loopback server and once against the HTTPS one.
  LoopbackUpdateTest() : ServedHome(GetParam()) {}
  // The update works on the real temporary folder through the shared platform, so virSig() reads
  // what it wrote.
  ManualUpdate update{p, home.path()};
};

// The manifest number 57 is above the stored 56, so the file is fetched, installed as vir.sig and
// 57 is recorded. The requests come in the order manifest, then file, and the download does not
// linger under its own name.
TEST_P(LoopbackUpdateTest, NewerUpdateIsDownloadedInstalledAndRecorded) {
  settings.setSetting("update N", "56");
  server.route("/updates.txt", {.body = "57|" + server.baseUrl() + "/files/vir2.sig\r\n"});
  server.route("/files/vir2.sig", {.body = testing::newSignatures()});
  EXPECT_EQ(update.checkUpdateNow(), UpdateOutcome::Updated) << update.failure();
  EXPECT_EQ(virSig(), testing::newSignatures());
  EXPECT_EQ(settings.setting("update N"), "57");
  EXPECT_THAT(server.requests(), ElementsAre("/updates.txt", "/files/vir2.sig"));
  EXPECT_FALSE(std::filesystem::exists(home / "vir2.sig"));
}

// Checks on the same day are not cached: each one fetches the manifest again and reports that
// nothing is newer.
TEST_P(LoopbackUpdateTest, TheSameDayTwiceAsksTheServerTwice) {
  settings.setSetting("update N", "57");
  server.route("/updates.txt", {.body = "57|" + server.baseUrl() + "/vir.sig"});
  EXPECT_EQ(update.checkUpdateNow(), UpdateOutcome::UpToDate);
  EXPECT_EQ(update.checkUpdateNow(), UpdateOutcome::UpToDate);
  EXPECT_THAT(server.requests(), ElementsAre("/updates.txt", "/updates.txt"));
  EXPECT_THAT(fake.notifier.messages,
              ElementsAre(std::string(kUpToDateText), std::string(kUpToDateText)));
  EXPECT_EQ(virSig(), testing::oldSignatures());
}

// Each case is one way a download can go wrong: an error status, a body cut off halfway
// (sendBytes), an HTML page sent instead of the file, and an empty body.
TEST_P(LoopbackUpdateTest, BadDownloadsKeepTheOldFileByteForByte) {
  const std::string good = testing::newSignatures();
  struct Case {
    const char* what;
    Route route;
  } cases[] = {
      {"404", {.status = 404, .body = "<html>Not Found</html>", .contentType = "text/html"}},
      {"truncated", {.body = good, .sendBytes = good.size() / 2}},
      {"html", {.body = "<!DOCTYPE html><html><body>Captive portal</body></html>",
                .contentType = "text/html"}},
      {"empty", {.body = ""}},
  };
  // The manifest's 2 is above the stored 1, so every round tries the download and reaches the
  // failing route.
  settings.setSetting("update N", "1");
  server.route("/updates.txt", {.body = "2|" + server.baseUrl() + "/vir.sig"});
  for (const Case& c : cases) {
    server.route("/vir.sig", c.route);
    EXPECT_EQ(update.checkUpdateNow(), UpdateOutcome::Failed) << c.what;
    EXPECT_EQ(virSig(), testing::oldSignatures()) << c.what;
    EXPECT_EQ(settings.setting("update N"), "1") << c.what;
  }
  // After all four failures only vir.sig is left; no temporary or partial file remains.
  EXPECT_THAT(entriesOf(home), ElementsAre("vir.sig")); // nothing half-downloaded lies about
}

// With vir.sig removed, the engine check fetches /vir.zip from the configured server over a real
// connection and installs it as vir.sig.
TEST_P(LoopbackUpdateTest, MissingVirSigIsDownloadedAtTheEngineCheck) {
  std::filesystem::remove(home / "vir.sig");
  server.route("/vir.zip", {.body = testing::newSignatures()});
  engine::SignatureDatabase database(files, home / "vir.sig");
  EngineCheckResult result = runEngineCheck(p, home.path(), database);
  EXPECT_TRUE(result.ok()) << result.download.message();
  EXPECT_EQ(result.countAfter, 5);
  EXPECT_EQ(virSig(), testing::newSignatures());
  EXPECT_FALSE(std::filesystem::exists(home / "vir.zip"));
  EXPECT_THAT(fake.notifier.messages, ElementsAre(std::string(kNoEngineText)));
}

// The real socket may split the 2049 bytes in any way, yet the bar shows the same 50, 100, 100 as
// with the fake.
TEST_P(LoopbackUpdateTest, ProgressOfA2049ByteBody) {
  server.route("/big", {.body = std::string(2049, 'x')});
  std::vector<int> bar;
  auto result = downloadFromServer(http, updateServerOf(settings), server.baseUrl() + "/big", true,
                                   [&](int percent) { bar.push_back(percent); });
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(result->body.size(), 2049u);
  EXPECT_THAT(bar, ElementsAre(50, 100, 100));
}

// The server sends 100 of the 5000 bytes and then goes quiet for 20 s. With a 1 s stall limit the
// transfer fails long before the server would close.
TEST_P(LoopbackUpdateTest, AStalledTransferIsAbandoned) {
  server.route("/slow", {.body = std::string(5000, 'x'),
                         .sendBytes = 100,
                         .holdOpen = std::chrono::seconds(20)});
  UpdateServer limits = updateServerOf(settings);
  limits.stallTimeout = std::chrono::seconds(1);
  auto result = downloadFromServer(http, limits, server.baseUrl() + "/slow", true);
  EXPECT_FALSE(result);
  EXPECT_THAT(result.message(), HasSubstr("in time"));
}

// Each case pairs a route with the one limit it should trip and the text expected in the error. In
// every case downloadToFile must also remove the file it had begun.
TEST_P(LoopbackUpdateTest, SlowEndlessAndOverlongTransfersAreCutOffAndLeaveNoFile) {
  using std::chrono::milliseconds;
  struct Case {
    const char* what;
    Route route;
    std::function<void(UpdateServer&)> limit;
    const char* error;
  } cases[] = {
      // One byte every 50 ms never makes 1000 bytes in a window of 300 ms.
      {"a trickle", {.body = std::string(4000, '1'), .trickle = milliseconds(50)},
       [](UpdateServer& s) {
         // In 300 ms the trickle brings only about 6 bytes, far below the 1000 required.
         s.minimumBytes = 1000;
         s.rateWindow = milliseconds(300);
       },
       "too slowly"},
      // Fast enough for the rate, but it never ends.
      {"past the deadline",
       {.body = "1", .sendLength = false, .trickle = milliseconds(2), .endless = true},
       [](UpdateServer& s) {
         // One byte per 200 ms is always met, so only the 800 ms deadline can end this transfer.
         s.minimumBytes = 1;
         s.rateWindow = milliseconds(200);
         s.deadline = milliseconds(800);
       },
       "in time"},
      {"endless without a length", {.body = std::string(65536, '1'), .sendLength = false,
                                    .endless = true},
       [](UpdateServer& s) { s.maxBytes = 4 << 20; }, "larger than"},
  };
  // In the third case, 64 KiB repeated with no length passes the 4 MiB limit (4 << 20 = 4194304
  // bytes) after 64 repeats.
  for (const Case& c : cases) {
    server.route("/vir.sig", c.route);
    // Fresh limits each round, so a limit set for one case never applies to the next.
    UpdateServer limits = updateServerOf(settings);
    c.limit(limits);
    auto download =
        downloadToFile(http, files, limits, server.baseUrl() + "/vir.sig", true, home.path());
    EXPECT_FALSE(download) << c.what;
    EXPECT_THAT(download.message(), HasSubstr(c.error)) << c.what;
    EXPECT_THAT(entriesOf(home), ElementsAre("vir.sig")) << c.what << ": nothing left behind";
  }
}

// ru_maxrss is the process's peak resident size in kilobytes on Linux. Because it is a peak, only
// growth past the earlier high mark shows.
TEST_P(LoopbackUpdateTest, AnEndlessBodyGoesToTheDiskNotIntoMemory) {
  if (testing::kUnderAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory: the peak does not say what was held";
  server.route("/vir.sig", {.body = std::string(1 << 20, '1'), .sendLength = false,
                            .endless = true});
  UpdateServer limits = updateServerOf(settings);
  // The limit is 96 MiB (100663296 bytes), reached after 96 repeats of the 1 MiB body.
  limits.maxBytes = std::uint64_t{96} << 20;
  auto peakKilobytes = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
  };
  long before = peakKilobytes();
  auto download =
      downloadToFile(http, files, limits, server.baseUrl() + "/vir.sig", true, home.path());
  EXPECT_FALSE(download);
  EXPECT_THAT(download.message(), HasSubstr("larger than"));
  // Held in memory, the 96 MiB would raise the peak by at least that much.
  EXPECT_LT(peakKilobytes() - before, 32 * 1024);
  EXPECT_THAT(entriesOf(home), ElementsAre("vir.sig"));
}

// The name generator gives the two instances the suffixes Http and Https.
INSTANTIATE_TEST_SUITE_P(Schemes, LoopbackUpdateTest,
                         ::testing::Values(LoopbackServer::Scheme::Http,
                                           LoopbackServer::Scheme::Https),
                         [](const auto& info) {
                           return info.param == LoopbackServer::Scheme::Http ? "Http" : "Https";
                         });

// The HTTPS server writes its certificate to ca.pem. Without that file the download fails, and
// with it the download succeeds. A 302 to the plain server is refused without following it, which
// the empty request list of the plain server proves.
TEST(LoopbackTlsTest, AnUnknownCertificateOrADowngradeIsRefused) {
  testing::TempDir home;
  LoopbackServer secure(LoopbackServer::Scheme::Https, home / "ca.pem");
  LoopbackServer plain(LoopbackServer::Scheme::Http);
  secure.route("/vir.zip", {.body = testing::newSignatures()});
  secure.route("/moved", {.status = 302, .location = plain.baseUrl() + "/vir.zip"});
  plain.route("/vir.zip", {.body = testing::newSignatures()});
  // This is the real libcurl-backed client, not the fake.
  platform::CurlHttp http;
  UpdateServer server;
  server.baseUrl = secure.baseUrl();

  auto untrusted = downloadFromServer(http, server, server.url("/vir.zip"), false);
  EXPECT_FALSE(untrusted);
  EXPECT_THAT(untrusted.message(), HasSubstr("prove who it is"));

  server.caFile = home / "ca.pem";
  EXPECT_TRUE(downloadFromServer(http, server, server.url("/vir.zip"), false));
  auto downgraded = downloadFromServer(http, server, server.url("/moved"), false);
  EXPECT_FALSE(downgraded);
  EXPECT_THAT(plain.requests(), ::testing::IsEmpty());
}

// The exit status follows the outcome: 1 when the user answers no, 0 when updated or up to date, 2
// on failure.
TEST(QuorvaneUpdateCommandTest, UpdatesFromTheServerAndExitsByOutcome) {
  testing::TempDir home;
  LoopbackServer server(LoopbackServer::Scheme::Https, home / "ca.pem");
  home.write("vir.sig", testing::oldSignatures());
  // q prepends --home so every run uses the temporary folder.
  auto q = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home.path()});
    return args;
  };
  ASSERT_EQ(testing::runCli(q({"settings", "update server", server.baseUrl()})).status, 0);
  ASSERT_EQ(testing::runCli(q({"settings", "update ca file", home / "ca.pem"})).status, 0);

  server.route("/updates.txt", {.body = "3|" + server.baseUrl() + "/v3.sig\r\n"});
  server.route("/v3.sig", {.body = testing::newSignatures()});
  // "n" on standard input answers the update question with no.
  auto declined = testing::runCli(q({"update"}), "n\n");
  EXPECT_EQ(declined.status, 1);
  EXPECT_THAT(declined.out, HasSubstr(std::string(kUpdateQuestion)));

  auto updated = testing::runCli(q({"update", "--yes"}));
  EXPECT_EQ(updated.status, 0) << updated.out << updated.err;
  EXPECT_THAT(updated.out, HasSubstr(std::string(kUpdatedText)));
  EXPECT_EQ(home.read("vir.sig"), testing::newSignatures());

  auto again = testing::runCli(q({"update", "--yes"}));
  EXPECT_EQ(again.status, 0);
  EXPECT_THAT(again.out, HasSubstr(std::string(kUpToDateText)));

  // /v4.sig has no route, so the loopback server answers 404. The failure leaves v3's file in
  // place.
  server.route("/updates.txt", {.body = "4|" + server.baseUrl() + "/v4.sig\r\n"});
  auto failed = testing::runCli(q({"update", "--yes"}));
  EXPECT_EQ(failed.status, 2);
  EXPECT_THAT(failed.out, HasSubstr("404"));
  EXPECT_EQ(home.read("vir.sig"), testing::newSignatures());
}

// An update and a "sig add" run at the same time, twenty times. vir.sig must end up exactly the
// vendor's file, and each added file must still be found by a scan (exit status 1).
TEST(QuorvaneUpdateCommandTest, AnUpdateRacingSigAddKeepsTheVendorFileAndTheAddedKeys) {
  testing::TempDir home, work;
  LoopbackServer server(LoopbackServer::Scheme::Http);
  home.write("vir.sig", testing::oldSignatures());
  ASSERT_EQ(testing::runCli({"--home", home.path(), "settings", "update server", server.baseUrl()})
                .status,
            0);
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    std::string name = "round " + std::to_string(round);
    // A vendor file of its own each round, large enough that the two runs overlap.
    std::string vendor = testing::signatureText(2000 + round, static_cast<char>('1' + round % 9));
    std::string number = std::to_string(round + 1);
    server.route("/updates.txt", {.body = number + "|" + server.baseUrl() + "/v" + number + ".sig"});
    server.route("/v" + number + ".sig", {.body = vendor});
    std::string added = work.write("added" + std::to_string(round), "added file " + name);
    testing::CliResult updated, sigAdded;
    // Both runs start at once; the joins come before the checks so both results are filled in.
    std::thread update([&] { updated = testing::runCli({"--home", home.path(), "update", "--yes"}); });
    std::thread add([&] { sigAdded = testing::runCli({"--home", home.path(), "sig", "add", added}); });
    update.join();
    add.join();
    EXPECT_EQ(updated.status, 0) << name << updated.out << updated.err;
    EXPECT_THAT(updated.out, HasSubstr(std::string(kUpdatedText))) << name;
    EXPECT_EQ(sigAdded.status, 0) << name << sigAdded.err;
    EXPECT_EQ(home.read("vir.sig"), vendor) << name << ": vir.sig is the vendor's, byte for byte";
    EXPECT_EQ(testing::runCli({"--home", home.path(), "scan", added}).status, 1)
        << name << ": the added key is found";
  }
  // Every key added is still listed, and every scan table merges them with the vendor's.
  platform::LinuxFileSystem files;
  engine::SignatureDatabase database(files, home / "vir.sig");
  // The table must be loaded before current() can give a count. The last vendor file holds 2000 +
  // 19 keys and twenty keys were added, so 2039 in all, of which 2019 were downloaded.
  database.loadSignatureTable();
  EXPECT_EQ(database.current()->signatureCount(), 2000 + kRounds - 1 + kRounds);
  EXPECT_EQ(database.downloadedSignatureCount(), 2000 + kRounds - 1);
}

} // namespace
} // namespace quorvane::update
