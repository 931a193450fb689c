// SPDX-License-Identifier: Apache-2.0
// Starting the separate updater program.
#include "update/live_update.h"

#include "app/appfolder.h"

namespace quorvane::update {

platform::Outcome launchLiveUpdate(platform::Platform& platform, const std::string& appFolder) {
  // The updater is looked for beside the running executable, and that folder is also its working
  // folder.
  std::string programFolder = app::folderOf(platform.environment.executablePath());
  platform::LaunchRequest request;
  request.program = platform::joinPath(programFolder, std::string(kUpdaterProgram));
  request.workingFolder = programFolder;
  request.hidden = true;
  // The application folder reaches the updater only through this environment variable.
  request.environment = {{"QUORVANE_HOME", appFolder}};
  // A failed launch is shown to the user and its error returned; a successful one returns done.
  if (std::error_code error = platform.shell.launch(request)) {
    platform.notifier.messageBox(std::string(kUpdaterMissingText),
                                 {std::string(kUpdaterMissingTitle), platform::MessageIcon::Critical});
    return error;
  }
  return {};
}

} // namespace quorvane::update
