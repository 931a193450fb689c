// SPDX-License-Identifier: Apache-2.0
// The after-start check against the kernel: programs the test starts itself in the ways that
// walk past a look at /proc/PID/exe alone (through the loader, as a script, from an in-memory
// file, from a path too long for the kernel to name) are ended and reported, under names the
// program cannot choose unmarked. Needs root (map_files, the process-event connector); skipped
// otherwise.
#include "protect/autoprotect.h"

#include "app/settings.h"
#include "app/text.h"
#include "platform/fake/fakes.h"
#include "support/child_process.h"
#include "support/signature_list.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <limits.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quorvane::protect {
namespace {

using quorvane::testing::TempDir;
using ::testing::HasSubstr;

/// A child of the test started on `argv` in `folder` (entered a name at a time, so that a path
/// past PATH_MAX can be entered); its standard input a pipe the test holds open. Killed and
/// reaped when this goes.
class StartedChild {
public:
  StartedChild(std::vector<std::string> argv, const std::vector<std::string>& folder) {
    int feed[2];
    if (pipe(feed) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(feed[0], 0);
      close(feed[1]);
      for (const std::string& name : folder)
        if (chdir(name.c_str()) != 0)
          _exit(126);
      testing::runInstead(argv);
    }
    close(feed[0]);
    input_ = feed[1];
  }
  ~StartedChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL); // our own child only
      waitpid(pid_, nullptr, 0);
    }
    if (input_ >= 0)
      close(input_);
  }
  pid_t pid() const { return pid_; }
  /// Waits until the child's maps or command line mention `text` (its program is loaded).
  bool waitForMention(const std::string& file, const std::string& text) {
    for (int i = 0; i < 500; ++i) {
      std::ifstream in("/proc/" + std::to_string(pid_) + "/" + file, std::ios::binary);
      std::string content(std::istreambuf_iterator<char>(in), {});
      if (content.find(text) != std::string::npos)
        return true;
      usleep(10000);
    }
    return false;
  }
  /// Waits for the child's end, doing `step` meanwhile; true when it ended by SIGKILL within 30
  /// seconds (a loaded machine may take its time; a child that is never killed costs the wait).
  bool killedWhile(const std::function<void()>& step) {
    for (int i = 0; i < 1200 && pid_ > 0; ++i) {
      step();
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      }
      usleep(25000);
    }
    return false;
  }

private:
  pid_t pid_ = -1;
  int input_ = -1;
};

class AutoProtectLinuxTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "reading every process's files needs root";
    std::filesystem::create_directories(dir / "home");
    system = std::make_unique<platform::SystemPlatform>(dir / "home");
    p = std::make_unique<platform::Platform>(platform::withNotifier(system->get(), notifier));
    signatures = std::make_unique<engine::SignatureDatabase>(p->files, dir / "home/vir.sig");
  }
  void TearDown() override {
    if (guard)
      guard->stopWatchingStarts();
  }
  std::string digestOf(const std::string& path) { return testing::lowerDigestOfFile(*p, path); }
  /// Lists the files and starts the guard, which records what it reports.
  void list(const std::vector<std::string>& paths) {
    testing::writeSignatureList(*p, dir / "home/vir.sig", paths);
    signatures->loadSignatureTable();
    guard = std::make_unique<AutoProtect>(*p, dir / "home", *signatures);
    guard->onThreat = [this](const threats::AlertRecord& record) {
      std::lock_guard lock(mutex);
      reported.push_back(record);
    };
    guard->tick(); // everything already running is known
  }
  /// What was reported; a report of a start heard from the kernel comes from the guard's own
  /// thread, and may follow the end of the process a moment later.
  std::vector<threats::AlertRecord> reports() {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard lock(mutex);
        if (!reported.empty())
          break;
      }
      usleep(10000);
    }
    std::lock_guard lock(mutex);
    return reported;
  }
  /// The guard's passes, as the monitor makes them.
  std::function<void()> passes() {
    return [this] { guard->tick(); };
  }

  TempDir dir;
  platform::fake::RecordingNotifier notifier;
  std::unique_ptr<platform::SystemPlatform> system;
  std::unique_ptr<platform::Platform> p;
  std::unique_ptr<engine::SignatureDatabase> signatures;
  std::unique_ptr<AutoProtect> guard;
  std::mutex mutex;
  std::vector<threats::AlertRecord> reported;
};

