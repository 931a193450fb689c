// SPDX-License-Identifier: Apache-2.0
// `quorvane monitor` against real processes the test starts itself.
#include "support/child_process.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <linux/capability.h>
#include <spawn.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quorvane::testing {
namespace {

using ::testing::HasSubstr;

/// The monitor as a child process, its output in a file.
class MonitorProcess {
public:
  /// `extra` arguments follow `monitor --no-drives`; a `user` other than 0 runs it as that user;
  /// `launcher` words (a program and its arguments) start it in their place, and `beforeStart`
  /// runs in the child first.
  MonitorProcess(const std::string& home, const std::string& output,
                 std::vector<std::string> extra = {}, uid_t user = 0,
                 std::vector<std::string> launcher = {},
                 const std::function<void()>& beforeStart = {}) {
    std::vector<std::string> words = std::move(launcher);
    words.insert(words.end(), {QUORVANE_BIN, "--home", home, "monitor", "--no-drives"});
    words.insert(words.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      dup2(out, 1);
      dup2(out, 2);
      if (user != 0 && (setgid(user) != 0 || setuid(user) != 0))
        _exit(126);
      if (beforeStart)
        beforeStart();
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  pid_t pid() const { return pid_; }
  ~MonitorProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL); // our own child only
      waitpid(pid_, nullptr, 0);
    }
  }
  /// Asks it to stop and returns its exit status.
  int stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

private:
  pid_t pid_ = -1;
};

bool waitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(CliMonitorTest, EndsAPlantedThreatAndSparesItsNamesake) {
  TempDir dir;
  std::string threat = dir / "downloads/qv-guarded";
  std::string innocent = dir / "bin/qv-guarded";
  std::filesystem::create_directories(dir / "downloads");
  std::filesystem::create_directories(dir / "bin");
  copySleep(threat, "planted threat");
  copySleep(innocent, "an innocent program");
  std::filesystem::create_directories(dir / "home");
  ASSERT_EQ(runCli({"--home", dir / "home", "sig", "add", threat}).status, 0);

  MonitorProcess monitor(dir / "home", dir / "monitor.log");
  ASSERT_TRUE(waitFor([&] { return dir.read("monitor.log").find("Monitoring:") != std::string::npos; }))
      << dir.read("monitor.log");
  SleepingChild innocentChild(innocent);
  SleepingChild threatChild(threat);
  EXPECT_TRUE(threatChild.ended());
  ASSERT_TRUE(waitFor([&] { return dir.read("monitor.log").find("Threat Found:") != std::string::npos; }));
  EXPECT_TRUE(innocentChild.running());
  EXPECT_THAT(dir.read("monitor.log"), HasSubstr("Threat Found: qv-guarded|"));
  EXPECT_THAT(dir.read("monitor.log"), HasSubstr("|" + threat + "|"));
  // The line names what was found after the record: a key without a name of its own here.
  EXPECT_THAT(dir.read("monitor.log"),
              ::testing::ContainsRegex("\\|[0-9]+ \\(Quorvane\\.Threat\\)\n"));
  EXPECT_EQ(monitor.stop(), 0);
  EXPECT_THAT(dir.read("monitor.log"), HasSubstr("Monitoring stopped"));
  CliResult history = runCli({"--home", dir / "home", "history"});
  EXPECT_THAT(history.out, HasSubstr(threat));
}

TEST(CliMonitorTest, EndsAThreatWhoseProgramWasDeletedAfterItStarted) {
  TempDir dir;
  std::string threat = dir / "tmp/qv-unlinked";
  std::filesystem::create_directories(dir / "tmp");
  copySleep(threat, "run and unlinked");
  std::filesystem::create_directories(dir / "home");
  ASSERT_EQ(runCli({"--home", dir / "home", "sig", "add", threat}).status, 0);
  SleepingChild threatChild(threat);
  threatChild.waitForExec(threat);
  std::filesystem::remove(threat);

  MonitorProcess monitor(dir / "home", dir / "monitor.log");
  EXPECT_TRUE(threatChild.ended());
  ASSERT_TRUE(waitFor([&] {
    return dir.read("monitor.log").find("Threat Found:") != std::string::npos;
  })) << dir.read("monitor.log");
  EXPECT_THAT(dir.read("monitor.log"), HasSubstr("|" + threat + " (deleted)|"));
  EXPECT_EQ(monitor.stop(), 0);
}

