// SPDX-License-Identifier: Apache-2.0
// The scheduled scan of a desktop window.
#include "desktop/window_schedule.h"

namespace quorvane::desktop {

// The two scan actions record whether their background run actually began, so that a scheduled
// shutdown can wait for that run to end.
WindowSchedule::WindowSchedule(platform::Platform& platform, std::function<void()> showMainPage,
                               std::function<bool()> startQuickScan,
                               std::function<bool()> startSmartScan)
    : scheduler_(platform,
                 schedule::ScanActions{
                     std::move(showMainPage),
                     [this, start = std::move(startQuickScan)] { shutdownAfterScan_ = start(); },
                     [this, start = std::move(startSmartScan)] { shutdownAfterScan_ = start(); }}) {
  // This turns off the scheduler's own shutdown after its actions; this class calls shutdownIfSet
  // itself, at the moment the scan allows it.
  scheduler_.shutdownAfterActions = false;
  scheduler_.loadSchedule();
}

// When the actions ran but no scan began, for example because another was running, the shutdown
// happens now; otherwise scanFinished performs it.
void WindowSchedule::tick() {
  if (scheduler_.tick() && !shutdownAfterScan_)
    scheduler_.shutdownIfSet();
}

void WindowSchedule::scanFinished() {
  if (!shutdownAfterScan_)
    return;
  // The flag is cleared first so that a later run that ends does not repeat the shutdown.
  shutdownAfterScan_ = false;
  scheduler_.shutdownIfSet();
}

} // namespace quorvane::desktop
