// SPDX-License-Identifier: Apache-2.0
// quorvane.exe acting on threats an attacker names or places the hard way (under Wine in CI):
// names Windows' path handling would rewrite, read-only files, and links of the Linux side that
// Wine shows as plain files.
#include "platform/windows/wide.h"
#include "platform/windows/windows_platform.h"

#include "command_line.h"
#include "wine_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorvane::platform::windows {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

/// A folder of the test's own with an application folder whose list names one content.
class ThreatFilesCliTest : public ::testing::Test {
protected:
  // Each test gets its own folder, named by process id and test name, so runs and tests never
  // share one. The `key` output up to its first tab becomes the only line of home/vir.sig, so
  // exactly the bytes of kListed count as a threat. A failed ASSERT here stops the test before its
  // body runs.
  void SetUp() override {
    program_ = fs::path(WindowsEnvironment().executablePath()).parent_path() / "quorvane.exe";
    root_ = fs::temp_directory_path() /
            ("quorvane-cli-files-" + std::to_string(::GetCurrentProcessId()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "files");
    std::ofstream(root_ / "listed.bin", std::ios::binary) << kListed;
    auto [key, status] = run("key \"" + (root_ / "listed.bin").string() + "\"");
    ASSERT_EQ(status, 0) << key;
    std::ofstream(root_ / "home" / "vir.sig", std::ios::binary)
        << key.substr(0, key.find('\t')) << "\r\n";
  }
  // Attributes are reset first because Windows refuses to delete a read-only file. They are reset
  // through the literal path so that names such as "trail.exe." are reached as they are. The
  // error_code overloads keep a missing root or a failed removal from throwing.
  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(root_, ignored))
      ::SetFileAttributesW(literal(entry.path()).c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(root_, ignored);
  }