// The whole machine guarded for a moment: every mounted file system asks the monitor before a
// program starts.
TEST(CliMonitorTest, BlockRefusesAListedProgramOnEveryFileSystemUntilStopped) {
  if (geteuid() != 0)
    GTEST_SKIP() << "blocking needs root";
  TempDir dir;
  std::filesystem::create_directories(dir / "home");
  std::string listed = copyProgram("touch", dir / "qv-listed", "listed");
  std::string other = copyProgram("touch", dir / "qv-other", "other");
  ASSERT_EQ(runCli({"--home", dir / "home", "sig", "add", listed}).status, 0);

  MonitorProcess monitor(dir / "home", dir / "monitor.log",
                         {"--block", "--state-file", dir / "guard.state"});
  ASSERT_TRUE(waitFor([&] { return dir.read("monitor.log").find("Guard mode:") != std::string::npos; }))
      << dir.read("monitor.log");
  if (dir.read("monitor.log").find("blocking is off") != std::string::npos)
    GTEST_SKIP() << dir.read("monitor.log");
  EXPECT_THAT(dir.read("monitor.log"), HasSubstr("Guard mode: blocking: listed programs are refused"));
  EXPECT_THAT(dir.read("guard.state"), HasSubstr("mode=blocking\n"));

  EXPECT_EQ(runToEnd(listed, dir / "marker-listed"), EPERM);
  EXPECT_FALSE(std::filesystem::exists(dir / "marker-listed"));
  EXPECT_EQ(runToEnd(other, dir / "marker-other"), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "marker-other"));
  ASSERT_TRUE(waitFor([&] { return dir.read("monitor.log").find("Threat Found:") != std::string::npos; }));
  EXPECT_THAT(dir.read("monitor.log"), HasSubstr("Threat Found: qv-listed|"));
  EXPECT_THAT(dir.read("monitor.log"), HasSubstr("|" + listed + "|0 (Quorvane.Threat)\n"));
  EXPECT_THAT(runCli({"--home", dir / "home", "history"}).out, HasSubstr(listed));

  EXPECT_EQ(monitor.stop(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "guard.state"));
  EXPECT_EQ(runToEnd(listed, dir / "marker-listed"), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "marker-listed"));
}

