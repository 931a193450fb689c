// SPDX-License-Identifier: Apache-2.0
// Crontabs and the folders whose scripts cron runs as they are.
#include "scan/startup.h"

#include "app/text.h"

namespace quorvane::scan {
namespace {

/// Splits off the first `count` blank-separated fields; the rest of the line follows them.
std::vector<std::string_view> fields(std::string_view line, int count) {
  // For example, fields("0 * * * * /bin/x -a", 5) gives the five time fields and then "/bin/x -a".
  // A line that runs out early gives fewer than count + 1 parts, which callers reject.
  std::vector<std::string_view> out;
  for (int i = 0; i < count; ++i) {
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos)
      return out;
    line.remove_prefix(start);
    std::size_t end = line.find_first_of(" \t");
    out.push_back(line.substr(0, end));
    line = end == std::string_view::npos ? std::string_view() : line.substr(end);
  }
  // When nothing follows the last field, the rest is empty but is still pushed, so callers also
  // check that it is not empty.
  out.push_back(app::trimBlanks(line));
  return out;
}

} // namespace

// The user format has five time fields and then the command, or "@name command". The system format
// adds a user field after them, so "@daily root /usr/bin/x" gives "/usr/bin/x".
std::vector<std::string> parseCrontab(std::string_view text, bool systemFormat) {
  std::vector<std::string> commands;
  for (std::string_view line : app::splitLines(text)) {
    line = app::trimBlanks(line);
    if (line.empty() || line.front() == '#')
      continue;
    if (line.front() == '@') {
      auto parts = fields(line, systemFormat ? 2 : 1);
      if (parts.size() == (systemFormat ? 3u : 2u) && !parts.back().empty())
        commands.emplace_back(parts.back());
      continue;
    }
    // NAME=value sets a variable: the first word holds an "=" before any blank.
    std::size_t eq = line.find('=');
    // "PATH=/bin" is skipped, but "0 * * * * FOO=1 cmd" is kept, because a blank comes before its
    // "=".
    std::size_t blank = line.find_first_of(" \t");
    if (eq != std::string_view::npos && (blank == std::string_view::npos || eq < blank))
      continue;
    auto parts = fields(line, systemFormat ? 6 : 5);
    if (parts.size() == (systemFormat ? 7u : 6u) && !parts.back().empty())
      commands.emplace_back(parts.back());
  }
  return commands;
}

std::vector<std::string> StartupCollector::cronProgramPaths() {
  std::vector<std::string> commands;
  // The spool text that is read is stored in userCrontab, so later calls reuse it instead of
  // reading the file again.
  if (!userCrontab)
    if (auto text = p_.files.readFile("/var/spool/cron/crontabs/" + p_.environment.userName()))
      userCrontab = *text;
  if (userCrontab)
    for (std::string& c : parseCrontab(*userCrontab, false))
      commands.push_back(std::move(c));
  if (auto text = p_.files.readFile(systemCrontab))
    for (std::string& c : parseCrontab(*text, true))
      commands.push_back(std::move(c));
  for (const std::string& file : regularFilesIn(cronFolder))
    if (auto text = p_.files.readFile(file))
      for (std::string& c : parseCrontab(*text, true))
        commands.push_back(std::move(c));
  std::vector<std::string> out;
  // Commands in which programOf finds no program are dropped; the paths keep the order user
  // crontab, /etc/crontab, then cron.d files by name.
  for (const std::string& command : commands)
    if (std::string path = programOf(command); !path.empty())
      out.push_back(path);

  // Scripts that cron runs as they are.
  for (const std::string& folder : cronScriptFolders)
    for (std::string& file : regularFilesIn(folder))
      out.push_back(std::move(file));
  return out;
}

} // namespace quorvane::scan
