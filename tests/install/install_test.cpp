// SPDX-License-Identifier: Apache-2.0
// What a user installs, tried as a new, unprivileged user would: an install into a temporary
// prefix (cmake --install) and the Debian package unpacked into a temporary root (cpack, then
// dpkg-deb -x). Run as root, the programs run as the user "nobody" (65534) with a home of the
// test's own; run as anyone else, as that user.
#include "support/run_cli.h"
#include "support/virtual_display.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace quorvane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr uid_t kNobody = 65534;

bool asRoot() { return ::geteuid() == 0; }

/// A home folder for the user the programs run as.
class UserHome {
public:
  UserHome() {
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    if (asRoot())
      if (::chown(dir_.path().c_str(), kNobody, kNobody) != 0)
        throw std::runtime_error("chown failed");
  }
  const TempDir& dir() const { return dir_; }
  std::string path() const { return dir_.path(); }
  /// A file the user owns.
  std::string write(const std::string& name, const std::string& content) const {
    std::string full = dir_.write(name, content);
    if (asRoot())
      for (fs::path p = full; p != fs::path(dir_.path()); p = p.parent_path())
        if (::chown(p.c_str(), kNobody, kNobody) != 0)
          throw std::runtime_error("chown failed");
    return full;
  }

private:
  TempDir dir_;
};

/// The words that start a program as the test's user, with a clean environment.
std::vector<std::string> asUser(const UserHome& home, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> words;
  if (asRoot())
    words = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  words.insert(words.end(), {"/usr/bin/env", "-i", "HOME=" + home.path(), "PATH=/usr/bin:/bin",
                             "LANG=C.UTF-8",
                             // Sanitizer builds: leaks of system libraries are not ours.
                             "LSAN_OPTIONS=suppressions=" QUORVANE_TESTS_DIR "/support/lsan.supp"});
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

std::string commandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words)
    line += (line.empty() ? "" : " ") + shellQuote(word);
  return line;
}

/// The most exposure `systemd-analyze security` may find in any service unit we ship (its
/// scale: 0 for a fully sandboxed service to 10 for none at all).
constexpr double kMostExposure = 4.5;

/// The units installed in each of lib/systemd/system and lib/systemd/user.
const std::vector<std::string> kUnits = {"quorvane-monitor.service", "quorvane-update.service",
                                         "quorvane-update.timer"};

/// The overall exposure a `systemd-analyze security` report gives; -1 when it gives none.
double overallExposure(const std::string& report) {
  std::smatch found;
  if (!std::regex_search(report, found,
                         std::regex("Overall exposure level for [^:\n]+: ([0-9]+\\.[0-9]+)")))
    return -1;
  return std::stod(found[1]);
}

/// Checks the units an installed tree under `root` holds in lib/systemd/`kind` ("system" or
/// "user"), whose programs live in `bin` (the units of the package name /usr/bin): systemd
/// accepts each of them as it is, and each service is sandboxed at least as far as
/// kMostExposure. systemd need not run: the checks read the files.
void checkUnits(const std::string& root, const std::string& kind, const std::string& bin) {
  SCOPED_TRACE(kind + " units");
  // Copies naming the unpacked program, so that systemd finds the program each unit starts.
  TempDir copies, runtime;
  std::string files;
  for (const std::string& unit : kUnits) {
    std::string installed = root + "/lib/systemd/" + kind + "/" + unit;
    ASSERT_TRUE(fs::exists(installed)) << installed;
    std::ostringstream text;
    text << std::ifstream(installed).rdbuf();
    std::string content = text.str();
    const std::string installedProgram = "=/usr/bin/quorvane ";
    for (std::size_t at = 0; (at = content.find(installedProgram, at)) != std::string::npos;
         at += bin.size())
      content.replace(at + 1, installedProgram.size() - 2, bin + "/quorvane");
    files += " " + shellQuote(copies.write(unit, content));
  }
  // A user manager's units are read as one would: with a runtime folder of the test's own.
  std::string tool = "XDG_RUNTIME_DIR=" + shellQuote(runtime.path()) + " systemd-analyze" +
                     (kind == "user" ? " --user" : "");
  CliResult verified = runCommandLine(tool + " verify --man=no" + files);
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  EXPECT_EQ(verified.out + verified.err, "") << "every line of every unit is understood";
  for (const std::string& unit : kUnits) {
    if (fs::path(unit).extension() != ".service")
      continue;
    CliResult rated =
        runCommandLine(tool + " security --offline=true " + shellQuote(copies / unit));
    double exposure = overallExposure(rated.out);
    EXPECT_GE(exposure, 0) << unit << ": " << rated.out << rated.err;
    EXPECT_LE(exposure, kMostExposure) << unit << ":\n" << rated.out;
  }
}