/// A tmpfs mounted on a folder of the test's, unmounted when this goes.
class TemporaryMount {
public:
  explicit TemporaryMount(std::string point) : point_(std::move(point)) {
    std::filesystem::create_directories(point_);
    mounted_ = mount("qv-test", point_.c_str(), "tmpfs", 0, "size=8m") == 0;
  }
  ~TemporaryMount() {
    if (mounted_)
      umount2(point_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

private:
  std::string point_;
  bool mounted_ = false;
};

TEST(CliMonitorTest, BlockCoversAFileSystemMountedWhileItRuns) {
  if (geteuid() != 0)
    GTEST_SKIP() << "blocking needs root";
  TempDir dir;
  std::filesystem::create_directories(dir / "home");
  std::string listed = copyProgram("touch", dir / "qv-listed", "listed on a new mount");
  ASSERT_EQ(runCli({"--home", dir / "home", "sig", "add", listed}).status, 0);
  MonitorProcess monitor(dir / "home", dir / "monitor.log", {"--block"});
  ASSERT_TRUE(waitFor([&] { return dir.read("monitor.log").find("Guard mode:") != std::string::npos; }))
      << dir.read("monitor.log");
  if (dir.read("monitor.log").find("blocking is off") != std::string::npos)
    GTEST_SKIP() << dir.read("monitor.log");

  TemporaryMount mounted(dir / "stick");
  if (!mounted.mounted())
    GTEST_SKIP() << "cannot mount a tmpfs here";
  std::filesystem::copy_file(listed, dir / "stick/qv-listed");
  std::filesystem::permissions(dir / "stick/qv-listed", std::filesystem::perms::owner_all);
  // The guard looks for new mounts every second; until then the program may still start.
  bool refused = waitFor([&] { return runToEnd(dir / "stick/qv-listed", dir / "marker") == EPERM; });
  EXPECT_TRUE(refused) << dir.read("monitor.log");
  EXPECT_EQ(monitor.stop(), 0);
}

TEST(CliMonitorTest, BlockWithoutThePrivilegeFallsBackToCheckingAfterTheStart) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the test drops root to show the fallback";
  TempDir dir;
  std::filesystem::create_directories(dir / "home");
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  constexpr uid_t kNobody = 65534;
  // The application folder is the unprivileged user's own, closed to others.
  ASSERT_EQ(::chown((dir / "home").c_str(), kNobody, kNobody), 0);
  std::filesystem::permissions(dir / "home", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  MonitorProcess monitor(dir / "home", dir / "monitor.log", {"--block"}, kNobody);
  if (!waitFor([&] { return dir.read("monitor.log").find("Guard mode:") != std::string::npos; })) {
    if (int code = monitor.stop(); code == 126 || code == 127)
      GTEST_SKIP() << "the unprivileged user cannot run " << QUORVANE_BIN << " from here";
    FAIL() << dir.read("monitor.log");
  }
  EXPECT_THAT(dir.read("monitor.log"),
              HasSubstr("Guard mode: polling: programs are checked after they start (blocking is "
                        "off: it needs root (CAP_SYS_ADMIN))"));
  EXPECT_EQ(monitor.stop(), 0);
}

/// A child of the test running `words` (a program and its arguments) as the unprivileged user.
class UnprivilegedChild {
public:
  explicit UnprivilegedChild(std::vector<std::string> words) {
    words.insert(words.begin(),
                 {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    pid_ = fork();
    if (pid_ == 0)
      runInstead(words);
  }
  ~UnprivilegedChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL); // our own child only
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  /// Its wait status once it ended (within ten seconds); -1 when it still runs.
  int waitForEnd() {
    for (int i = 0; i < 1000 && pid_ > 0; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

private:
  pid_t pid_ = -1;
};

/// A child of the test running `sh -c script` as the unprivileged user in a user and mount
/// namespace of its own (`unshare -Urm`), as any user may make one.
class NamespacedChild : public UnprivilegedChild {
public:
  explicit NamespacedChild(const std::string& script)
      : UnprivilegedChild({"unshare", "-Urm", "sh", "-c", script}) {}
};

/// A folder of the test's that the unprivileged user can use, with a listed copy of `sleep` and
/// an empty folder to mount on; skips where user namespaces are off or setpriv is missing.
class NamespaceCase {
public:
  NamespaceCase() {
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    std::filesystem::create_directories(dir / "home");
    std::filesystem::create_directories(dir / "mnt");
    std::filesystem::permissions(dir / "mnt", std::filesystem::perms::all);
    listed = copyProgram("sleep", dir / "qv-ns-listed", "listed, run in a namespace");
    std::filesystem::permissions(listed, std::filesystem::perms::all);
  }
  /// Why the case cannot be tried here; "" when it can.
  std::string unavailable() {
    if (geteuid() != 0)
      return "the test drops root to the unprivileged user";
    if (!std::filesystem::exists("/usr/bin/setpriv"))
      return "no setpriv here";
    NamespacedChild probe("mount -t tmpfs none " + dir / "mnt");
    int status = probe.waitForEnd();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return "user namespaces are off here (or the unprivileged user cannot reach the folder)";
    return {};
  }
  /// The script that mounts a file system of the namespace's own and copies the listed program
  /// there, then `then`.
  std::string script(const std::string& then) {
    return "mount -t tmpfs none " + dir / "mnt" + " && cp " + listed + " " + dir / "mnt/m" +
           " && " + then;
  }

  TempDir dir;
  std::string listed;
};

TEST(CliMonitorTest, AListedProgramStartedInAPrivateMountNamespaceIsEndedAndReported) {
  NamespaceCase ns;
  if (std::string why = ns.unavailable(); !why.empty())
    GTEST_SKIP() << why;
  TempDir& dir = ns.dir;
  ASSERT_EQ(runCli({"--home", dir / "home", "sig", "add", ns.listed}).status, 0);
  MonitorProcess monitor(dir / "home", dir / "monitor.log");
  ASSERT_TRUE(waitFor([&] { return dir.read("monitor.log").find("Program starts:") != std::string::npos; }))
      << dir.read("monitor.log");

  // In our own namespace the folder stays empty: only the kernel's link reaches the program.
  NamespacedChild child(ns.script("exec " + dir / "mnt/m" + " 60"));
  int status = child.waitForEnd();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  ASSERT_TRUE(waitFor([&] { return dir.read("monitor.log").find("Threat Found:") != std::string::npos; }))
      << dir.read("monitor.log");
  EXPECT_THAT(dir.read("monitor.log"), HasSubstr("Threat Found: m|"));
  EXPECT_EQ(monitor.stop(), 0);
}

// The whole machine guarded for a moment, as in the test above that mounts a file system.
TEST(CliMonitorTest, BlockCoversTheFileSystemsOfAPrivateMountNamespace) {
  NamespaceCase ns;
  if (std::string why = ns.unavailable(); !why.empty())
    GTEST_SKIP() << why;
  TempDir& dir = ns.dir;
  ASSERT_EQ(runCli({"--home", dir / "home", "sig", "add", ns.listed}).status, 0);
  MonitorProcess monitor(dir / "home", dir / "monitor.log", {"--block"});
  ASSERT_TRUE(waitFor([&] { return dir.read("monitor.log").find("Guard mode:") != std::string::npos; }))
      << dir.read("monitor.log");
  if (dir.read("monitor.log").find("blocking is off") != std::string::npos)
    GTEST_SKIP() << dir.read("monitor.log");

  // The guard looks for new namespaces every second: the copy is started until it is refused
  // (the shell says 126) or ten seconds passed.
  NamespacedChild child(ns.script("i=0; while [ $i -lt 100 ]; do " + dir / "mnt/m" +
                                  " 0 2>/dev/null; [ $? = 126 ] && exit 7; sleep 0.1; "
                                  "i=$((i+1)); done; exit 1"));
  int status = child.waitForEnd();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "status " << status;
  EXPECT_EQ(monitor.stop(), 0);
}

// The whole machine guarded for a moment, as above. An excluded folder's program runs; its twin
// elsewhere is refused; and a copy that only a private mount namespace shows in the excluded folder
// (the kernel names it by that folder's path) is refused too.
TEST(CliMonitorTest, BlockLeavesAnExcludedFolderAloneButNotWhatANamespaceShowsThere) {
  NamespaceCase ns;
  if (std::string why = ns.unavailable(); !why.empty())
    GTEST_SKIP() << why;
  TempDir& dir = ns.dir;
  std::filesystem::create_directories(dir / "trusted");
  std::string trusted = copyProgram("touch", dir / "trusted/qv-twin", "twins");
  std::string twin = copyProgram("touch", dir / "qv-twin", "twins");
  ASSERT_EQ(runCli({"--home", dir / "home", "sig", "add", twin, ns.listed}).status, 0);
  for (const std::string& folder : {dir / "trusted", dir / "mnt"})
    ASSERT_EQ(runCli({"--home", dir / "home", "exclude", "add", "^" + folder + "$"}).status, 0);
  MonitorProcess monitor(dir / "home", dir / "monitor.log", {"--block"});
  ASSERT_TRUE(waitFor([&] {
    return dir.read("monitor.log").find("Guard mode:") != std::string::npos;
  })) << dir.read("monitor.log");
  if (dir.read("monitor.log").find("blocking is off") != std::string::npos)
    GTEST_SKIP() << dir.read("monitor.log");
  EXPECT_THAT(dir.read("monitor.log"), HasSubstr("Exclusions: 2 left alone by the guard"));

  EXPECT_EQ(runToEnd(trusted, dir / "marker-trusted"), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "marker-trusted"));
  EXPECT_EQ(runToEnd(twin, dir / "marker-twin"), EPERM);
  EXPECT_FALSE(std::filesystem::exists(dir / "marker-twin"));

  // The guard looks for new namespaces every second: the copy is started until it is refused
  // (the shell says 126) or ten seconds passed; one that ran is told by 9.
  NamespacedChild child(ns.script("i=0; while [ $i -lt 100 ]; do " + dir / "mnt/m" +
                                  " 0 2>/dev/null; r=$?; [ $r = 126 ] && exit 7; "
                                  "[ $r = 0 ] && [ $i -gt 20 ] && exit 9; sleep 0.1; "
                                  "i=$((i+1)); done; exit 1"));
  int status = child.waitForEnd();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "status " << status;
  EXPECT_EQ(monitor.stop(), 0);
}

/// The capabilities the system unit leaves the guard (its CapabilityBoundingSet= line), named as
/// setpriv names them ("sys_admin"): the unit is the one place that says which they are.
std::vector<std::string> systemUnitCapabilities() {
  std::ifstream unit(QUORVANE_DIST_DIR "/quorvane-monitor-system.service.in");
  const std::string key = "CapabilityBoundingSet=";
  std::vector<std::string> names;
  for (std::string line; std::getline(unit, line);) {
    if (line.rfind(key, 0) != 0)
      continue;
    std::istringstream words(line.substr(key.size()));
    for (std::string word; words >> word;) {
      std::string name = word.rfind("CAP_", 0) == 0 ? word.substr(4) : word;
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      names.push_back(name);
    }
  }
  return names;
}

/// The capability masks a process holds ("CapEff", "CapBnd", ...), from /proc/PID/status.
std::uint64_t capabilityMask(pid_t pid, const std::string& set) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(set + ":", 0) == 0)
      return std::stoull(line.substr(set.size() + 1), nullptr, 16);
  return 0;
}

/// The guard as the system unit runs it: root bounded to the unit's capabilities, no new
/// privileges, no memory both writable and executable (MemoryDenyWriteExecute=), a /proc of
/// processes alone, whole-machine blocking. Its victims are the unprivileged user's, programs
/// only that user may read: one running as that user before the guard starts, in a folder that
/// user owns, sticky and open to all as /tmp is; one started while the guard runs, in a folder
/// closed to all but that user.
class BoundedGuardCase {
public:
  BoundedGuardCase() {
    namespace fs = std::filesystem;
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "sticky/closed");
    // Listed by digests of their own: a guard of another test running at the same time (these
    // guard the whole machine) never takes these programs for its own, nor its for these.
    running = copyProgram("sleep", dir / "sticky/qv-running", "listed, run by " + dir.path());
    refused = copyProgram("touch", dir / "sticky/closed/qv-refused", "listed, refused in " + dir.path());
    for (const std::string& path : {running, refused, dir / "sticky/closed", dir / "sticky"})
      if (::chown(path.c_str(), kNobody, kNobody) != 0)
        throw std::runtime_error("chown failed");
    for (const std::string& path : {running, refused, dir / "sticky/closed"})
      fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(dir / "sticky", fs::perms::all | fs::perms::sticky_bit,
                    fs::perm_options::replace);
  }

  /// Why the case cannot be tried here; "" when it can.
  static std::string unavailable() {
    if (geteuid() != 0)
      return "the guard is bounded from root's capabilities";
    if (!std::filesystem::exists("/usr/bin/setpriv") ||
        !std::filesystem::exists("/usr/bin/unshare"))
      return "no setpriv or unshare here";
    return {};
  }

  /// Lists both programs, stores `threatfound` (1 delete, 2 quarantine) and starts the running
  /// one and then the guard; false (with the reason in `skipped`) when blocking is off here, or
  /// (failing the test) when the guard did not start.
  bool start(const std::string& threatFound) {
    for (const std::string& program : {running, refused})
      if (CliResult added = runCli({"--home", dir / "home", "sig", "add", program});
          added.status != 0) {
        ADD_FAILURE() << added.err;
        return false;
      }
    if (runCli({"--home", dir / "home", "settings", "threatfound", threatFound}).status != 0) {
      ADD_FAILURE() << "threatfound not stored";
      return false;
    }
    runningChild = std::make_unique<UnprivilegedChild>(std::vector<std::string>{running, "60"});
    SleepingChild::waitForExecOf(runningChild->pid(), running);

    std::string bounds = "-all";
    for (const std::string& name : systemUnitCapabilities())
      bounds += ",+" + name;
    // A mount namespace of its own whose /proc shows only processes and only those it may trace
    // (PrivateMounts=, ProtectProc=invisible, ProcSubset=pid), where this system can mount one.
    std::string ownProc = "mount -t proc -o hidepid=invisible,subset=pid proc /proc || "
                          "echo 'test: the guard sees the whole /proc'; exec \"$@\"";
    monitor = std::make_unique<MonitorProcess>(
        dir / "home", dir / "monitor.log", std::vector<std::string>{"--block"}, 0,
        std::vector<std::string>{"/usr/bin/unshare", "--mount", "--propagation", "slave", "/bin/sh",
                                 "-c", ownProc, "sh", "/usr/bin/setpriv",
                                 "--bounding-set=" + bounds, "--inh-caps=-all", "--no-new-privs"},
        // Kept through setpriv's exec and the guard's (a kernel before 6.3 has no such switch).
        [] { prctl(kSetMemoryDenyWriteExecute, kRefuseExecGain, 0L, 0L, 0L); });
    if (!waitFor(
            [&] { return dir.read("monitor.log").find("Guard mode:") != std::string::npos; })) {
      ADD_FAILURE() << "the guard did not start: " << dir.read("monitor.log");
      return false;
    }
    // Blocking off because the guard lacks CAP_SYS_ADMIN, which this test holds, is the unit's
    // fault: the checks fail on it. Any other reason (an old kernel, a container) skips.
    std::string log = dir.read("monitor.log");
    bool heldHere = (capabilityMask(getpid(), "CapEff") >> CAP_SYS_ADMIN) & 1;
    if (log.find("blocking is off") != std::string::npos &&
        !(heldHere && log.find("(CAP_SYS_ADMIN)") != std::string::npos)) {
      skipped = log;
      return false;
    }
    return true;
  }

  /// What the guard bounded as the unit bounds it does, whatever happens to the files after.
  void checkRefusesAndEnds() {
    std::vector<std::string> names = systemUnitCapabilities();
    ASSERT_FALSE(names.empty()) << "the system unit names no capability";
    std::uint64_t held = capabilityMask(monitor->pid(), "CapEff");
    EXPECT_EQ(std::popcount(held), static_cast<int>(names.size()));
    EXPECT_EQ(capabilityMask(monitor->pid(), "CapBnd"), held);
    EXPECT_THAT(dir.read("monitor.log"), HasSubstr("Guard mode: blocking: listed programs"));
    EXPECT_THAT(dir.read("monitor.log"), HasSubstr("Program starts: checked as the kernel tells"));

    int status = runningChild->waitForEnd();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    EXPECT_EQ(runToEnd(refused, dir / "marker"), EPERM);
    EXPECT_FALSE(std::filesystem::exists(dir / "marker"));
    ASSERT_TRUE(waitFor([&] {
      std::string log = dir.read("monitor.log");
      return log.find("Threat Found: qv-running|") != std::string::npos &&
             log.find("Threat Found: qv-refused|") != std::string::npos;
    })) << dir.read("monitor.log");
    // Both files leave folders that neither root nor the guard owns.
    EXPECT_TRUE(waitFor([&] {
      return !std::filesystem::exists(running) && !std::filesystem::exists(refused);
    })) << dir.read("monitor.log");
  }

  static constexpr uid_t kNobody = 65534;
  static constexpr int kSetMemoryDenyWriteExecute = 65; // PR_SET_MDWE, Linux 6.3
  static constexpr unsigned long kRefuseExecGain = 1;   // PR_MDWE_REFUSE_EXEC_GAIN
  TempDir dir;
  std::string running, refused, skipped;
  std::unique_ptr<UnprivilegedChild> runningChild;
  std::unique_ptr<MonitorProcess> monitor;
};

TEST(CliMonitorTest, UnderTheSystemUnitsCapabilitiesTheGuardRefusesEndsAndDeletes) {
  if (std::string why = BoundedGuardCase::unavailable(); !why.empty())
    GTEST_SKIP() << why;
  BoundedGuardCase guarded;
  if (!guarded.start("1"))
    GTEST_SKIP() << guarded.skipped;
  guarded.checkRefusesAndEnds();
  EXPECT_EQ(guarded.monitor->stop(), 0);
  EXPECT_THAT(runCli({"--home", guarded.dir / "home", "quarantine", "list"}).out,
              ::testing::Not(HasSubstr("qv-")));
}

TEST(CliMonitorTest, UnderTheSystemUnitsCapabilitiesTheGuardRefusesEndsAndQuarantines) {
  if (std::string why = BoundedGuardCase::unavailable(); !why.empty())
    GTEST_SKIP() << why;
  BoundedGuardCase guarded;
  if (!guarded.start("2"))
    GTEST_SKIP() << guarded.skipped;
  guarded.checkRefusesAndEnds();
  EXPECT_EQ(guarded.monitor->stop(), 0);
  std::string listed = runCli({"--home", guarded.dir / "home", "quarantine", "list"}).out;
  EXPECT_THAT(listed, HasSubstr(guarded.running));
  EXPECT_THAT(listed, HasSubstr(guarded.refused));
}

} // namespace
} // namespace quorvane::testing
