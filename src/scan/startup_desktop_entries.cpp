// SPDX-License-Identifier: Apache-2.0
// The autostart folders: desktop entries (and what their Exec lines start), and the files of
// the user's Startup folder.
#include "scan/startup.h"

#include "app/text.h"

namespace quorvane::scan {

std::string desktopEntryCommand(std::string_view text) {
  bool inEntry = false;
  for (std::string_view raw : app::splitLines(text)) {
    std::string_view line = app::trimBlanks(raw);
    if (line.empty() || line.front() == '#')
      continue;
    if (line.front() == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    std::size_t eq = line.find('=');
    if (!inEntry || eq == std::string_view::npos || app::trimBlanks(line.substr(0, eq)) != "Exec")
      continue;
    std::string_view value = app::trimBlanks(line.substr(eq + 1));
    std::string command;
    for (std::size_t i = 0; i < value.size(); ++i) {
      char c = value[i];
      if (c == '\\' && i + 1 < value.size()) {
        char next = value[++i];
        command += next == 's'   ? ' '
                   : next == 'n' ? '\n'
                   : next == 't' ? '\t'
                   : next == 'r' ? '\r'
                                 : next;
      } else if (c == '%' && i + 1 < value.size()) {
        if (value[++i] == '%')
          command += '%'; // any other field code stands for what the launcher passes
      } else {
        command += c;
      }
    }
    return std::string(app::trimBlanks(command));
  }
  return {};
}

std::vector<std::string> StartupCollector::autostartFiles() {
  std::vector<std::string> out;
  if (std::optional<std::string> config = configFolder())
    for (const std::string& path : regularFilesIn(platform::joinPath(*config, "autostart"))) {
      out.push_back(path); // the entry itself
      if (auto text = p_.files.readFile(path))
        if (std::string program = programOf(desktopEntryCommand(*text)); !program.empty())
          out.push_back(program); // and what it starts
    }
  // The Startup folder's files start as they are: shortcuts are checked, not followed.
  if (std::optional<std::string> startup = p_.environment.userStartupFolder())
    for (std::string& path : regularFilesIn(*startup))
      out.push_back(std::move(path));
  return out;
}

} // namespace quorvane::scan
