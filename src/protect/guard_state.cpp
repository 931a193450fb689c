// SPDX-License-Identifier: Apache-2.0
// The guard's state file.
#include "protect/guard_state.h"

#include "app/text.h"

#include <sstream>

namespace quorvane::protect {

// The detail's line breaks become spaces, so a detail such as "x\nmode=polling" stays on its own
// "detail=" line and cannot add a key that readGuardState would take up.
std::string guardStateText(const GuardState& state) {
  std::string detail = state.detail;
  for (char& c : detail)
    if (c == '\n' || c == '\r')
      c = ' ';
  return "mode=" + std::string(state.blocking ? "blocking" : "polling") +
         "\npid=" + std::to_string(state.pid) + "\ndetail=" + detail + "\n";
}

// Lines without '=' and unknown keys are skipped; the value is everything after the first '=', so
// a detail may hold '='. A later line with the same key overrides an earlier one.
std::optional<GuardState> readGuardState(platform::Platform& platform, const std::string& path) {
  auto text = platform.files.readFile(path);
  if (!text || text->size() > 64 * 1024)
    return std::nullopt;
  GuardState state;
  bool sawMode = false;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    std::size_t equals = line.find('=');
    if (equals == std::string::npos)
      continue;
    std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    // Any mode word but the two guardStateText writes makes the whole file unreadable, not just
    // this line.
    if (key == "mode") {
      if (value != "blocking" && value != "polling")
        return std::nullopt;
      state.blocking = value == "blocking";
      sawMode = true;
    } else if (key == "pid") {
      long long pid = app::leadingInteger(value);
      // Zero, negative and over-range ids reject the file; a value of "0" gives none.
      if (pid <= 0 || pid > 0x7FFFFFFF)
        return std::nullopt;
      state.pid = static_cast<platform::ProcessId>(pid);
    } else if (key == "detail") {
      state.detail = value;
    }
  }
  // A file with no pid line keeps pid 0 and gives none, as does one whose process no longer
  // exists.
  if (!sawMode || state.pid == 0 || !platform.processes.info(state.pid))
    return std::nullopt;
  return state;
}

std::string systemGuardStateFile(platform::Platform& platform) {
  auto named = platform.environment.variable("QUORVANE_GUARD_STATE");
  // A variable that is set but empty counts as unset.
  return named && !named->empty() ? *named : std::string(kSystemGuardStateFile);
}

std::string guardStatusLine(const GuardState& state) {
  return state.blocking ? "System guard: blocking (listed programs are refused before they run)"
                        : "System guard: on (programs are checked after they start)";
}

} // namespace quorvane::protect
