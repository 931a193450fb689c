// SPDX-License-Identifier: Apache-2.0
// The desktop programs' start, whatever draws them: the application folder chosen and prepared,
// the system's facilities opened on it, and the start-up routine (one instance per folder, the
// hand-over of a folder to the instance running, the start mode).
#pragma once

#include "app/startup.h"
#include "platform/platform.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvane::desktop {

struct ProgramStart {
  std::string folder;
  /// The system's facilities, holding the folder; none when the program cannot go on.
  std::unique_ptr<platform::SystemPlatform> system;
  app::StartupResult startup;
};

/// A problem of the start, for people; `fatal` when the program ends because of it.
using StartProblem = std::function<void(const std::string& text, bool fatal)>;

/// Chooses the application folder (QUORVANE_HOME, the program's own folder when it is portable,
/// else the user's), prepares it, opens the system's facilities on it (settings are kept for
/// this run only when their store cannot be opened) and runs the start-up routine with
/// `arguments`. Each problem is told through `tell`; without a usable folder `system` is empty.
ProgramStart startProgram(std::string_view arguments, const StartProblem& tell);

} // namespace quorvane::desktop
