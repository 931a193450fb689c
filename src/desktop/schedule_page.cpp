// SPDX-License-Identifier: Apache-2.0
// The schedule page's values.
#include "desktop/schedule_page.h"

#include "app/settings.h"

namespace quorvane::desktop {

// Reads and writes the schedule through a settings store opened afresh on the platform for each
// call, so nothing is kept between calls.
schedule::Schedule SchedulePage::stored() {
  app::SettingsStore settings(p_);
  return schedule::readSchedule(settings);
}

void SchedulePage::save(const schedule::Schedule& chosen) {
  app::SettingsStore settings(p_);
  schedule::writeSchedule(settings, chosen);
}

} // namespace quorvane::desktop
