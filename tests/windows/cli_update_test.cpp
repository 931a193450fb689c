// SPDX-License-Identifier: Apache-2.0
// quorvane.exe's signed updates end to end (under Wine in CI): keys made and files signed by the
// command itself, served by a loopback HTTP server of the test's own.
#include "platform/windows/windows_platform.h"

#include "command_line.h"
#include "loopback_http_server.h"
#include "update/update_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace quorvane::platform::windows {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::runCommand;
using ::testing::HasSubstr;

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The settings live in the prefix's registry: only in the suite's own prefix, and put back.
TEST(WindowsCliUpdateTest, AFolderThatTrustsAKeyInstallsWhatItSignedAndRefusesAForeignSignature) {
  if (!std::getenv("QUORVANE_OWN_WINE_PREFIX"))
    GTEST_SKIP() << "not in a Wine prefix of the suite's own";
  fs::path program = fs::path(WindowsEnvironment().executablePath()).parent_path() / "quorvane.exe";
  fs::path root =
      fs::temp_directory_path() / ("quorvane-signed-" + std::to_string(::GetCurrentProcessId()));
  fs::remove_all(root);
  fs::create_directories(root / "home" / "keys");
  fs::create_directories(root / "publisher");
  fs::create_directories(root / "stranger");
  std::string quorvane = "\"" + program.string() + "\"";
  std::string withHome = quorvane + " --home \"" + (root / "home").string() + "\"";
  auto run = [](const std::string& command) {
    auto [out, status] = runCommand(command);
    EXPECT_EQ(status, 0) << command << "\n" << out;
    return out;
  };

  quorvane::testing::LoopbackHttpServer server;
  const std::string kSettings[] = {"update server", "update N"};
  std::map<std::string, std::string> before;
  for (const std::string& name : kSettings) {
    std::string value = run(withHome + " settings \"" + name + "\"");
    before[name] = value.substr(0, value.find_last_not_of("\r\n") + 1);
  }
  run(withHome + " settings \"update server\" " + server.url(""));

  // Two publishers' keys, made by the command; the folder trusts the first one.
  for (const char* name : {"publisher", "stranger"})
    run(quorvane + " sig keygen -o \"" + (root / name / "key").string() + "\"");
  fs::copy_file(root / "publisher" / "key.pub", root / "home" / "keys" / "publisher.pub");

  // Update 57 as each publisher offers it: the list, the database, and their signatures.
  std::string manifest = "57|" + server.url("/files/vir57.sig") + "\r\n";
  std::string database = quorvane::testing::newSignatures();
  for (const char* name : {"publisher", "stranger"}) {
    writeFile(root / name / "updates.txt", manifest);
    writeFile(root / name / "vir57.sig", database);
    std::string key = " --key \"" + (root / name / "key.key").string() + "\"";
    run(quorvane + " sig sign \"" + (root / name / "updates.txt").string() + "\"" + key);
    run(quorvane + " sig sign \"" + (root / name / "vir57.sig").string() + "\"" + key +
        " --number 57");
  }
  auto offer = [&](const char* name) {
    server.route("/updates.txt", manifest);
    server.route("/updates.txt.sig", fileText(root / name / "updates.txt.sig"));
    server.route("/files/vir57.sig", database);
    server.route("/files/vir57.sig.sig", fileText(root / name / "vir57.sig.sig"));
  };

  writeFile(root / "home" / "vir.sig", quorvane::testing::oldSignatures());
  run(withHome + " settings \"update N\" 56");
  offer("stranger");
  auto [refused, refusedStatus] = runCommand(withHome + " update --yes");
  EXPECT_EQ(refusedStatus, 2) << refused;
  EXPECT_THAT(refused, HasSubstr("not signed by a trusted key")) << refused;
  EXPECT_EQ(fileText(root / "home" / "vir.sig"), quorvane::testing::oldSignatures());
  EXPECT_THAT(run(withHome + " settings \"update N\""), HasSubstr("56"));

  offer("publisher");
  auto [installed, installedStatus] = runCommand(withHome + " update --yes");
  EXPECT_EQ(installedStatus, 0) << installed;
  EXPECT_THAT(installed, ::testing::Not(HasSubstr("not authenticated"))) << installed;
  EXPECT_EQ(fileText(root / "home" / "vir.sig"), database);
  EXPECT_THAT(run(withHome + " settings \"update N\""), HasSubstr("57"));

  for (const std::string& name : kSettings)
    run(withHome + " settings \"" + name + "\" \"" + before[name] + "\"");
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

} // namespace
} // namespace quorvane::platform::windows
