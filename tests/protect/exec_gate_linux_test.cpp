// SPDX-License-Identifier: Apache-2.0
// The blocking guard on the kernel's own exec gate, guarding only a folder of the test's: listed
// programs there cannot start, others can, and nothing is held once the guard stops. Needs
// root (CAP_SYS_ADMIN); skipped otherwise.
#include "protect/exec_blocker.h"

#include "app/text.h"
#include "engine/datafiles.h"
#include "engine/filekey.h"
#include "engine/fingerprint.h"
#include "platform/exec_gate.h"
#include "support/child_process.h"
#include "support/signature_list.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane::protect {
namespace {

using quorvane::testing::TempDir;

class ExecGateLinuxTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "the exec gate needs root";
    std::filesystem::create_directories(dir / "home");
    std::filesystem::create_directories(dir / "guarded");
    platform::ExecGateOptions options;
    options.folders = {dir / "guarded"};
    auto opened = platform::openExecGate(options);
    if (!opened)
      GTEST_SKIP() << "no exec gate here: " << opened.error().message();
    gate = std::move(*opened);
    system = std::make_unique<platform::SystemPlatform>(dir / "home");
    signatures = std::make_unique<engine::SignatureDatabase>(system->get().files,
                                                             dir / "home/vir.sig");
  }
  void TearDown() override {
    if (blocker)
      blocker->stop();
  }

  /// A copy of `touch` in the guarded folder, made unique by `extra` trailing bytes.
  std::string program(const std::string& name, const std::string& extra) {
    return testing::copyProgram("touch", dir / ("guarded/" + name), extra);
  }
  std::string digestOf(const std::string& path) {
    return testing::lowerDigestOfFile(system->get(), path);
  }
  /// Lists these files in vir.sig and starts the guard (or has it take up the new table).
  void list(const std::vector<std::string>& paths) {
    testing::writeSignatureList(system->get(), dir / "home/vir.sig", paths);
    signatures->loadSignatureTable();
    if (!blocker) {
      blocker = std::make_unique<ExecBlocker>(system->get(), *gate, dir / "home", *signatures);
      blocker->start();
    }
  }
  bool exists(const std::string& name) { return std::filesystem::exists(dir / name); }

  TempDir dir;
  std::unique_ptr<platform::ExecGate> gate;
  std::unique_ptr<platform::SystemPlatform> system;
  std::unique_ptr<engine::SignatureDatabase> signatures;
  std::unique_ptr<ExecBlocker> blocker;
};

TEST_F(ExecGateLinuxTest, EveryListedCopyIsRefusedBeforeItRunsAndOthersRun) {
  std::vector<std::string> listed;
  for (int i = 0; i < 100; ++i)
    listed.push_back(program("listed-" + std::to_string(i), std::string(1 + i, 'x')));
  std::string harmless = program("harmless", "harmless");
  list(listed);

  for (int i = 0; i < 100; ++i) {
    std::string marker = dir / ("marker-" + std::to_string(i));
    EXPECT_EQ(testing::runToEnd(listed[static_cast<std::size_t>(i)], marker), EPERM) << "try " << i;
    EXPECT_FALSE(std::filesystem::exists(marker)) << "try " << i;
  }
  EXPECT_EQ(testing::runToEnd(harmless, dir / "marker-harmless"), 0);
  EXPECT_TRUE(exists("marker-harmless"));

  std::vector<threats::AlertRecord> reported = blocker->reportRefused();
  ASSERT_EQ(reported.size(), 100u);
  EXPECT_EQ(reported[0].text(), "listed-0|" + digestOf(listed[0]) + "|" + listed[0] + "|0");
}

TEST_F(ExecGateLinuxTest, AListedProgramMadeSafeRuns) {
  std::string tool = program("tool", "v1");
  list({tool});
  EXPECT_EQ(testing::runToEnd(tool, dir / "marker"), EPERM);
  engine::appendSafeRecord(system->get().files, dir / "home/safe.sig", {digestOf(tool)});
  EXPECT_EQ(testing::runToEnd(tool, dir / "marker"), 0);
  EXPECT_TRUE(exists("marker"));
}