/// An install tree the test's user may read and run: `root` + `prefix`.
class InstallTest : public ::testing::Test {
protected:
  TempDir root;
  UserHome home;
  void SetUp() override {
    fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
  }

  /// The checks every way of installing must pass; `bin` holds the installed programs.
  void triedAsANewUser(const std::string& bin) {
    SCOPED_TRACE(bin);
    std::string threat = home.write("downloads/eicar.com", eicarText());
    CliResult scanned = runCommandLine(
        commandLine(asUser(home, {bin + "/quorvane", "scan", home.path() + "/downloads"})));
    EXPECT_EQ(scanned.status, 1) << scanned.out << scanned.err;
    EXPECT_THAT(scanned.out, HasSubstr(threat + ": Quorvane.Threat FOUND"));
    // The record lands in the user's own folder, made private and seeded from the install.
    std::string folder = home.path() + "/.local/share/quorvane";
    EXPECT_THAT(home.dir().read(".local/share/quorvane/threatlog.sig"), HasSubstr(threat));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(folder + "/lang/english.ini"));
    CliResult paths = runCommandLine(commandLine(asUser(home, {bin + "/quorvane", "paths"})));
    EXPECT_THAT(paths.out, HasSubstr("application folder: " + folder + " (this user's data folder)"));

    // The desktop program, silent start: it comes up, stays up and ends cleanly when asked.
    VirtualDisplay display(/*anyLocalUser=*/true);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    OwnChild window(asUser(home, {"DISPLAY=" + display.name(), bin + "/quorvaneam", "s"}), {},
                    home.path() + "/quorvaneam.err");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_TRUE(window.running()) << home.dir().read("quorvaneam.err");
    int status = window.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "wait status " << status << ": " << home.dir().read("quorvaneam.err");
  }
};

/// The manual pages of every program, the bash completion, the AppStream metainfo and the
/// third-party notices, installed under `prefix`.
void expectTheDocumentation(const std::string& prefix) {
  SCOPED_TRACE(prefix);
  for (const char* page : {"quorvane", "quorvaneam", "exeupdt"}) {
    std::string file = prefix + "/share/man/man1/" + page + ".1.gz";
    ASSERT_TRUE(fs::exists(file)) << file;
    // Each page is a manual page of its own program, which man reads without a warning.
    CliResult shown =
        runCommandLine("(MANWIDTH=80 man --warnings -l " + shellQuote(file) + " | col -b)");
    EXPECT_EQ(shown.err, "");
    EXPECT_THAT(shown.out, HasSubstr(std::string(page) + " - ")) << shown.out;
  }
  EXPECT_TRUE(fs::exists(prefix + "/share/bash-completion/completions/quorvane"));
  EXPECT_TRUE(fs::exists(prefix + "/share/metainfo/com.quorvane.antimalware.metainfo.xml"));
  EXPECT_TRUE(fs::exists(prefix + "/share/applications/quorvaneam.desktop"));
  EXPECT_TRUE(fs::exists(prefix + "/share/doc/quorvane/THIRD-PARTY-NOTICES"));
}

/// What the installed bash completion offers for `words` (the last one being completed).
std::vector<std::string> completionsOf(const std::string& script,
                                       const std::vector<std::string>& words) {
  std::string array;
  for (const std::string& word : words)
    array += " " + shellQuote(word);
  std::string program = "source " + shellQuote(script) + "; COMP_WORDS=(" + array +
                        "); COMP_CWORD=" + std::to_string(words.size() - 1) +
                        "; _quorvane; printf '%s\\n' \"${COMPREPLY[@]}\"";
  CliResult result = runCommandLine("cd / && bash -c " + shellQuote(program));
  std::vector<std::string> offered;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty())
      offered.push_back(line);
  return offered;
}

