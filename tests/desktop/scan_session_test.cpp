#include "desktop/scan_session.h"

#include "app/appfolder.h"
#include "platform/fake/fakes.h"

#include <gtest/gtest.h>

namespace quorvane::desktop {
namespace {

using scan::ScanKind;

class ScanSessionTest : public ::testing::Test {
protected:
  ScanSessionTest() { fake.files.createDirectory("/app"); }
  platform::fake::FakePlatform fake;
  engine::SignatureDatabase signatures{fake.files, "/app/vir.sig"};
  ScanSession scans{fake.platform, "/app", signatures};
};

TEST_F(ScanSessionTest, OneRunAtATimeAndACustomRunNeedsAPath) {
  EXPECT_FALSE(scans.begin(ScanKind::Custom, " \t\r\n")) << "no path";
  EXPECT_FALSE(scans.running());
  EXPECT_EQ(scans.togglePause(), std::nullopt) << "nothing to pause";
  EXPECT_FALSE(scans.cancel());

  ASSERT_TRUE(scans.begin(ScanKind::Quick));
  EXPECT_TRUE(scans.running());
  EXPECT_FALSE(scans.begin(ScanKind::Smart)) << "a run goes already";
  EXPECT_EQ(scans.carryOut(ScanKind::Quick, {}), 0);
  EXPECT_TRUE(scans.running()) << "until the window has shown its end";
  scans.finish();
  EXPECT_TRUE(scans.begin(ScanKind::Custom, "/data"));
}

TEST_F(ScanSessionTest, AFolderRequestWaitsForTheRunningScan) {
  fake.files.put(std::string("/app/") + app::kFolderScanFile, "\"/data/x\"|rest");
  ASSERT_TRUE(scans.begin(ScanKind::Quick));
  EXPECT_EQ(scans.takeFolderRequest(), std::nullopt);
  scans.finish();
  EXPECT_EQ(scans.takeFolderRequest(), "/data/x");
  EXPECT_EQ(scans.takeFolderRequest(), std::nullopt) << "taken once";
}

} // namespace
} // namespace quorvane::desktop