TEST_F(ExecGateLinuxTest, AFileChangedAfterItsVerdictIsCheckedAgain) {
  std::string tool = program("tool", "harmless");
  // Listed bytes of the same length: only the file's status-change time tells the versions apart.
  std::string evil = dir / "evil-bytes";
  std::filesystem::copy_file(tool, evil);
  std::fstream(evil, std::ios::binary | std::ios::in | std::ios::out).seekp(-1, std::ios::end) << "!";
  list({evil});
  EXPECT_EQ(testing::runToEnd(tool, dir / "marker-1"), 0); // allowed, and the verdict kept

  // The same file rewritten in place with the listed bytes, its modification time set back.
  struct stat before{};
  ASSERT_EQ(stat(tool.c_str(), &before), 0);
  std::filesystem::copy_file(evil, tool, std::filesystem::copy_options::overwrite_existing);
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, tool.c_str(), times, 0), 0);
  struct stat after{};
  ASSERT_EQ(stat(tool.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(testing::runToEnd(tool, dir / "marker-2"), EPERM);
  EXPECT_FALSE(exists("marker-2"));
}

TEST_F(ExecGateLinuxTest, StoppingTheGuardLetsEveryProgramRun) {
  std::string tool = program("tool", "v1");
  list({tool});
  EXPECT_EQ(testing::runToEnd(tool, dir / "marker"), EPERM);
  blocker->stop();
  blocker.reset();
  gate.reset();
  EXPECT_EQ(testing::runToEnd(tool, dir / "marker"), 0);
  EXPECT_TRUE(exists("marker"));
}

/// Starts `program argument` as a child of the test without waiting for the exec; the child
/// leaves with 126 when the start was refused.
pid_t startWithoutWaiting(const std::string& program, const std::string& argument) {
  pid_t pid = fork();
  if (pid == 0) {
    execl(program.c_str(), program.c_str(), argument.c_str(), static_cast<char*>(nullptr));
    _exit(errno == EPERM ? 126 : 127);
  }
  return pid;
}

TEST_F(ExecGateLinuxTest, AListedProgramBehindAFloodOfStartsNeverRunsToItsEndUnreported) {
  // 300 clean programs of the listed program's length, started at once, then the listed one.
  std::vector<std::string> clean;
  for (int i = 0; i < 300; ++i)
    clean.push_back(testing::copyProgram("sleep", dir / ("guarded/clean-" + std::to_string(i)),
                                         "clean" + std::to_string(1000 + i)));
  std::string listed = testing::copyProgram("sleep", dir / "guarded/listed", "listed!!!");
  ASSERT_EQ(std::filesystem::file_size(listed), std::filesystem::file_size(clean[0]));
  list({listed});

  std::vector<pid_t> flood;
  for (const std::string& program : clean)
    flood.push_back(startWithoutWaiting(program, "0"));
  pid_t threat = startWithoutWaiting(listed, "60");

  // Refused before it ran, or ended once its verdict came: it never sleeps its minute out.
  int status = 0;
  ASSERT_EQ(waitpid(threat, &status, 0), threat);
  bool refused = WIFEXITED(status) && WEXITSTATUS(status) == 126;
  bool ended = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  EXPECT_TRUE(refused || ended) << "status " << status;
  for (pid_t pid : flood)
    waitpid(pid, nullptr, 0);

  // And either way it is reported.
  std::vector<threats::AlertRecord> reported;
  for (int i = 0; i < 500 && reported.empty(); ++i) {
    for (auto& record : blocker->reportRefused())
      reported.push_back(record);
    usleep(10000);
  }
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].path, listed);
  EXPECT_EQ(reported[0].name, "listed");
}

} // namespace
} // namespace quorvane::protect