/// The subcommands `quorvane --help` lists.
std::vector<std::string> subcommandsInHelp(const std::string& program) {
  std::istringstream lines(runCommandLine(shellQuote(program) + " --help").out);
  std::vector<std::string> names;
  bool inList = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Subcommands:", 0) == 0) {
      inList = true;
    } else if (inList && line.rfind("  ", 0) == 0) {
      std::istringstream words(line);
      std::string name;
      words >> name;
      names.push_back(name);
    } else if (inList) {
      break;
    }
  }
  return names;
}

TEST_F(InstallTest, TheInstallCarriesManualPagesCompletionMetainfoAndNotices) {
  std::string prefix = root / "prefix";
  CliResult installed = runCommandLine("cmake --install " + shellQuote(QUORVANE_BUILD_DIR) +
                                       " --prefix " + shellQuote(prefix));
  ASSERT_EQ(installed.status, 0) << installed.err;
  expectTheDocumentation(prefix);

  // What software centres and menus read passes their own checks without a remark.
  CliResult metainfo =
      runCommandLine("appstreamcli validate --no-net " +
                     shellQuote(prefix + "/share/metainfo/com.quorvane.antimalware.metainfo.xml"));
  EXPECT_EQ(metainfo.status, 0) << metainfo.out << metainfo.err;
  for (const char* remark : {"E: ", "W: ", "I: "})
    EXPECT_THAT(metainfo.out + metainfo.err, ::testing::Not(HasSubstr(remark))) << metainfo.out;
  CliResult desktop = runCommandLine("desktop-file-validate " +
                                     shellQuote(prefix + "/share/applications/quorvaneam.desktop"));
  EXPECT_EQ(desktop.status, 0) << desktop.out << desktop.err;
  EXPECT_EQ(desktop.out + desktop.err, "");
  // The notices name what the programs are built with.
  std::string notices = root.read("prefix/share/doc/quorvane/THIRD-PARTY-NOTICES");
  for (const char* part : {"CLI11", "nlohmann-json", "libgcrypt", "libgpg-error", "LGPL-2.1"})
    EXPECT_THAT(notices, HasSubstr(part));
}

TEST_F(InstallTest, TheBashCompletionOffersEverySubcommandAndItsOptions) {
  std::string prefix = root / "prefix";
  ASSERT_EQ(runCommandLine("cmake --install " + shellQuote(QUORVANE_BUILD_DIR) + " --prefix " +
                           shellQuote(prefix))
                .status,
            0);
  std::string script = prefix + "/share/bash-completion/completions/quorvane";
  using ::testing::Contains;
  using ::testing::Not;
  std::vector<std::string> all = completionsOf(script, {"quorvane", ""});
  std::vector<std::string> listed = subcommandsInHelp(QUORVANE_BIN);
  ASSERT_THAT(listed, Contains("scan"));
  for (const std::string& name : listed)
    EXPECT_THAT(all, Contains(name)) << "quorvane --help lists " << name;
  EXPECT_THAT(all, Not(Contains("bash-completion"))) << "hidden subcommands stay hidden";

  std::vector<std::string> sc = completionsOf(script, {"quorvane", "sc"});
  EXPECT_THAT(sc, Contains("scan"));
  EXPECT_THAT(sc, Contains("schedule"));
  EXPECT_THAT(sc, Not(Contains("update")));
  EXPECT_THAT(completionsOf(script, {"quorvane", "--h"}), Contains("--home"));
  // A subcommand's own options, also after a global option and its value.
  std::vector<std::string> scanOptions =
      completionsOf(script, {"quorvane", "--home", "/tmp/x", "scan", "--"});
  EXPECT_THAT(scanOptions, Contains("--no-archives"));
  EXPECT_THAT(scanOptions, Contains("--all-files"));
  EXPECT_THAT(scanOptions, Not(Contains("--live")));
  EXPECT_THAT(completionsOf(script, {"quorvane", "update", "--"}), Contains("--yes"));
  // Subcommands of subcommands.
  EXPECT_THAT(completionsOf(script, {"quorvane", "cache", ""}), Contains("stats"));
  EXPECT_THAT(completionsOf(script, {"quorvane", "cache", ""}), Contains("clear"));
}

