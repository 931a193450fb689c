// SPDX-License-Identifier: Apache-2.0
// `quorvaneam.exe`: the desktop program on Windows.
#include "app/appfolder.h"
#include "app/fatal_errors.h"
#include "app/startup.h"
#include "desktop/program_start.h"
#include "engine/sigtable.h"
#include "platform/platform.h"
#include "platform/stop_request.h"
#include "platform/windows/wide.h"
#include "winui/controls.h"
#include "winui/engine_check_window.h"
#include "winui/main_window.h"
#include "winui/notifiers.h"

#include <shellapi.h>

#include <iostream>
#include <memory>

namespace {

using namespace quorvane;

/// The arguments after the program, joined by blanks, as the system split them.
std::string argumentsOfThisStart() {
  int count = 0;
  LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::string text;
  for (int i = 1; arguments && i < count; ++i)
    text += (i > 1 ? " " : "") + platform::windows::narrow(arguments[i]);
  if (arguments)
    ::LocalFree(arguments);
  return text;
}

/// A start-up problem, told on standard error and in a message box (the program is started from
/// a menu, with no console to read).
void tellStartupProblem(const std::string& text, bool fatal) {
  std::cerr << "quorvaneam: " << text << std::endl;
  winui::DialogNotifier().messageBox(
      text, {std::string(), fatal ? platform::MessageIcon::Critical : platform::MessageIcon::Warning});
}

/// Runs the window's messages until the program ends; Tab and the arrow keys move between the
/// controls of the main window and of the alert.
int runMessageLoop(const std::unique_ptr<winui::MainWindow>& window) {
  // A stop from the session (the console's Ctrl-C, a log-off) ends the program the way "Exit"
  // does: the window goes, then the program, with exit status 0.
  ::SetTimer(nullptr, 0, 200, nullptr);
  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER && message.hwnd == nullptr) {
      if (platform::stopRequested()) {
        if (window && window->window())
          window->exitProgram();
        else
          ::PostQuitMessage(0);
      }
      continue;
    }
    HWND top = message.hwnd ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    if (top && window && top == window->window() && ::IsDialogMessageW(top, &message))
      continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  app::endUnhandledErrorsWithAMessage("quorvaneam");
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES |
                                                     ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  ::InitCommonControlsEx(&controls);
  std::string arguments = argumentsOfThisStart();
  desktop::ProgramStart program = desktop::startProgram(arguments, tellStartupProblem);
  if (!program.system)
    return 2;
  const std::string& folder = program.folder;
  const app::StartupResult& start = program.startup;
  if (start.anotherInstance) {
    // The running instance picks up the request and may come to the front for it.
    ::AllowSetForegroundWindow(ASFW_ANY);
    std::cerr << "quorvaneam: another instance runs in " << folder
              << (start.requestWritten ? "; the folder was handed over to it" : "") << std::endl;
    return 0;
  }
  std::cerr << "quorvaneam: application folder " << folder << std::endl;
  platform::catchStopRequests();

  winui::DialogNotifier notifier;
  platform::Platform p = platform::withNotifier(program.system->get(), notifier);
  engine::SignatureDatabase signatures(p.files, platform::joinPath(folder, app::kVirSigFile));
  std::unique_ptr<winui::MainWindow> window;
  std::unique_ptr<winui::EngineCheckWindow> check;
  if (start.mode == app::StartMode::Silent) {
    signatures.loadSignatureTable();
    window = winui::openMainWindow(p, folder, signatures, start.mode);
    std::cerr << "quorvaneam: main window open" << std::endl;
  } else {
    // A normal start checks the engine first, in its "Please Wait" window.
    check = std::make_unique<winui::EngineCheckWindow>(p, folder, signatures);
    check->finished = [&] {
      window = winui::openMainWindow(p, folder, signatures, start.mode);
      if (window && check->settingsWanted())
        window->showSettingsPage();
      std::cerr << "quorvaneam: main window open" << std::endl;
    };
    check->start();
  }
  int status = runMessageLoop(window);
  window.reset();
  check.reset();
  return status;
}
