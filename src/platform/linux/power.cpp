// SPDX-License-Identifier: Apache-2.0
// Linux power actions through systemd's control command.
#include "platform/linux/linux_platform.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>
#include <spawn.h>
#include <sys/wait.h>

// The spawned commands inherit this process's environment as it stands, through this pointer.
extern char** environ;

namespace quorvane::platform {
namespace {

// Finds the command through PATH, waits for it and keeps errno from a failed spawn or wait; any
// other end than a normal exit with status 0, such as a kill by a signal or exit status 1, becomes
// operation_not_permitted.
std::error_code run(std::vector<std::string> words) {
  std::vector<char*> argv;
  // The words are taken by value so data() gives the writable pointers argv needs; they live until
  // the call returns.
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ))
    return errnoCode(error);
  int status = 0;
  if (waitpid(pid, &status, 0) < 0)
    return errnoCode(errno);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::make_error_code(std::errc::operation_not_permitted);
  return {};
}

} // namespace

std::error_code LinuxPower::restart() { return run({"systemctl", "reboot"}); }
std::error_code LinuxPower::shutdown() { return run({"systemctl", "poweroff"}); }
// Runs the same command as shutdown.
std::error_code LinuxPower::powerOff() { return run({"systemctl", "poweroff"}); }

std::error_code LinuxPower::logOff() {
  // The session this program runs in, else every session of its user.
  if (const char* session = std::getenv("XDG_SESSION_ID"); session && *session)
    return run({"loginctl", "terminate-session", session});
  // Reached when XDG_SESSION_ID is unset or empty; the user id is passed in decimal.
  return run({"loginctl", "terminate-user", std::to_string(getuid())});
}

} // namespace quorvane::platform
