// SPDX-License-Identifier: Apache-2.0
// `quorvane schedule`, `quorvane integrate` and `quorvane restore-defaults`.
#include "cli/context.h"

#include "app/settings.h"
#include "app/text.h"
#include "repair/restore_defaults.h"
#include "schedule/integration.h"
#include "schedule/scheduler.h"

#include <cstdio>
#include <iostream>
#include <sstream>

namespace quorvane::cli {
namespace {

// Index 0 is Monday. Both describe and the --days parser index Schedule::weekdays through this
// table, so its order is the day order this file reads and writes.
constexpr const char* kDayNames[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

// Renders a schedule as five "key: value" lines, the form the command prints. Hour and minute are
// stored as text, and the leading integer of each is zero-padded to two digits, so hour "7" and
// minute "5" print as "07:05".
std::string describe(const schedule::Schedule& s) {
  auto number = [](const std::string& text) { return app::leadingInteger(text); };
  char time[32];
  std::snprintf(time, sizeof time, "%02lld:%02lld", number(s.hour), number(s.minute));
  std::string days;
  // An everyDay of 1 wins over the weekday flags, so days prints "all" whatever they hold.
  // Otherwise the flagged days are joined in table order, so flags {1,0,1,0,0,0,0} print
  // "mon,wed", and no flags print "none".
  if (s.everyDay == 1) {
    days = "all";
  } else {
    for (int day = 0; day < 7; ++day)
      if (s.weekdays[day] == 1)
        days += std::string(days.empty() ? "" : ",") + kDayNames[day];
    if (days.empty())
      days = "none";
  }
  // Unknown codes print as "none" instead of failing. For mode, 1 is quick and 2 is smart; for
  // period, 1 is once, 2 is weekly and 3 is monthly.
  const char* mode = s.scanMode == 1 ? "quick" : s.scanMode == 2 ? "smart" : "none";
  const char* period = s.scanPeriod == 1   ? "once"
                       : s.scanPeriod == 2 ? "weekly"
                       : s.scanPeriod == 3 ? "monthly"
                                           : "none";
  std::ostringstream out;
  out << "time: " << time << "\ndays: " << days << "\nmode: " << mode
      << "\nshutdown: " << (s.shutdown == 1 ? "on" : "off") << "\nperiod: " << period << '\n';
  return out.str();
}

// Each member stays empty unless its option was given, which is how the callback tells a
// print-only run from a change.
struct ScheduleOptions {
  std::optional<int> hour, minute;
  std::optional<std::string> days, mode, shutdown, period;
};

// Only the exact word "on" is true. The option checks limit the input to "on" or "off", so
// anything else means off.
bool onOff(const std::string& word) { return word == "on"; }

} // namespace

void addScheduleCommands(CLI::App& app, Context& context, int& status) {
  // The options sit in a shared_ptr captured by the callback, so the storage CLI11 fills outlives
  // this function.
  auto options = std::make_shared<ScheduleOptions>();
  auto* cmd = app.add_subcommand(
      "schedule", "Print the scheduled scan, or store it (the values the schedule page saves)");
  cmd->add_option("--hour", options->hour, "Hour, 0-23")->check(CLI::Range(0, 23));
  cmd->add_option("--minute", options->minute, "Minute, 0-59")->check(CLI::Range(0, 59));
  cmd->add_option("--days", options->days, "mon,tue,wed,thu,fri,sat,sun or all");
  cmd->add_option("--mode", options->mode, "quick or smart")
      ->check(CLI::IsMember({"quick", "smart"}));
  cmd->add_option("--shutdown", options->shutdown, "Switch the computer off after the scan")
      ->check(CLI::IsMember({"on", "off"}));
  cmd->add_option("--period", options->period, "once, weekly or monthly (shown only)")
      ->check(CLI::IsMember({"once", "weekly", "monthly"}));
  // The stored schedule is read first and only the given options overwrite it, so unspecified
  // fields keep their stored values.
  cmd->callback([&context, &status, options] {
    app::SettingsStore settings(context.platform());
    schedule::Schedule s = schedule::readSchedule(settings);
    bool change = options->hour || options->minute || options->days || options->mode ||
                  options->shutdown || options->period;
    if (change) {
      if (options->hour)
        s.hour = std::to_string(*options->hour);
      if (options->minute)
        s.minute = std::to_string(*options->minute);
      // --days replaces the whole day set. Every flag is cleared first, then each comma-separated
      // word, lower-cased and trimmed, sets its own flag. "all" sets everyDay, yet other words
      // still set flags: "Mon, all" sets everyDay and mon. An unknown word, including the empty
      // one in ",mon", throws before anything is written.
      if (options->days) {
        s.everyDay = 0;
        s.weekdays = {};
        std::stringstream words(app::toLower(*options->days));
        for (std::string word; std::getline(words, word, ',');) {
          word = std::string(app::trimBlanks(word));
          bool known = word == "all";
          if (known)
            s.everyDay = 1;
          for (int day = 0; day < 7; ++day)
            if (word == kDayNames[day]) {
              s.weekdays[day] = 1;
              known = true;
            }
          if (!known)
            throw CommandError{"--days: \"" + printable(word) +
                               "\" is not one of mon,tue,wed,thu,fri,sat,sun,all"};
        }
      }
      // The option check admits only quick or smart, so anything not "quick" is stored as 2.
      if (options->mode)
        s.scanMode = *options->mode == "quick" ? 1 : 2;
      if (options->shutdown)
        s.shutdown = onOff(*options->shutdown) ? 1 : 0;
      // Each store leaves a period in 1..3. Without --period, a stored value outside that range
      // becomes 1 (once).
      if (options->period)
        s.scanPeriod = *options->period == "once" ? 1 : *options->period == "weekly" ? 2 : 3;
      else if (s.scanPeriod < 1 || s.scanPeriod > 3)
        s.scanPeriod = 1;
      // The schedule is read back after writing, so what gets printed is what the store now holds
      // rather than the values in memory.
      schedule::writeSchedule(settings, s);
      s = schedule::readSchedule(settings);
    }
    std::cout << describe(s);
    status = kExitOk;
  });

  auto startup = std::make_shared<std::optional<std::string>>();
  auto menu = std::make_shared<std::optional<std::string>>();
  auto* integrate = app.add_subcommand(
      "integrate", "Start with the session (XDG autostart, the Run value on Windows) and the "
                   "folder menu entry; without options, print their state");
  integrate->add_option("--startup", *startup, "Start quorvaneam hidden at every log-on")
      ->check(CLI::IsMember({"on", "off"}));
  integrate->add_option("--context-menu", *menu, "\"Scan with Quorvane Antimalware\" for folders")
      ->check(CLI::IsMember({"on", "off"}));
  // Each requested change is applied on its own. A failure is reported on standard error and sets
  // the error status, but it does not stop the other change or the state printout.
  integrate->callback([&context, &status, startup, menu] {
    schedule::SystemIntegration integration(context.platform(), context.appFolder());
    status = kExitOk;
    auto apply = [&](const char* what, std::error_code error) {
      if (error) {
        std::cerr << "quorvane: " << what << ": " << error.message() << '\n';
        status = kExitError;
      }
    };
    if (*startup)
      apply("start with the session", integration.setStartWithSystem(onOff(**startup)));
    if (*menu)
      apply("folder menu entry", integration.setContextMenu(onOff(**menu)));
    // The state is read after any changes, so the printout shows their outcome, not the request.
    schedule::IntegrationState state = integration.currentState();
    std::cout << "startup: " << (state.startWithSystem ? "on" : "off") << '\n'
              << "context-menu: " << (state.contextMenu ? "on" : "off") << '\n';
  });

  auto* restore = app.add_subcommand(
      "restore-defaults", "Undo registry changes malware makes (the registry store on Linux)");
  // The repair runs on a platform built from the context's one with a standard-output notifier.
  // Status is set to success once restoreSystemDefaults returns.
  restore->callback([&context, &status] {
    StdoutNotifier notifier(false, false);
    platform::Platform p = platform::withNotifier(context.platform(), notifier);
    repair::restoreSystemDefaults(p);
    status = kExitOk;
  });
}

} // namespace quorvane::cli
