// SPDX-License-Identifier: Apache-2.0
#include "desktop/scan_session.h"

#include "app/appfolder.h"
#include "app/settings.h"
#include "engine/file_key_cache.h"
#include "engine/filekey.h"
#include "platform/fake/fakes.h"

#include <gtest/gtest.h>

namespace quorvane::desktop {
namespace {

using scan::ScanKind;

// The constructor body runs only after every member is built, so /app is made after the signature
// database and the session already exist; each test then gets a fresh fake platform, database and
// session.
class ScanSessionTest : public ::testing::Test {
protected:
  ScanSessionTest() { fake.files.createDirectory("/app"); }
  platform::fake::FakePlatform fake;
  engine::SignatureDatabase signatures{fake.files, "/app/vir.sig"};
  ScanSession scans{fake.platform, "/app", signatures};
};

TEST_F(ScanSessionTest, OneRunAtATimeAndACustomRunNeedsAPath) {
  // A path of blanks, tabs and line ends alone counts as no path, so the custom run does not begin
  // and the session stays idle.
  EXPECT_FALSE(scans.begin(ScanKind::Custom, " \t\r\n")) << "no path";
  EXPECT_FALSE(scans.running());
  EXPECT_EQ(scans.togglePause(), std::nullopt) << "nothing to pause";
  EXPECT_FALSE(scans.cancel());

  ASSERT_TRUE(scans.begin(ScanKind::Quick));
  EXPECT_TRUE(scans.running());
  EXPECT_FALSE(scans.begin(ScanKind::Smart)) << "a run goes already";
  // carryOut returns a count, here 0 for an empty path; it does not end the run, which stays
  // running until finish is called.
  EXPECT_EQ(scans.carryOut(ScanKind::Quick, {}), 0);
  EXPECT_TRUE(scans.running()) << "until the window has shown its end";
  scans.finish();
  EXPECT_TRUE(scans.begin(ScanKind::Custom, "/data"));
}

TEST_F(ScanSessionTest, AFolderRequestWaitsForTheRunningScan) {
  // The request file holds a quoted path and then "|rest"; takeFolderRequest yields only the text
  // between the quotes, and only once no run is going.
  fake.files.put(std::string("/app/") + app::kFolderScanFile, "\"/data/x\"|rest");
  ASSERT_TRUE(scans.begin(ScanKind::Quick));
  EXPECT_EQ(scans.takeFolderRequest(), std::nullopt);
  scans.finish();
  EXPECT_EQ(scans.takeFolderRequest(), "/data/x");
  EXPECT_EQ(scans.takeFolderRequest(), std::nullopt) << "taken once";
}

TEST_F(ScanSessionTest, EachRunKeepsWhatItReadForTheNextUnlessTheSettingTurnsTheCacheOff) {
  fake.files.stableDevices = {1};
  const std::string program = "MZ a program of a listed length";
  // The table is one line ended by CRLF, built by fileKeyText from a fixed key text and the
  // program's size in bytes.
  fake.files.put("/app/vir.sig",
                 engine::fileKeyText("00112233445566778899AABBCCDDEEFF", program.size()) + "\r\n");
  signatures.loadSignatureTable();
  ASSERT_FALSE(fake.files.createDirectory("/data"));
  fake.files.put("/data/tool.exe", program, true);
  // Each run begins, carries out and finishes a custom scan of /data and returns the count found;
  // the cache check below shows that finishing is what leaves the run's keys on disk.
  auto run = [&] {
    EXPECT_TRUE(scans.begin(ScanKind::Custom, "/data"));
    int found = scans.carryOut(ScanKind::Custom, "/data");
    scans.finish();
    return found;
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(scans.runner().state().filesNotChecked, 0);
  // A second cache over the same folder, loaded from disk, shows what the first run stored: one
  // entry, for the one program.
  engine::FileKeyCache stored(fake.platform, "/app");
  stored.load();
  EXPECT_EQ(stored.stats().entries, 1u) << "saved at the run's end";

  // The next run answers for it without opening it (it could not).
  fake.files.unreadable.insert("/data/tool.exe");
  // The file can no longer be opened, yet nothing is counted as not checked, so the stored key
  // answered for it.
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(scans.runner().state().filesNotChecked, 0);

  // A separate store on the same fake platform writes the setting, and the session's next run sees
  // it.
  app::SettingsStore(fake.platform).setSetting(engine::kFileKeyCacheSetting, "off");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(scans.runner().state().filesNotChecked, 1) << "read, and it cannot be";
}

} // namespace
} // namespace quorvane::desktop
