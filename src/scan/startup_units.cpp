// SPDX-License-Identifier: Apache-2.0
// systemd's unit files: the services, the system's and the user's, and the services timers start.
#include "scan/startup.h"

#include "app/text.h"

#include <algorithm>

namespace quorvane::scan {

UnitFile parseUnitFile(std::string_view text) {
  UnitFile unit;
  std::string section;
  std::string pending; // a line continued with "\"
  for (std::string_view raw : app::splitLines(text)) {
    std::string_view line = app::trimBlanks(raw);
    // Outside a continuation, blank lines and lines starting with '#' or ';' are skipped. Within
    // one, such a line is joined as text and, since it does not end in '\', it closes the
    // continuation.
    if (pending.empty() && (line.empty() || line.front() == '#' || line.front() == ';'))
      continue;
    if (!line.empty() && line.back() == '\\') {
      // The backslash becomes a space; "ExecStart=/bin/a \" followed by "--flag" gives the value
      // "/bin/a  --flag", with two spaces.
      pending += std::string(line.substr(0, line.size() - 1)) + " ";
      continue;
    }
    std::string full = pending + std::string(line);
    pending.clear();
    // Section headers are recognised after joining. Keys before the first header fall under the
    // empty section name.
    if (full.size() >= 2 && full.front() == '[' && full.back() == ']') {
      section = full.substr(1, full.size() - 2);
      continue;
    }
    std::size_t eq = full.find('=');
    // A line without "=" is ignored.
    if (eq == std::string::npos)
      continue;
    std::string key(app::trimBlanks(std::string_view(full).substr(0, eq)));
    std::string value(app::trimBlanks(std::string_view(full).substr(eq + 1)));
    // The key's list is created even by an empty assignment, so the key is present with no values.
    auto& values = unit[section][key];
    // For example, "ExecStart=/a", then "ExecStart=", then "ExecStart=/b" leaves only "/b".
    if (value.empty())
      values.clear(); // an empty assignment resets the list
    else
      values.push_back(value);
  }
  return unit;
}

std::string stripExecPrefixes(std::string_view exec) {
  exec = app::trimBlanks(exec);
  // Any run of these characters is removed, so "!!" and mixes such as "-@" go too; "-!!/usr/bin/x"
  // becomes "/usr/bin/x".
  while (!exec.empty() && std::string_view("-@+!:").find(exec.front()) != std::string_view::npos)
    exec.remove_prefix(1);
  return std::string(exec);
}

std::optional<UnitFile> StartupCollector::readUnit(const std::string& name,
                                                   const std::vector<std::string>& folders) {
  // The first folder in the list that has a readable file of that name supplies the unit, and
  // later folders are not read. The order of the list is therefore its precedence.
  for (const std::string& folder : folders)
    if (auto text = p_.files.readFile(platform::joinPath(folder, name)))
      return parseUnitFile(*text);
  return std::nullopt;
}

/// systemd timers: the program of the service each timer starts.
std::vector<std::string> StartupCollector::timerExecs(const std::vector<std::string>& folders) {
  std::vector<std::string> out;
  std::vector<std::string> timers;
  // The size test keeps a bare ".timer" out and lets six characters be cut off below. A name found
  // in several folders is kept once.
  for (const std::string& folder : folders)
    if (auto entries = p_.files.listDirectory(folder))
      for (const platform::DirEntry& entry : *entries)
        if (entry.name.size() > 6 && entry.name.ends_with(".timer") &&
            std::find(timers.begin(), timers.end(), entry.name) == timers.end())
          timers.push_back(entry.name);
  // Sorting makes the output order independent of the order of the listings.
  std::sort(timers.begin(), timers.end());
  for (const std::string& timer : timers) {
    auto unit = readUnit(timer, folders);
    if (!unit)
      continue;
    // For example, "backup.timer" starts "backup.service" unless its [Timer] section sets Unit, in
    // which case the last Unit value wins.
    std::string service = timer.substr(0, timer.size() - 6) + ".service";
    auto& target = (*unit)["Timer"]["Unit"];
    if (!target.empty())
      service = target.back();
    // The service is looked up in the same folders as the timer; a timer whose service is not
    // found adds nothing.
    if (auto serviceUnit = readUnit(service, folders))
      for (const std::string& exec : (*serviceUnit)["Service"]["ExecStart"])
        if (std::string path = programOf(unitCommand(exec)); !path.empty())
          out.push_back(path);
  }
  return out;
}

std::vector<std::string> StartupCollector::userUnitFolderList() {
  // A non-empty userUnitFolders replaces the default list.
  if (!userUnitFolders.empty())
    return userUnitFolders;
  std::vector<std::string> folders;
  // The user's own folder comes first, so its units shadow those of /etc, which in turn shadow
  // those of /usr/lib.
  if (std::optional<std::string> config = configFolder())
    folders.push_back(platform::joinPath(*config, "systemd/user"));
  folders.push_back("/etc/systemd/user");
  folders.push_back("/usr/lib/systemd/user");
  return folders;
}

std::string StartupCollector::unitCommand(std::string_view exec) {
  // The specifiers a unit's command line may hold for the user's home and a plain "%".
  std::string command;
  std::string stripped = stripExecPrefixes(exec);
  std::string_view text = stripped;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only "%h" and "%%" are replaced; other specifiers stay as written. With HOME=/home/u,
    // "%h/bin/run %%d" becomes "/home/u/bin/run %d"; without HOME, "%h" stays.
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 'h' || text[i + 1] == '%')) {
      command +=
          text[++i] == '%' ? std::string("%") : p_.environment.variable("HOME").value_or("%h");
      continue;
    }
    command += text[i];
  }
  return command;
}

std::vector<std::string> StartupCollector::serviceExecs(const std::vector<std::string>& folders) {
  std::vector<std::string> names;
  // Names containing "@" are skipped, so templated units are never read.
  for (const std::string& folder : folders)
    if (auto entries = p_.files.listDirectory(folder))
      for (const platform::DirEntry& entry : *entries)
        if (entry.name.ends_with(".service") && entry.name.find('@') == std::string::npos &&
            std::find(names.begin(), names.end(), entry.name) == names.end())
          names.push_back(entry.name); // the first folder holding a unit wins
  std::sort(names.begin(), names.end());
  std::vector<std::string> out;
  for (const std::string& name : names) {
    auto unit = readUnit(name, folders);
    if (!unit)
      continue;
    auto& description = (*unit)["Unit"]["Description"];
    // A unit whose last Description is missing or blank gives nothing, whatever its ExecStart
    // holds.
    if (description.empty() || app::trimBlanks(description.back()).empty())
      continue;
    for (const std::string& exec : (*unit)["Service"]["ExecStart"])
      if (std::string path = programOf(unitCommand(exec)); !path.empty())
        out.push_back(path); // no existence test: a missing file is counted, not looked up
  }
  return out;
}

} // namespace quorvane::scan
