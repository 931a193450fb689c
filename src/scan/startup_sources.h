// SPDX-License-Identifier: Apache-2.0
// What the places that start programs by themselves hold, read from their text: one source file
// per kind of place (scan/startup_<kind>.cpp), each a pure reader tested on literal text. The
// collector that reads the places through the platform is in scan/startup.h.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::scan {

// Command lines (startup_commands.cpp), shared by every kind of place.

/// Looks up an environment variable.
using VariableLookup = std::function<std::optional<std::string>(const std::string&)>;

/// The text with %NAME%, $NAME and ${NAME} replaced by their values; unknown variables stay.
std::string expandVariables(std::string_view text, const VariableLookup& lookup);

/// The program a command line starts. The first of ".exe", ".dll", ".msi", ".bat", ".com",
/// ".ocx" (found without regard to case) ends the path, unless what it cuts names no file and
/// the first word does (the extension stood in the arguments); without any, the first word
/// (quotes honoured) is the program, looked up on `searchPath` when it has no folder. Double quotes
/// are dropped, variables expanded; the path keeps its letter case. Empty when nothing remains.
std::string extractProgramPath(std::string_view command, const VariableLookup& lookup,
                               const std::function<bool(const std::string&)>& isFile);

/// The text with every double quote dropped.
std::string withoutQuotes(std::string_view text);

/// The text up to and with the first ".exe" of `lower` (quotes already dropped), blanks around
/// it trimmed; empty without one.
std::string cutAfterExe(std::string_view lower);

// Crontabs (startup_crontab.cpp).

/// The commands of a crontab; `systemFormat` for /etc/crontab and /etc/cron.d (a user field
/// after the five time fields). Comments, variable settings and malformed lines give nothing;
/// "@reboot" and the other "@" schedules are followed by the command directly.
std::vector<std::string> parseCrontab(std::string_view text, bool systemFormat);

// systemd's unit files (startup_units.cpp).

/// A unit file's keys by section ("Service" -> "ExecStart" -> values in order). Continuation
/// lines (ending in "\") are joined; an empty assignment clears the values before it.
using UnitFile = std::map<std::string, std::map<std::string, std::vector<std::string>>>;
UnitFile parseUnitFile(std::string_view text);

/// An ExecStart value without its "-", "@", "+", "!", "!!" and ":" prefixes.
std::string stripExecPrefixes(std::string_view exec);

// Desktop entries of the autostart folder (startup_desktop_entries.cpp).

/// The command line of a desktop entry: the "Exec" key of its "[Desktop Entry]" group, with the
/// value's escapes ("\s", "\\", ...) undone and its field codes ("%f", "%U", ...) dropped ("%%"
/// stays as "%"). Empty when the entry has none.
std::string desktopEntryCommand(std::string_view text);

// Scheduled tasks (startup_tasks.cpp).

/// The "Command" texts of a scheduled task's definition (the XML files of the system's task
/// folder, UTF-16 with its byte-order mark or UTF-8), with the XML escapes undone.
std::vector<std::string> taskCommands(std::string_view definition);

/// The program of a task's command: lower case, quotes dropped, cut after its first ".exe";
/// empty for a command without ".exe".
std::string taskProgramPath(std::string_view command);

// Services registered in the registry (startup_services.cpp).

/// The program of a service's path name (its "ImagePath"), variables not yet expanded: lower
/// case, quotes dropped, "\SystemRoot" as "%windir%", "system32\..." below "%windir%", cut after
/// the first ".exe", a bare name in "%windir%\system32"; empty for a path without ".exe" (a
/// driver).
std::string serviceProgramPath(std::string_view imagePath);

// Run-type registry keys (startup_run_keys.cpp).

/// The Run-type keys, in the order they are read.
const std::vector<std::pair<std::string, std::string>>& runKeys();

} // namespace quorvane::scan
