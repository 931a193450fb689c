// SPDX-License-Identifier: Apache-2.0
// What the desktop program's tests ask from inside Wine: post a command to the running main
// window, and tell where a window of the program stands (its X window, its rectangle, the work
// area and the screen), all in the screen's pixels.
//
//   windows_gui_probe post COMMAND    posts the main window's command of that name (below)
//   windows_gui_probe show WHICH      WHICH: main or alert
//   windows_gui_probe texts WHICH     the text of each shown control of the window, one a line
//                                     (and of each row of a shown list)
//
// Exit status: 0 done, 3 no such window, 2 a wrong command line.
#include "winui/window_commands.h"

#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

using quorvane::winui::kAlertWindowClass;
using quorvane::winui::kMainWindowClass;

constexpr int kNoSuchWindow = 3;
constexpr int kUsage = 2;

/// The main window's commands by the names the tests use.
struct NamedCommand {
  const wchar_t* name;
  quorvane::winui::WindowCommand command;
};
constexpr NamedCommand kCommands[] = {
    {L"show-home", quorvane::winui::kShowHomePage},
    {L"show-history", quorvane::winui::kShowHistoryPage},
    {L"show-quarantine", quorvane::winui::kShowQuarantinePage},
    {L"show-about", quorvane::winui::kShowAboutPage},
    {L"show-schedule", quorvane::winui::kShowSchedulePage},
    {L"show-settings", quorvane::winui::kShowSettingsPage},
    {L"hide-to-tray", quorvane::winui::kHideToTray},
    {L"quick-scan", quorvane::winui::kStartQuickScan},
    {L"smart-scan", quorvane::winui::kStartSmartScan},
    {L"show-custom-scan", quorvane::winui::kShowCustomScanPage},
    {L"show-results", quorvane::winui::kShowResultsPage},
    {L"open-window", quorvane::winui::kOpenWindow},
    {L"live-update", quorvane::winui::kRunLiveUpdate},
    {L"toggle-auto-protect", quorvane::winui::kToggleAutoProtect},
    {L"exit", quorvane::winui::kExitProgram},
    {L"show-scan", quorvane::winui::kShowScanPage},
};

int postCommand(const wchar_t* name) {
  for (const NamedCommand& known : kCommands) {
    if (std::wcscmp(known.name, name) != 0)
      continue;
    HWND window = ::FindWindowW(kMainWindowClass, nullptr);
    if (!window)
      return kNoSuchWindow;
    return ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(known.command, 0), 0) ? 0 : 1;
  }
  return kUsage;
}

/// The window a test asks about by its short name; nothing when none is open.
HWND findWindow(const wchar_t* which) {
  if (std::wcscmp(which, L"main") == 0)
    return ::FindWindowW(kMainWindowClass, nullptr);
  if (std::wcscmp(which, L"alert") == 0)
    return ::FindWindowW(kAlertWindowClass, nullptr);
  return nullptr;
}

int showWindow(HWND window) {
  if (!window)
    return kNoSuchWindow;
  RECT bounds{};
  ::GetWindowRect(window, &bounds);
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Wine keeps the X window that shows a top-level window as a property of it.
  auto x11Window = reinterpret_cast<std::uintptr_t>(::GetPropW(window, L"__wine_x11_whole_window"));
  std::printf("x11=0x%llx visible=%d window=%ld,%ld,%ld,%ld work=%ld,%ld,%ld,%ld screen=%d,%d "
              "dpi=%u system_dpi=%u\n",
              static_cast<unsigned long long>(x11Window), ::IsWindowVisible(window) ? 1 : 0,
              bounds.left, bounds.top, bounds.right, bounds.bottom, work.left, work.top, work.right,
              work.bottom, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN),
              ::GetDpiForWindow(window), ::GetDpiForSystem());
  return 0;
}

/// Writes the text as UTF-8, control characters as blanks so that one control is one line.
void printText(const wchar_t* text) {
  std::wstring line(text);
  for (wchar_t& c : line)
    if (c < L' ')
      c = L' ';
  int size = ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, utf8.data(), size, nullptr, nullptr);
  std::printf("%s\n", utf8.c_str());
}

BOOL CALLBACK printShownControl(HWND control, LPARAM) {
  wchar_t text[1024]{};
  if (!::IsWindowVisible(control))
    return TRUE;
  if (::GetWindowTextW(control, text, 1024) > 0)
    printText(text);
  // A list's rows are no window text: the first column of each, a line each. The list answers
  // in its own process's memory, so the question is put there and the answer read back.
  wchar_t className[64]{};
  ::GetClassNameW(control, className, 64);
  if (std::wcscmp(className, L"SysListView32") != 0)
    return TRUE;
  DWORD owner = 0;
  ::GetWindowThreadProcessId(control, &owner);
  HANDLE process =
      ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, owner);
  if (!process)
    return TRUE;
  struct Question {
    LVITEMW item;
    wchar_t text[1024];
  };
  auto* remote = static_cast<Question*>(
      ::VirtualAllocEx(process, nullptr, sizeof(Question), MEM_COMMIT, PAGE_READWRITE));
  auto rows = static_cast<int>(::SendMessageW(control, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; remote && row < rows; ++row) {
    Question question{};
    question.item.iSubItem = 0;
    question.item.pszText = remote->text;
    question.item.cchTextMax = 1024;
    Question answer{};
    if (::WriteProcessMemory(process, remote, &question, sizeof question, nullptr) &&
        ::SendMessageW(control, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                       reinterpret_cast<LPARAM>(&remote->item)) >= 0 &&
        ::ReadProcessMemory(process, remote, &answer, sizeof answer, nullptr)) {
      answer.text[1023] = L'\0';
      printText(answer.text);
    }
  }
  if (remote)
    ::VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  ::CloseHandle(process);
  return TRUE;
}

int printTexts(HWND window) {
  if (!window)
    return kNoSuchWindow;
  ::EnumChildWindows(window, printShownControl, 0);
  return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  // The screen's own pixels, as the X server counts them, whatever the dpi.
  ::SetProcessDPIAware();
  if (argc == 3 && std::wcscmp(argv[1], L"post") == 0)
    return postCommand(argv[2]);
  if (argc == 3 && std::wcscmp(argv[1], L"show") == 0)
    return showWindow(findWindow(argv[2]));
  if (argc == 3 && std::wcscmp(argv[1], L"texts") == 0)
    return printTexts(findWindow(argv[2]));
  std::fprintf(stderr, "usage: windows_gui_probe post COMMAND | show WINDOW | texts WINDOW\n");
  return kUsage;
}