TEST_F(InstallTest, AnInstallIntoAPrefixWorksForAnUnprivilegedUser) {
  std::string prefix = root / "prefix";
  CliResult installed = runCommandLine("cmake --install " + shellQuote(QUORVANE_BUILD_DIR) +
                                       " --prefix " + shellQuote(prefix));
  ASSERT_EQ(installed.status, 0) << installed.err;
  EXPECT_TRUE(fs::exists(prefix + "/share/quorvane/vir.sig"));
  EXPECT_FALSE(fs::exists(prefix + "/bin/vir.sig")) << "data files go to share/";
  EXPECT_TRUE(fs::exists(prefix + "/share/man/man1/quorvane.1.gz"));
  for (const std::string kind : {"system", "user"})
    checkUnits(prefix, kind, prefix + "/bin");
  // Moved elsewhere, it still finds its data: the install is relocatable.
  fs::rename(prefix, root / "moved");
  triedAsANewUser(root / "moved/bin");
}

TEST_F(InstallTest, TheDebianPackageInstallsWhatAUserNeedsAndLintianFindsNoError) {
  TempDir out;
  CliResult packed =
      runCommandLine("cpack -G DEB --config " +
                     shellQuote(std::string(QUORVANE_BUILD_DIR) + "/CPackConfig.cmake") + " -B " +
                     shellQuote(out.path()));
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
  std::string deb;
  for (const auto& entry : fs::directory_iterator(out.path()))
    if (entry.path().extension() == ".deb")
      deb = entry.path();
  ASSERT_THAT(deb, HasSubstr("quorvane_")) << packed.out;
  EXPECT_THAT(runCommandLine("dpkg-deb -f " + shellQuote(deb) + " Depends").out,
              HasSubstr("libqt6widgets6"));
  CliResult lint = runCommandLine("lintian --no-tag-display-limit " + shellQuote(deb));
  EXPECT_THAT(lint.out + lint.err, ::testing::Not(HasSubstr("E: "))) << lint.out << lint.err;
  EXPECT_THAT(lint.out + lint.err, ::testing::Not(HasSubstr("W: "))) << lint.out << lint.err;

  ASSERT_EQ(
      runCommandLine("dpkg-deb -x " + shellQuote(deb) + " " + shellQuote(root / "sysroot")).status,
      0);
  EXPECT_TRUE(fs::exists(root / "sysroot/usr/lib/systemd/system/quorvane-monitor.service"));
  EXPECT_THAT(root.read("sysroot/usr/lib/systemd/system/quorvane-monitor.service"),
              HasSubstr("ExecStart=/usr/bin/quorvane --home /var/lib/quorvane monitor --block "
                        "--state-file /run/quorvane/guard.state"));
  EXPECT_THAT(root.read("sysroot/usr/lib/systemd/system/quorvane-update.service"),
              HasSubstr("ExecStart=/usr/bin/quorvane --home /var/lib/quorvane update --yes\n"));
  EXPECT_THAT(root.read("sysroot/usr/lib/systemd/user/quorvane-update.service"),
              HasSubstr("ExecStart=/usr/bin/quorvane update --yes\n"));
  for (const std::string kind : {"system", "user"})
    checkUnits(root / "sysroot/usr", kind, root / "sysroot/usr/bin");
  // Free to carry and change: the licence is named in the form Debian reads.
  EXPECT_THAT(root.read("sysroot/usr/share/doc/quorvane/copyright"),
              HasSubstr("\nLicense: Apache-2.0\n"));
  expectTheDocumentation(root / "sysroot/usr");
  triedAsANewUser(root / "sysroot/usr/bin");
}

} // namespace
} // namespace quorvane::testing