TEST_F(AutoProtectLinuxTest, AListedProgramStartedThroughTheLoaderIsEndedAndReported) {
  const std::string loader = "/lib64/ld-linux-x86-64.so.2";
  if (!std::filesystem::exists(loader))
    GTEST_SKIP() << "no " << loader << " here";
  std::string listed = testing::copyProgram("sleep", dir / "qv-loaded", "started by the loader");
  list({listed});
  StartedChild child({loader, "./qv-loaded", "60"}, {dir.path()});
  ASSERT_TRUE(child.waitForMention("maps", listed));
  EXPECT_TRUE(child.killedWhile(passes()));
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].text(), "qv-loaded|" + digestOf(listed) + "|" + listed + "|0");
  EXPECT_THAT(notifier.alerts, ::testing::ElementsAre(reports()[0].text()));
}

TEST_F(AutoProtectLinuxTest, AProgramTheLoaderStartsIsReportedByItsNameWhateverLineEndItHolds) {
  // The file is found among the process's mappings, where the kernel writes a line end as
  // "\012": the report names the file as it is.
  const std::string loader = "/lib64/ld-linux-x86-64.so.2";
  if (!std::filesystem::exists(loader))
    GTEST_SKIP() << "no " << loader << " here";
  std::string listed =
      testing::copyProgram("sleep", dir / "qv-line\nend", "a line end in its name");
  list({listed});
  StartedChild child({loader, "./qv-line\nend", "60"}, {dir.path()});
  ASSERT_TRUE(child.waitForMention("maps", "qv-line"));
  EXPECT_TRUE(child.killedWhile(passes()));
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].name, "qv-line\nend");
  EXPECT_EQ(reports()[0].path, listed);
}

TEST_F(AutoProtectLinuxTest, AListedScriptRunByAnInterpreterIsEndedAndReported) {
  struct Case {
    std::string interpreter, script, content;
  };
  std::vector<Case> cases = {{"/bin/sh", "qv-listed.sh", "read line\n# listed shell script\n"}};
  if (std::filesystem::exists("/usr/bin/python3"))
    cases.push_back(
        {"/usr/bin/python3", "qv-listed.py", "import sys\nsys.stdin.read()\n# listed\n"});
  std::vector<std::string> scripts;
  for (const Case& c : cases)
    scripts.push_back(dir.write(c.script, c.content));
  list(scripts);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    StartedChild child({cases[i].interpreter, cases[i].script}, {dir.path()});
    ASSERT_TRUE(child.waitForMention("cmdline", cases[i].script));
    EXPECT_TRUE(child.killedWhile(passes())) << cases[i].interpreter;
    ASSERT_EQ(reports().size(), i + 1) << cases[i].interpreter;
    EXPECT_EQ(reports()[i].text(),
              cases[i].script + "|" + digestOf(scripts[i]) + "|" + scripts[i] + "|0");
  }
}

TEST_F(AutoProtectLinuxTest, AProgramStartedFromMemoryIsEndedAtOnceUnderAMarkedName) {
  std::string listed = testing::copyProgram("sleep", dir / "qv-dropped", "run from memory");
  list({listed});
  if (std::error_code error = guard->watchStarts())
    GTEST_SKIP() << "no news of program starts here: " << error.message();
  // The name is the program's choice: it holds a bar and a line end.
  StartedChild child({MEMFD_START_BIN, "passwd|1\nroot", listed, "60"}, {dir.path()});
  // No pass is made: the news of the start alone must end it.
  EXPECT_TRUE(child.killedWhile([] {}));
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].name, "[name chosen by the program] memfd:passwd|1\nroot (deleted)");
  EXPECT_EQ(reports()[0].text(), "[name chosen by the program] memfd:passwd%7C1%0Aroot (deleted)|" +
                                     digestOf(listed) + "||0");
  EXPECT_EQ(threats::AlertRecord::parse(reports()[0].text()).name, reports()[0].name);
}

