// SPDX-License-Identifier: Apache-2.0
// The scheduled scan of a desktop window, whatever draws it: the window's scans run in the
// background, so the shutdown the schedule asks for waits until the scan it started has ended.
#pragma once

#include "platform/platform.h"
#include "schedule/scheduler.h"

#include <functional>

namespace quorvane::desktop {

class WindowSchedule {
public:
  /// `startQuickScan` and `startSmartScan` begin a run in the background and say whether one
  /// began (none does while another runs).
  WindowSchedule(platform::Platform& platform, std::function<void()> showMainPage,
                 std::function<bool()> startQuickScan, std::function<bool()> startSmartScan);

  /// The schedule, read again after the schedule page's "Save".
  void loadSchedule() { scheduler_.loadSchedule(); }
  schedule::Scheduler& scheduler() { return scheduler_; }
  /// Every schedule::kSchedulerTickMs: at the set minute, the main page and the chosen scan; the
  /// shutdown now when no scan began, else at scanFinished.
  void tick();
  /// A run has ended: the shutdown a scheduled scan left waiting, when "shutdown" is 1.
  void scanFinished();

private:
  bool shutdownAfterScan_ = false; ///< a scheduled scan runs; the shutdown waits for its end
  schedule::Scheduler scheduler_;
};

} // namespace quorvane::desktop