  /// Runs quorvane.exe with the test's application folder.
  std::pair<std::string, int> run(const std::string& arguments) {
    // Each call carries --home, so every command reads and writes this test's vir.sig and
    // quarantine and nothing else.
    return quorvane::testing::runCommand("\"" + program_.string() + "\" --home \"" +
                                         (root_ / "home").string() + "\" " + arguments);
  }
  // The "\\?\" prefix turns off Win32 path normalisation, so a trailing dot or space stays and
  // "con.exe" stays a file. It needs an absolute path; root_ is one because it starts from
  // temp_directory_path.
  static std::wstring literal(const fs::path& path) { return L"\\\\?\\" + path.wstring(); }
  /// Makes a file through the literal form of its path (a trailing dot or space stays, and
  /// "con.exe" is no device).
  static void write(const fs::path& path, const std::string& content) {
    // CREATE_ALWAYS truncates a file that is already there. That lets the test body write the same
    // name again with new content.
    HANDLE file = ::CreateFileW(literal(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path.string();
    DWORD written = 0;
    ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    ::CloseHandle(file);
  }
  // Going through the literal form matters here: "trail.exe." would otherwise be looked up as the
  // clean "trail.exe" and always seem present.
  static bool exists(const fs::path& path) {
    return ::GetFileAttributesW(literal(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  // INVALID_FILE_ATTRIBUTES has every bit set, including FILE_ATTRIBUTE_READONLY. Without the
  // first test, a missing file would count as read-only.
  static bool readOnly(const fs::path& path) {
    DWORD attributes = ::GetFileAttributesW(literal(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
  }

  // These are the bytes whose key SetUp lists, so any file holding exactly them is reported.
  static constexpr const char* kListed = "a listed threat";
  fs::path program_, root_;
};

TEST_F(ThreatFilesCliTest, NamesWindowsWouldRewriteAreFoundAndDeletedAsTheFilesThatAreThere) {
  fs::path files = root_ / "files";
  // Clean siblings that the rewritten names would mean.
  write(files / "trail.exe", "clean");
  write(files / "sp.exe", "clean");
  std::vector<std::string> names = {"trail.exe.", "sp.exe ",  "con.exe", "nul.exe",
                                    "aux.exe",    "com1.exe", "lpt1.exe"};
  for (const std::string& name : names)
    write(files / name, kListed);
  // Names Windows forbids, seen in a folder Wine maps from Linux.
  for (const std::string& name : {std::string("a*b.exe"), std::string("q?.exe")})
    if (quorvane::testing::makeHostFile(files, name, kListed))
      names.push_back(name);
  // Lists the folder and compares names byte for byte, so no path rewriting can make a deleted
  // name look present.
  auto present = [&](const std::string& name) {
    for (const auto& entry : fs::directory_iterator(files))
      if (entry.path().filename().string() == name)
        return true;
    return false;
  };

  // Every file: "trail.exe." and "sp.exe " do not end in ".exe".
  auto [out, status] = run("scan \"" + files.string() + "\" --all-files --action delete");
  EXPECT_EQ(status, 1) << out;
  for (const std::string& name : names) {
    EXPECT_THAT(out, HasSubstr(name + ": Quorvane.Threat FOUND")) << name;
    EXPECT_FALSE(present(name)) << name << " deleted\n" << out;
  }
  // "trail.exe.: Quorvane" does not contain "trail.exe: Quorvane", so this line only matches a
  // report about the clean sibling.
  EXPECT_THAT(out, Not(HasSubstr("trail.exe: Quorvane")));
  EXPECT_THAT(out, Not(HasSubstr("sp.exe: Quorvane")));
  // The count covers the listed names plus the two clean siblings. For example, 7 names and no
  // host files give 7 + 2 = 9.
  EXPECT_THAT(out, HasSubstr("Total files scanned : " + std::to_string(names.size() + 2)));
  EXPECT_THAT(out, Not(HasSubstr("cannot be checked")));
  // The clean siblings survive, showing that each deletion took the literal name and not the
  // rewritten one.
  EXPECT_TRUE(exists(files / "trail.exe"));
  EXPECT_TRUE(exists(files / "sp.exe"));

  // Named on the command line, after the clean sibling that Windows would read instead.
  for (const std::string& name : {std::string("trail.exe."), std::string("sp.exe ")}) {
    write(files / name, kListed);
    auto [one, oneStatus] = run("scan \"" + (files / name).string() + "\" --action delete");
    EXPECT_EQ(oneStatus, 1) << one;
    EXPECT_THAT(one, HasSubstr(name + ": Quorvane.Threat FOUND"));
    EXPECT_FALSE(exists(files / name)) << one;
  }
  EXPECT_TRUE(exists(files / "trail.exe"));
  EXPECT_TRUE(exists(files / "sp.exe"));
}

TEST_F(ThreatFilesCliTest, AReadOnlyThreatIsDeletedOrQuarantinedAndComesBackReadOnly) {
  fs::path deleted = root_ / "files" / "gone" / "ro.exe";
  fs::path quarantined = root_ / "files" / "kept" / "ro.exe";
  for (const fs::path& file : {deleted, quarantined}) {
    fs::create_directories(file.parent_path());
    write(file, kListed);
    ASSERT_TRUE(::SetFileAttributesW(file.wstring().c_str(), FILE_ATTRIBUTE_READONLY));
  }

  // The file is scanned through its parent folder, so the walk itself has to remove the read-only
  // file.
  auto [out, status] = run("scan \"" + deleted.parent_path().string() + "\" --action delete");
  EXPECT_EQ(status, 1) << out;
  EXPECT_THAT(out, Not(HasSubstr("left in place")));
  EXPECT_FALSE(exists(deleted)) << out;

  auto [kept, keptStatus] =
      run("scan \"" + quarantined.parent_path().string() + "\" --action quarantine");
  EXPECT_EQ(keptStatus, 1) << kept;
  EXPECT_THAT(kept, Not(HasSubstr("left in place")));
  EXPECT_FALSE(exists(quarantined)) << "the original goes once the copy is made\n" << kept;
  auto [listed, listStatus] = run("quarantine list");
  EXPECT_THAT(listed, HasSubstr(quarantined.parent_path().string())) << listed;
  // Entry 1 is the file quarantined above, since this test's home has held no other entry.
  auto [restored, restoreStatus] = run("quarantine restore 1");
  EXPECT_EQ(restoreStatus, 0) << restored;
  EXPECT_TRUE(exists(quarantined));
  EXPECT_TRUE(readOnly(quarantined)) << "back as it was";
  std::ifstream back(quarantined, std::ios::binary);
  // Both the attribute and the exact bytes must come back.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), kListed);
}

TEST_F(ThreatFilesCliTest, AHostLinkInTheScannedFolderIsNotFollowedNorIsTheLogWrittenThroughOne) {
  fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  write(outside / "evil.exe", kListed);
  write(outside / "log.txt", "their log\n");
  // makeHostLink fails outside Wine. The test then has nothing to check and is skipped.
  if (!quorvane::testing::makeHostLink(outside / "evil.exe", root_ / "files" / "link.exe"))
    GTEST_SKIP() << "not under Wine: no host link to make";
  ASSERT_TRUE(quorvane::testing::makeHostLink(outside / "log.txt", root_ / "files" / "log.txt"));
  write(root_ / "files" / "own.exe", kListed); // beside it, a threat of the folder's own

  auto [out, status] = run("scan \"" + (root_ / "files").string() + "\" --action delete");
  EXPECT_EQ(status, 1) << out;
  EXPECT_THAT(out, HasSubstr("own.exe: Quorvane.Threat FOUND")) << out;
  // The link's target holds kListed, so a report for link.exe would mean the link was followed.
  EXPECT_THAT(out, Not(HasSubstr("link.exe: Quorvane.Threat FOUND")));
  EXPECT_FALSE(exists(root_ / "files" / "own.exe"));
  EXPECT_TRUE(exists(outside / "evil.exe")) << "the file outside the folder stays\n" << out;

  // The log path is a link to a file outside the folder. The run must fail, and the target's text
  // must stay byte for byte.
  auto [logged, loggedStatus] = run("scan \"" + (root_ / "files").string() + "\" --log \"" +
                                    (root_ / "files" / "log.txt").string() + "\"");
  EXPECT_NE(loggedStatus, 0) << logged;
  std::ifstream log(outside / "log.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), {}), "their log\n");
  log.close();
  quorvane::testing::removeHostTree(root_);
}

} // namespace
} // namespace quorvane::platform::windows
