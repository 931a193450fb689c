// SPDX-License-Identifier: Apache-2.0
// The program's start.
#include "app/startup.h"

#include "app/appfolder.h"
#include "app/text.h"

namespace quorvane::app {

// The arguments after the program name, argv[0], are joined by single blanks, so {"prog",
// "C:\\My", "Dir"} gives "C:\\My Dir", and argc of 1 gives an empty text.
std::string argumentText(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i)
    text += (i > 1 ? " " : "") + std::string(argv[i]);
  return text;
}

StartMode startModeOf(std::string_view arguments) {
  std::string word = toLower(trimBlanks(arguments));
  // The whole trimmed argument must be the one letter, so " S " is a silent start while "s x" or
  // "silent" is a normal one.
  return word == "s" || word == "m" ? StartMode::Silent : StartMode::Normal;
}

bool isFolderRequest(std::string_view arguments) {
  std::string_view text = trimBlanks(arguments);
  // One leading quote is dropped, so "\"/data\"" counts as a request; a ':' anywhere, as in
  // "C:\\Data", counts too.
  if (!text.empty() && text.front() == '"')
    text.remove_prefix(1);
  return (!text.empty() && text.front() == '/') || text.find(':') != std::string_view::npos;
}

StartupResult runStartup(platform::Platform& platform, const std::string& appFolder,
                         std::string_view arguments) {
  StartupResult result;
  if (isFolderRequest(arguments)) {
    // The request is written before the lock is tried, so it is on disk even when this start then
    // ends as a second instance.
    std::string line = std::string(arguments) + "\r\n";
    result.requestWritten =
        !platform.files.writeFile(platform::joinPath(appFolder, kFolderScanFile), line);
  }
  auto lock = platform.files.tryLock(platform::joinPath(appFolder, kInstanceLockFile));
  if (!lock) {
    // Held by the running instance (or the folder cannot be written): this start ends, and
    // never shows anything.
    result.anotherInstance = true;
    return result;
  }
  // The lock moves into the result, which keeps it held for as long as the caller keeps the
  // result.
  result.instanceLock = std::move(*lock);
  // The start mode is decided only for the instance that goes on.
  result.mode = startModeOf(arguments);
  return result;
}

} // namespace quorvane::app
