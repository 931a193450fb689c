// SPDX-License-Identifier: Apache-2.0
// The schedule page: the time, period, days, kind of scan and shutdown of the scheduled scan.
#pragma once

#include "winui/page.h"
#include "winui/pages/page_support.h"

#include <functional>

namespace quorvane::winui {

class SchedulePage : public Page {
public:
  explicit SchedulePage(const PageServices& services);

  /// Shows the stored schedule.
  void fill();
  void refresh() override { fill(); }
  /// "Save": stores what the page shows.
  void save();

  /// A schedule was stored.
  std::function<void()> saved;

protected:
  void build() override;
  void layout(int width, int height) override;
  bool command(int id, int code, HWND control) override;

private:
  HWND title_ = nullptr;
  HWND timeLabel_ = nullptr;
  HWND hour_ = nullptr;
  HWND colon_ = nullptr;
  HWND minute_ = nullptr;
  HWND periodBox_ = nullptr;
  HWND period_[3] = {};
  HWND daysBox_ = nullptr;
  HWND weekdays_[7] = {};
  HWND everyDay_ = nullptr;
  HWND modeBox_ = nullptr;
  HWND mode_[2] = {};
  HWND shutdown_ = nullptr;
  HWND save_ = nullptr;
  PageScroll scroll_;
};

} // namespace quorvane::winui
