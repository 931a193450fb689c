// SPDX-License-Identifier: Apache-2.0
#include "protect/guard_loop.h"

#include "app/appfolder.h"
#include "platform/fake/fakes.h"
#include "platform/linux/linux_platform.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace quorvane::protect {
namespace {

namespace fs = std::filesystem;

/// The loop on a thread of its own over a temporary application folder on the real file system;
/// processes and drives are fakes.
class GuardLoopTest : public ::testing::Test {
protected:
  // The application folder must exist on disk before a GuardLoop is built over it. The root is the
  // only drive listed at first, so any drive pushed later is a new one to the loop.
  GuardLoopTest() {
    fs::create_directories(app);
    p.drives.drives = {{"/", {true, 0, false}}};
  }
  // Stops and joins the loop's thread before the members its lambdas capture are destroyed. A
  // std::thread still joinable when destroyed would call std::terminate.
  ~GuardLoopTest() override { stopLoop(); }

  // Every hook is set before the thread starts, so the loop never reads one while it is being
  // written. The hooks store into atomics because the loop's thread writes them while the test
  // thread reads them.
  void startLoop(GuardLoop::Options options) {
    loop = std::make_unique<GuardLoop>(platform, app, signatures, options);
    // ticks counts finished ticks. The tests wait on it to know the loop has gone round at least
    // once more since a change.
    loop->afterTick = [this] { ++ticks; };
    loop->onSignaturesReplaced = [this](std::size_t count) { replacedWith = count; };
    loop->onExclusionsChanged = [this](const scan::PathExclusions& now) {
      exclusionsInUse = now.size();
    };
    static_cast<void>(loop->start()); // the fake processes tell of no starts
    thread = std::thread([this] { loop->run(); });
  }
  // Returns at once if no thread runs. This covers tests that never call startLoop, and the
  // destructor's call after a test already stopped the loop.
  void stopLoop() {
    if (!thread.joinable())
      return;
    loop->stop();
    thread.join();
  }
  /// Waits (without a time limit the test asserts) until `done` holds or a minute passed.
  template <typename Condition> bool eventually(Condition done) {
    // done() is asked once more after the deadline, so a condition that comes true at the last
    // moment still counts.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  }
  /// A USB stick with removable media arrives holding notes.ini, which a drive's clean-up takes.
  std::string insertStick() {
    std::string stick = dir / "media/STICK";
    dir.write("media/STICK/notes.ini", "[notes]");
    p.drives.drives.push_back({stick, {true, platform::kBusTypeUsb, true}});
    // notice() stands for the system's own watch telling of the new drive. The next test leaves it
    // out, so noteDeviceChange alone must bring the change to the loop.
    p.drives.notice();
    return stick + "/notes.ini";
  }

  testing::TempDir dir;
  std::string app = dir / "app";
  platform::fake::FakePlatform p;
  platform::LinuxFileSystem files;
  platform::Platform platform{p.registry, files,      p.clock,     p.environment,
                              p.crypto,   p.notifier, p.processes, p.power,
                              p.http,     p.shell,    p.drives,    p.integration};
  engine::SignatureDatabase signatures{files, app + "/vir.sig"};
  std::unique_ptr<GuardLoop> loop;
  std::thread thread;
  std::atomic<int> ticks{0};
  std::atomic<std::size_t> replacedWith{0};
  std::atomic<std::size_t> exclusionsInUse{0};
};

TEST_F(GuardLoopTest, ADriveThatArrivesWhileItRunsIsHandled) {
  startLoop({});
  // The first tick shows run() is already looping, so the stick arrives while the loop runs and
  // not before it starts.
  ASSERT_TRUE(eventually([&] { return ticks > 0; }));
  std::string notes = insertStick();
  EXPECT_TRUE(eventually([&] { return !fs::exists(notes); })) << "the stick's root is cleaned";
}

TEST_F(GuardLoopTest, ADeviceChangeToldFromOutsideIsHandledOnTheLoopsThread) {
  startLoop({});
  // A stick the system's own watch does not tell of.
  std::string stick = dir / "media/STICK";
  dir.write("media/STICK/notes.ini", "[notes]");
  p.drives.drives.push_back({stick, {true, platform::kBusTypeUsb, true}});
  std::string notes = stick + "/notes.ini";
  // Two ticks past `seen` give the loop time to handle the change if it found it by itself. The
  // file still being there then shows it did not.
  int seen = ticks;
  ASSERT_TRUE(eventually([&] { return ticks > seen + 1; }));
  ASSERT_TRUE(fs::exists(notes)) << "nothing told of the stick yet";
  // Called from the test thread. The clean-up happens on the loop's thread, seen here only by the
  // file going away.
  loop->noteDeviceChange();
  EXPECT_TRUE(eventually([&] { return !fs::exists(notes); })) << "the stick's root is cleaned";
}

TEST_F(GuardLoopTest, DrivesAreLeftAloneWhenAsked) {
  startLoop({.watchDrives = false});
  std::string notes = insertStick();
  // The change is taken by the loop's wait and dropped; two ticks later it would have been handled.
  int seen = ticks;
  ASSERT_TRUE(eventually([&] { return p.drives.changes == 0 && ticks > seen + 1; }));
  EXPECT_TRUE(fs::exists(notes));
}

TEST_F(GuardLoopTest, AChangedSignatureFileReplacesTheTableAndSaysHowBig) {
  // One signature line is loaded before the loop starts, so the loop begins with the file's
  // present contents already in use.
  dir.write("app/vir.sig", "1\r\n");
  signatures.loadSignatureTable();
  // A zero interval lets the loop look at the signature file on every tick.
  startLoop({.tableReloadInterval = std::chrono::milliseconds(0)});
  ASSERT_TRUE(eventually([&] { return ticks > 1; }));
  EXPECT_EQ(replacedWith, 0u) << "an unchanged file is not loaded again";
  dir.write("app/vir.sig", "1\r\n2\r\n3\r\n");
  // onSignaturesReplaced passes the new table's size. Three lines in the file give 3.
  EXPECT_TRUE(eventually([&] { return replacedWith == 3; }));
  EXPECT_EQ(signatures.current()->signatureCount(), 3);
}

TEST_F(GuardLoopTest, ExclusionsStoredWhileItRunsAreTakenUpByEveryGuard) {
  startLoop({.tableReloadInterval = std::chrono::milliseconds(0)});
  ASSERT_TRUE(eventually([&] { return ticks > 1; }));
  std::string problem;
  // The exclusion goes to the store behind `platform`, not to the loop, so the loop has to find it
  // by itself while it runs.
  ASSERT_EQ(scan::addStoredExclusion(platform, "/media/STICK$", problem),
            scan::ExclusionEdit::Done);
  ASSERT_TRUE(eventually([&] { return exclusionsInUse == 1; }));
  EXPECT_TRUE(loop->exclusions().current()->leavesAlone(dir / "media/STICK/x"))
      << "what a blocking guard beside the loop asks";
  std::string notes = insertStick();
  int seen = ticks;
  // As when drives are left alone: the change has been taken, and two ticks later the stick would
  // have been cleaned had it not been excluded.
  ASSERT_TRUE(eventually([&] { return p.drives.changes == 0 && ticks > seen + 1; }));
  EXPECT_TRUE(fs::exists(notes)) << "the drive guard left the excluded stick alone";
}

TEST_F(GuardLoopTest, EndsWhenItsStopConditionHolds) {
  std::atomic<bool> interrupted{false};
  // startLoop is not used: start() is never called and no hooks are set, so run() is entered with
  // only stopWhen given.
  loop = std::make_unique<GuardLoop>(platform, app, signatures, GuardLoop::Options{});
  loop->stopWhen = [&] { return interrupted.load(); };
  thread = std::thread([this] { loop->run(); });
  // May be set before run() first asks stopWhen, or after; in either case run() must return.
  interrupted = true;
  thread.join(); // returns: the test would hang otherwise
  EXPECT_FALSE(loop->stopping()) << "ended by its condition, not by stop()";
}

} // namespace
} // namespace quorvane::protect
