// SPDX-License-Identifier: Apache-2.0
// The desktop programs' start.
#include "desktop/program_start.h"

#include "app/appfolder.h"

namespace quorvane::desktop {

// The function stops at the first fatal problem and returns with folder empty and system null. The
// start-up routine runs only once a platform exists.
ProgramStart startProgram(std::string_view arguments, const StartProblem& tell) {
  ProgramStart result;
  std::unique_ptr<platform::Environment> environment = platform::systemEnvironment();
  std::unique_ptr<platform::FileSystem> files = platform::systemFileSystem();
  // std::nullopt means no folder is passed in, so chooseAppFolder decides from the environment and
  // the file system.
  app::AppFolderChoice choice = app::chooseAppFolder(std::nullopt, *environment, *files);
  if (choice.folder.empty()) {
    tell("Cannot tell the application folder: set QUORVANE_HOME.", true);
    return result;
  }
  if (std::error_code error = app::prepareAppFolder(choice, *files)) {
    tell("Cannot use the application folder " + choice.folder + ": " + error.message(), true);
    return result;
  }
  result.folder = choice.folder;
  try {
    // If the platform cannot open on the folder, a second one is built on an empty string. The
    // user is told, as a non-fatal problem, that settings last only for this run.
    result.system = std::make_unique<platform::SystemPlatform>(result.folder);
  } catch (const std::exception& error) {
    // Settings are then kept for this run only; everything else goes on.
    tell(std::string(error.what()) + "\nSettings changed now are kept until the program ends.",
         false);
    result.system = std::make_unique<platform::SystemPlatform>(std::string());
  }
  // runStartup receives the chosen folder and the raw arguments.
  result.startup = app::runStartup(result.system->get(), result.folder, arguments);
  return result;
}

} // namespace quorvane::desktop
