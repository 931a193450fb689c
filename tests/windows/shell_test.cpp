// SPDX-License-Identifier: Apache-2.0
// Program starts on Windows (under Wine in CI): the command line a started program splits, its
// environment and working folder.
#include "platform/windows/wide.h"
#include "platform/windows/windows_platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quorvane::platform::windows {
namespace {

// Splits a command line by the same rules a started program's runtime uses. CommandLineToArgvW
// returns one allocation, freed with LocalFree, so the parts are first copied into wstrings.
std::vector<std::wstring> splitAgain(const std::wstring& commandLine) {
  int count = 0;
  LPWSTR* parts = ::CommandLineToArgvW(commandLine.c_str(), &count);
  std::vector<std::wstring> out(parts, parts + count);
  ::LocalFree(parts);
  return out;
}

TEST(WindowsShellTest, EveryArgumentIsSplitOutAgainAsItWas) {
  // The hard cases are an empty argument, a trailing backslash before the closing quote,
  // backslashes followed by a quote, a tab and a UNC path.
  for (std::wstring argument : {L"plain", L"with space", L"", L"quote\"inside", L"C:\\dir\\",
                                L"C:\\my dir\\", L"a\\\\\"b", L"tab\there", L"\\\\server\\share"}) {
    // The trailing "next" shows that the quoted argument neither swallowed nor split into what
    // follows it.
    std::wstring line = L"prog.exe " + quoteArgument(argument) + L" next";
    std::vector<std::wstring> parts = splitAgain(line);
    ASSERT_EQ(parts.size(), 3u) << narrow(line);
    EXPECT_EQ(parts[1], argument) << narrow(line);
    EXPECT_EQ(parts[2], L"next");
  }
}

// Started by the test below: reports its working folder and command line, then ends.
TEST(WindowsShellChild, ReportsWhatItWasGiven) {
  const char* report = std::getenv("QUORVANE_TEST_REPORT");
  if (!report)
    GTEST_SKIP() << "the child's part of WindowsShellTest";
  // parts[0] is the program and parts[1] the gtest filter, so the arguments under test start at
  // index 2.
  std::vector<std::wstring> parts = splitAgain(::GetCommandLineW());
  std::ofstream out(report);
  // Only the folder's name is written, so differently spelled full paths to the same folder still
  // compare equal.
  out << std::filesystem::current_path().filename().string() << "\n";
  for (std::size_t i = 2; i < parts.size(); ++i) // after the program and the filter
    out << narrow(parts[i]) << "\n";
}

TEST(WindowsShellTest, AStartedProgramGetsItsArgumentsEnvironmentAndFolder) {
  namespace fs = std::filesystem;
  fs::path folder =
      fs::temp_directory_path() / ("quorvane-shell-" + std::to_string(::GetCurrentProcessId()));
  fs::create_directories(folder);
  fs::path report = folder / "report.txt";
  LaunchRequest request;
  request.program = WindowsEnvironment().executablePath();
  request.arguments = {"--gtest_filter=WindowsShellChild.*", "two words", "C:\\end\\"};
  request.workingFolder = folder.string();
  request.hidden = true;
  request.environment = {{"QUORVANE_TEST_REPORT", report.string()}};
  // launch returns an error code, false once the program is started; it does not wait for the
  // program to finish.
  ASSERT_FALSE(WindowsShell().launch(request));
  // Polls for the report for up to 200 × 50 ms, 10 seconds.
  for (int i = 0; i < 200 && !fs::exists(report); ++i)
    ::Sleep(50);
  ::Sleep(200); // written whole
  std::ifstream in(report);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line))
    lines.push_back(line);
  EXPECT_THAT(lines, ::testing::ElementsAre(folder.filename().string(), "two words", "C:\\end\\"));
  // The request's environment reaches only the child; this process's own environment stays
  // unchanged.
  EXPECT_FALSE(std::getenv("QUORVANE_TEST_REPORT")) << "set for the child only";

  request.program = (folder / "missing.exe").string();
  EXPECT_TRUE(WindowsShell().launch(request)) << "a missing program is an error";
  // Closed before remove_all, since Windows will not delete a file that is still open.
  in.close();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

} // namespace
} // namespace quorvane::platform::windows
