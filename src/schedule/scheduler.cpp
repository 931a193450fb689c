// SPDX-License-Identifier: Apache-2.0
// The scheduled scan.
#include "schedule/scheduler.h"

#include "app/text.h"

#include <cstdio>

namespace quorvane::schedule {
namespace {

/// The setting's number; one too large for an int matches no hour, minute or flag.
int numberOf(const std::string& text) {
  long long value = app::leadingInteger(text);
  // Values beyond a million in either direction become -1, which never equals an hour, a minute or
  // the flag value 1.
  return value < -1000000 || value > 1000000 ? -1 : static_cast<int>(value);
}

std::string settingOrZero(app::SettingsStore& settings, std::string_view name) {
  std::string text = settings.setting(name);
  // A missing or empty setting reads as "0".
  return text.empty() ? "0" : text;
}

} // namespace

Schedule readSchedule(app::SettingsStore& settings) {
  Schedule schedule;
  // Hour and minute stay text here and are turned into numbers only when they are matched.
  schedule.hour = settingOrZero(settings, "starthour");
  schedule.minute = settingOrZero(settings, "startmin");
  for (std::size_t day = 0; day < kWeekdaySettings.size(); ++day)
    schedule.weekdays[day] = numberOf(settingOrZero(settings, kWeekdaySettings[day]));
  schedule.everyDay = numberOf(settingOrZero(settings, "everyweek_all"));
  schedule.shutdown = numberOf(settingOrZero(settings, "shutdown"));
  schedule.scanMode = numberOf(settingOrZero(settings, "scanmode"));
  schedule.scanPeriod = numberOf(settingOrZero(settings, "scanperiod"));
  return schedule;
}

void writeSchedule(app::SettingsStore& settings, const Schedule& schedule) {
  settings.setSetting("starthour", schedule.hour);
  settings.setSetting("startmin", schedule.minute);
  settings.setSetting("scanperiod", std::to_string(schedule.scanPeriod));
  for (std::size_t day = 0; day < kWeekdaySettings.size(); ++day)
    settings.setSetting(kWeekdaySettings[day], schedule.weekdays[day] == 1 ? "1" : "0");
  settings.setSetting("everyweek_all", schedule.everyDay == 1 ? "1" : "0");
  settings.setSetting("shutdown", schedule.shutdown == 1 ? "1" : "0");
  settings.setSetting("scanmode", std::to_string(schedule.scanMode));
}

int weekdayNumber(std::string_view longName) {
  static constexpr std::string_view kPrefixes[] = {"mo", "tu", "we", "th", "fr", "sa", "su"};
  // Only the first two letters count, so "Mon" and "monday" both give 1. A name shorter than two
  // letters matches none.
  std::string lower = app::toLower(longName).substr(0, 2);
  for (int i = 0; i < 7; ++i)
    if (lower == kPrefixes[i])
      return i + 1;
  return 0;
}

std::string_view englishWeekdayName(int weekdayFromSunday) {
  static constexpr std::string_view kNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                "Thursday", "Friday", "Saturday"};
  // Outside 0..6 the name is empty.
  return weekdayFromSunday >= 0 && weekdayFromSunday < 7 ? kNames[weekdayFromSunday] : "";
}

bool scheduleMatches(const Schedule& schedule, const platform::LocalDateTime& now) {
  // Turns the Sunday-first count into the Monday-first index of weekdays. Weekday 0 gives
  // "Sunday", then 7, which is checked at weekdays[6]. An out-of-range weekday gives 0, so only
  // everyDay can match then.
  int today = weekdayNumber(englishWeekdayName(now.weekday));
  bool day = schedule.everyDay == 1 || (today >= 1 && schedule.weekdays[today - 1] == 1);
  // The day must match, and so must both the hour and the minute; seconds are not compared.
  return day && numberOf(schedule.hour) == now.hour && numberOf(schedule.minute) == now.minute;
}

platform::Outcome clsExitWindows::exitWindows(int option) {
  switch (option) {
  case 0:
    return power_.logOff();
  case 1:
    return power_.shutdown();
  case 2:
    return power_.restart();
  case 8:
    return power_.powerOff();
  default:
    return std::errc::invalid_argument;
  }
}

void Scheduler::loadSchedule() {
  app::SettingsStore settings(p_);
  // The settings are read before the lock is taken, so the lock is held only for the copy.
  Schedule fresh = readSchedule(settings);
  std::lock_guard lock(mutex_);
  schedule_ = fresh;
}

Schedule Scheduler::schedule() const {
  std::lock_guard lock(mutex_);
  return schedule_;
}

bool Scheduler::tick() {
  // exchange sets the flag and returns its old value, so a tick that arrives while another is
  // running returns at once.
  if (running_.exchange(true))
    return false; // a scheduled scan is still running
  struct Release {
    std::atomic<bool>& flag;
    // Release clears the flag on every way out of tick, the early returns included.
    ~Release() { flag = false; }
  } release{running_};

  platform::LocalDateTime now = p_.clock.localNow();
  // The firing key includes the date, so the same minute fires again on the next day. A second
  // tick within that minute, which 50-second ticks allow, is refused.
  std::array<int, 5> minute{now.year, now.month, now.day, now.hour, now.minute};
  Schedule schedule;
  {
    std::lock_guard lock(mutex_);
    if (!scheduleMatches(schedule_, now) || lastFired_ == minute)
      return false;
    lastFired_ = minute; // never twice within one minute
    // The schedule is copied under the lock and the actions run without it, so loadSchedule is not
    // blocked while a scan runs.
    schedule = schedule_;
  }
  if (actions_.mainPage)
    actions_.mainPage();
  // When scanMode is neither 1 nor 2, or the matching action is missing, no scan runs, but the
  // main page and the shutdown step still happen.
  if (schedule.scanMode == 1 && actions_.quickScan)
    actions_.quickScan();
  else if (schedule.scanMode == 2 && actions_.smartScan)
    actions_.smartScan();
  if (shutdownAfterActions)
    shutdownIfSet();
  return true;
}

// Option 1 of exitWindows is the shutdown. When the system refuses, a warning box shows the
// message of the outcome.
void Scheduler::shutdownIfSet() {
  // Read again now: the user may have changed it while the scan ran.
  if (numberOf(app::SettingsStore(p_).setting("shutdown")) == 1)
    if (platform::Outcome done = clsExitWindows(p_.power).exitWindows(1); !done)
      p_.notifier.messageBox("The computer could not be shut down: " + done.message(),
                             {std::string(), platform::MessageIcon::Warning});
}

ElapsedLabels elapsedTick(const ElapsedLabels& labels) {
  int tenths = numberOf(labels.tenths) + 1;
  int seconds = numberOf(labels.seconds);
  int minutes = numberOf(labels.minutes);
  // For example, "3", "59", "9" gives tenths 10, so tenths wraps to 0, seconds reaches 60 and
  // wraps to 0, and minutes becomes 4: {"4", "00", "0"}. Minutes have no upper limit.
  if (tenths > 9) {
    tenths = 0;
    if (++seconds > 59) {
      seconds = 0;
      ++minutes;
    }
  }
  // Sixteen bytes hold any int printed with "%02d", together with its terminator.
  char twoDigits[16];
  std::snprintf(twoDigits, sizeof twoDigits, "%02d", seconds);
  return {std::to_string(minutes), twoDigits, std::to_string(tenths)};
}

} // namespace quorvane::schedule