TEST_F(AutoProtectLinuxTest, ANameHoldingABarAndALineEndIsReportedEscaped) {
  std::string listed = testing::copyProgram("sleep", dir / "qv|evil\nname", "bar and line end");
  list({listed});
  StartedChild child({listed, "60"}, {dir.path()});
  ASSERT_TRUE(child.waitForMention("maps", "qv|evil"));
  EXPECT_TRUE(child.killedWhile(passes()));
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].text(),
            "qv%7Cevil%0Aname|" + digestOf(listed) + "|" + dir.path() + "/qv%7Cevil%0Aname|0");
  auto history = threats::ThreatLog(*p, dir / "home").showScanHistory();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].name, "qv|evil\nname");
  EXPECT_EQ(history[0].path, listed);
}

/// A chain of folders whose path is longer than PATH_MAX, made and removed a name at a time.
class DeepFolder {
public:
  explicit DeepFolder(const std::string& base) : base_(base) {
    int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; fd >= 0 && path().size() < PATH_MAX + 200; ++i) {
      std::string name = std::string(200, 'd') + std::to_string(i);
      mkdirat(fd, name.c_str(), 0700);
      int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = next;
      names_.push_back(name);
    }
    deepest_ = fd;
  }
  ~DeepFolder() {
    // Emptied from the bottom up.
    int fd = deepest_;
    for (std::size_t i = names_.size(); fd >= 0 && i > 0; --i) {
      if (DIR* listing = fdopendir(dup(fd))) {
        while (struct dirent* entry = readdir(listing))
          if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            unlinkat(fd, entry->d_name, 0);
        closedir(listing);
      }
      int up = openat(fd, "..", O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = up;
      unlinkat(fd, names_[i - 1].c_str(), AT_REMOVEDIR);
    }
    if (fd >= 0)
      close(fd);
  }
  int fd() const { return deepest_; }
  const std::vector<std::string>& names() const { return names_; }
  std::string path() const {
    std::string joined = base_;
    for (const std::string& name : names_)
      joined += "/" + name;
    return joined;
  }

private:
  std::string base_;
  std::vector<std::string> names_;
  int deepest_ = -1;
};

TEST_F(AutoProtectLinuxTest, AProgramPastPathMaxIsReportedByItsPathAndTheThreatActionIsCarriedOut) {
  std::string listed = testing::copyProgram("sleep", dir / "qv-deep", "deep below");
  list({listed});
  app::SettingsStore(*p).setSetting("threatfound", "1"); // delete the file found
  DeepFolder deep(dir.path());
  ASSERT_GT(deep.path().size(), static_cast<std::size_t>(PATH_MAX));
  {
    int in = open(listed.c_str(), O_RDONLY);
    int out = openat(deep.fd(), "qv-deep", O_WRONLY | O_CREAT | O_EXCL, 0700);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    std::string bytes = dir.read("qv-deep");
    ASSERT_EQ(write(out, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(in);
    close(out);
  }
  std::vector<std::string> folder = {dir.path()};
  folder.insert(folder.end(), deep.names().begin(), deep.names().end());
  StartedChild child({"./qv-deep", "60"}, folder);
  ASSERT_TRUE(child.waitForMention("cmdline", "qv-deep"));
  EXPECT_TRUE(child.killedWhile(passes()));
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].name, "qv-deep");
  EXPECT_EQ(reports()[0].path, deep.path() + "/qv-deep");
  EXPECT_THAT(threats::ThreatLog(*p, dir / "home").showScanHistory().at(0).path,
              HasSubstr("/qv-deep"));
  // "threatfound" deleted the very file at that path.
  struct stat st {};
  EXPECT_NE(fstatat(deep.fd(), "qv-deep", &st, AT_SYMLINK_NOFOLLOW), 0);
}

} // namespace
} // namespace quorvane::protect
