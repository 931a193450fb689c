// SPDX-License-Identifier: Apache-2.0
// Where programs that start by themselves are named: Run-type registry keys, the autostart
// folder, scheduled jobs (crontabs, systemd timers, scheduled tasks) and services (systemd units,
// registered services); and the in-process components registered under HKEY_CLASSES_ROOT\CLSID.
// The collector reads the system through the platform; each kind of place has a source file of
// its own (scan/startup_<kind>.cpp), its pure readers declared in scan/startup_sources.h.
#pragma once

#include "platform/platform.h"
#include "scan/startup_sources.h"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quorvane::scan {

/// One candidate of the startup or component scan and where it came from.
struct StartupCandidate {
  std::string path;
  /// "ROOT|key|value|path" for Run keys (each field escaped as the records are, so a "|" in a
  /// name stays in its field), "HKCR|CLSID\{id}" for components.
  std::string reference;
};

/// Something the startup or component scan met in the registry besides its candidates.
struct RegistryNotice {
  enum class Kind {
    HiddenName, ///< a value or subkey whose name holds a NUL (its data is checked all the same)
    Unreadable, ///< a key that is there and could not be read: what it names is not checked
  };
  Kind kind;
  std::string key;     ///< the key's full name ("HKEY_LOCAL_MACHINE\\...")
  std::string name;    ///< HiddenName: the value's or subkey's whole name
  bool subkey = false; ///< HiddenName: `name` is a subkey of `key`, not a value
  std::string reason;  ///< Unreadable: why
};

class StartupCollector {
public:
  explicit StartupCollector(platform::Platform& platform) : p_(platform) {}

  /// Folders of the service unit files, in precedence order.
  std::vector<std::string> unitFolders = {"/etc/systemd/system", "/lib/systemd/system",
                                          "/usr/lib/systemd/system"};
  /// Folders of the per-user service unit files, in precedence order; empty: the user's own
  /// ($XDG_CONFIG_HOME or ~/.config, then "systemd/user"), /etc/systemd/user,
  /// /usr/lib/systemd/user.
  std::vector<std::string> userUnitFolders;
  /// Folders whose files cron runs as they are (run-parts).
  std::vector<std::string> cronScriptFolders = {"/etc/cron.hourly", "/etc/cron.daily",
                                                "/etc/cron.weekly", "/etc/cron.monthly"};
  /// System crontabs: the file and the folder of further ones.
  std::string systemCrontab = "/etc/crontab";
  std::string cronFolder = "/etc/cron.d";
  /// The user's crontab text (from `crontab -l` or the spool), when there is one.
  std::optional<std::string> userCrontab;
  /// The folder of the scheduled tasks' definitions; empty: "System32/Tasks" in the system
  /// folder (where there is none, as on Linux, nothing is found there).
  std::string taskFolder;
  /// The registry key of the installed services (HKLM).
  std::string servicesKey = "SYSTEM\\CurrentControlSet\\Services";

  /// Run keys (with references), then the autostart folder, scheduled jobs and services.
  /// `notices` is emptied first, then holds what the registry reads met.
  std::vector<StartupCandidate> scanStartupEntries();
  /// In-process component files, one per registered class, with their references. `notices` is
  /// emptied first, then holds what the registry reads met (startup_components.cpp).
  std::vector<StartupCandidate> registeredComponents();
  /// Hidden names and keys that could not be read, in the order met; the collectors that read
  /// the registry add to it.
  std::vector<RegistryNotice> notices;

  /// The programs the Run-type keys' values start, with their references
  /// (startup_run_keys.cpp).
  std::vector<StartupCandidate> runKeyEntries();
  /// The autostart entries, each followed by the program its Exec line starts, then the files
  /// of the user's Startup folder (startup_desktop_entries.cpp).
  std::vector<std::string> autostartFiles();
  /// Crontabs and cron's script folders, systemd timers (the system's, then the user's), then
  /// scheduled tasks.
  std::vector<std::string> scheduledTaskProgramPaths();
  /// systemd services (the system's, then the user's), then the registered services.
  std::vector<std::string> serviceProgramPaths();

private:
  // What the places' readers share (startup.cpp).
  /// The environment's variables, for expanding the places' texts.
  VariableLookup variables();
  std::string programOf(std::string_view command);
  bool isFile(const std::string& path);
  /// The paths of the regular files of a folder, by name; none when it cannot be listed.
  std::vector<std::string> regularFilesIn(const std::string& folder);
  /// $XDG_CONFIG_HOME, else ~/.config; none without either.
  std::optional<std::string> configFolder();
  /// Notes a key that is there and could not be read.
  void noteUnreadableKey(platform::Hive hive, const std::string& key, std::error_code why);
  /// The values of a key, hidden names noted; none (a notice when it is there and unreadable)
  /// when it cannot be read. `mayBeAbsent`: a key that is not there needs no notice.
  std::optional<std::vector<platform::RegistryValue>>
  readKeyValues(platform::Hive hive, const std::string& key, bool mayBeAbsent);
  /// The subkey names of a key, hidden ones noted; none when it cannot be read (as above).
  std::optional<std::vector<std::string>> readSubkeyNames(platform::Hive hive,
                                                          const std::string& key, bool mayBeAbsent);
  /// What a read of a key's values or subkeys gave, as the two above answer it.
  template <typename Item>
  std::optional<std::vector<Item>> checkedListing(platform::Hive hive, const std::string& key,
                                                  bool mayBeAbsent,
                                                  platform::ErrorOr<std::vector<Item>> listed);

  // Crontabs (startup_crontab.cpp).
  /// The programs of the user's and the system's crontabs, then the scripts cron runs as they
  /// are.
  std::vector<std::string> cronProgramPaths();

  // Unit files (startup_units.cpp).
  std::optional<UnitFile> readUnit(const std::string& name,
                                   const std::vector<std::string>& folders);
  std::string unitCommand(std::string_view exec);
  std::vector<std::string> serviceExecs(const std::vector<std::string>& folders);
  std::vector<std::string> timerExecs(const std::vector<std::string>& folders);
  std::vector<std::string> userUnitFolderList();

  // Scheduled tasks (startup_tasks.cpp).
  std::vector<std::string> taskProgramPaths();

  // Registered services (startup_services.cpp).
  std::vector<std::string> registeredServicePaths();

  platform::Platform& p_;
};

} // namespace quorvane::scan
