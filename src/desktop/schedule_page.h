// SPDX-License-Identifier: Apache-2.0
// What the schedule page shows and stores, whatever draws it: the start time, the period, the
// days, the scan and the shutdown after it.
#pragma once

#include "desktop/texts.h"
#include "platform/platform.h"
#include "schedule/scheduler.h"

#include <array>

namespace quorvane::desktop {

inline constexpr LanguageText kScheduleTitle{"031", "Schedule Scan"};
inline constexpr LanguageText kStartAtCaption{"034", "Start at"};
inline constexpr LanguageText kPeriodTitle{"035", "Scan period"};
/// The periods, in the order of the stored numbers 1, 2, 3.
inline constexpr std::array<LanguageText, 3> kPeriodOptions = {
    LanguageText{"194", "Once"}, LanguageText{"195", "Weekly"}, LanguageText{"196", "Monthly"}};
inline constexpr LanguageText kDaysTitle{"176", "Days"};
/// Monday to Sunday, as the schedule's weekdays.
inline constexpr std::array<LanguageText, 7> kDayOptions = {
    LanguageText{"187", "Monday"},    LanguageText{"188", "Tuesday"},
    LanguageText{"189", "Wednesday"}, LanguageText{"190", "Thursday"},
    LanguageText{"191", "Friday"},    LanguageText{"192", "Saturday"},
    LanguageText{"193", "Sunday"}};
inline constexpr LanguageText kEveryDayCaption{"177", "Every day"};
inline constexpr LanguageText kScanTypeTitle{"178", "Scan type"};
/// The scans, in the order of the stored numbers 1, 2.
inline constexpr std::array<LanguageText, 2> kScanTypeOptions = {LanguageText{"004", "Quick Scan"},
                                                                 LanguageText{"005", "Smart Scan"}};
inline constexpr LanguageText kShutdownCaption{"179", "Shutdown PC automatically after scan"};
inline constexpr LanguageText kSaveCaption{"180", "Save"};

/// The hours offered: 0 to 23.
inline constexpr int kFirstHour = 0, kLastHour = 23;
/// The minutes offered: 1 to 59 (0 is not offered; a stored 0 still counts).
inline constexpr int kFirstMinute = 1, kLastMinute = 59;

class SchedulePage {
public:
  explicit SchedulePage(platform::Platform& platform) : p_(platform) {}

  /// The stored schedule, each value as stored.
  schedule::Schedule stored();
  /// Save: every value as text. A time not chosen is stored as "0".
  void save(const schedule::Schedule& chosen);

private:
  platform::Platform& p_;
};

} // namespace quorvane::desktop
