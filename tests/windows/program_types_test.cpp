// SPDX-License-Identifier: Apache-2.0
// Which files the default folder scan of quorvane.exe reads: every type of file Windows runs, by
// its extension, and a program by its content under any name.
#include "platform/windows/windows_platform.h"

#include "command_line.h"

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
using quorvane::testing::runCommand;

TEST(WindowsProgramTypesTest, TheDefaultScanReadsEveryProgramTypeAndNoData) {
  fs::path built = fs::path(WindowsEnvironment().executablePath()).parent_path();
  std::string program = "\"" + (built / "quorvane.exe").string() + "\"";
  fs::path root =
      fs::temp_directory_path() / ("quorvane-types-" + std::to_string(::GetCurrentProcessId()));
  fs::remove_all(root);
  fs::create_directories(root / "home");
  fs::create_directories(root / "files");
  const std::string listed = "listed bytes " + std::to_string(::GetCurrentProcessId());
  std::vector<std::string> programs;
  for (const char* extension :
       {"exe", "dll", "bat", "com", "ocx", "scr", "cpl", "sys", "msi", "pif",
        "cmd", "ps1", "vbs", "vbe", "js",  "jse", "wsf", "hta", "jar", "lnk"}) {
    programs.push_back(std::string("named.") + extension);
    std::ofstream(root / "files" / programs.back(), std::ios::binary) << listed;
  }
  programs.push_back("UPPER.SCR");
  std::ofstream(root / "files" / "UPPER.SCR", std::ios::binary) << listed;
  // A real PE image under no extension and under a data one, and a script under a data name.
  for (const char* name : {"setup", "invoice.pdf"}) {
    fs::copy_file(built / "windows_sleeper.exe", root / "files" / name);
    programs.push_back(name);
  }
  std::ofstream(root / "files" / "run.txt", std::ios::binary) << "#!/bin/sh\n" << listed;
  programs.push_back("run.txt");
  // The listed bytes in a file that is no program: read only when every file is asked for.
  std::ofstream(root / "files" / "notes.txt", std::ios::binary) << listed;

  std::string keys;
  for (const char* sample : {"named.exe", "setup", "run.txt"}) {
    auto [key, status] =
        runCommand(program + " key \"" + (root / "files" / sample).string() + "\"");
    ASSERT_EQ(status, 0) << key;
    keys += key.substr(0, key.find('\t')) + "\n";
  }
  std::ofstream(root / "keys.txt", std::ios::binary) << keys;
  std::string home = program + " --home \"" + (root / "home").string() + "\"";
  auto [built_, buildStatus] = runCommand(home + " sig build \"" + (root / "keys.txt").string() +
                                          "\" -o \"" + (root / "home" / "vir.sig").string() + "\"");
  ASSERT_EQ(buildStatus, 0) << built_;

  auto [out, status] = runCommand(home + " scan \"" + (root / "files").string() + "\"");
  EXPECT_EQ(status, 1) << out;
  for (const std::string& name : programs) // the walk joins names with '/'
    EXPECT_THAT(out, ::testing::HasSubstr("files/" + name + ": Quorvane.Threat FOUND")) << out;
  EXPECT_THAT(out, ::testing::Not(::testing::HasSubstr("notes.txt")));
  EXPECT_THAT(
      out, ::testing::HasSubstr("Total files scanned : " + std::to_string(programs.size()) + "\n"));

  auto [all, allStatus] =
      runCommand(home + " scan --all-files \"" + (root / "files").string() + "\"");
  EXPECT_EQ(allStatus, 1) << all;
  EXPECT_THAT(all, ::testing::HasSubstr("notes.txt: Quorvane.Threat FOUND"));
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

} // namespace
} // namespace quorvane::platform::windows
