// SPDX-License-Identifier: Apache-2.0
// Linux environment: variables, the passwd database, the host name and /proc/self/exe.
#include "platform/linux/linux_platform.h"

#include <cstdlib>
#include <fstream>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace quorvane::platform {

std::optional<std::string> LinuxEnvironment::variable(const std::string& name) {
  if (const char* value = std::getenv(name.c_str()))
    return std::string(value);
  return std::nullopt;
}

// Prefers a non-empty UserName variable, then the passwd entry of the effective user, then USER;
// empty when none of them gives a name.
std::string LinuxEnvironment::userName() {
  if (auto name = variable("UserName"); name && !name->empty())
    return *name;
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return found->pw_name;
  if (auto name = variable("USER"))
    return *name;
  return {};
}

std::string LinuxEnvironment::computerName() {
  char name[HOST_NAME_MAX + 1] = {};
  // One byte less than the zeroed buffer is offered, so a truncated name still ends in a null
  // byte.
  if (gethostname(name, sizeof name - 1) != 0)
    return {};
  return name;
}

std::string LinuxEnvironment::machineIdentity() {
  // systemd's file, else D-Bus's older one: 32 hexadecimal digits, the same after every restart.
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(path);
    std::string id;
    // Only exactly 32 lowercase hexadecimal digits are accepted; anything else tries the next
    // file, and when neither file qualifies the result is an empty string.
    if (in && std::getline(in, id) && id.size() == 32 &&
        id.find_first_not_of("0123456789abcdef") == std::string::npos)
      return id;
  }
  return {};
}

// An empty account gives nullopt without touching the cache; misses are cached as nullopt too, so
// an unknown account is looked up only once. Example: uid 1000 gives S-1-22-1-1000.
std::optional<std::string> LinuxEnvironment::accountIdentifier(const std::string& account) {
  if (account.empty())
    return std::nullopt;
  // The lock is held through the passwd lookup, so concurrent lookups run one at a time.
  std::lock_guard lock(accountsMutex_);
  auto known = accounts_.find(account);
  if (known != accounts_.end())
    return known->second;
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  std::optional<std::string> identifier;
  // Unix users in the identifier form used for them by Windows interoperability tools.
  if (getpwnam_r(account.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    identifier = "S-1-22-1-" + std::to_string(found->pw_uid);
  accounts_[account] = identifier; // the password database is read once per account
  return identifier;
}

std::string LinuxEnvironment::executablePath() {
  char path[PATH_MAX];
  // readlink does not terminate the text, so its returned length sets the string's size; a failure
  // gives an empty string.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0)
    return {};
  return std::string(path, static_cast<std::size_t>(n));
}

std::string LinuxEnvironment::currentDirectory() {
  char path[PATH_MAX];
  // A failure, such as a path longer than the buffer, gives an empty string.
  if (!getcwd(path, sizeof path))
    return {};
  return path;
}

bool LinuxEnvironment::errorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool inputIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

} // namespace quorvane::platform
