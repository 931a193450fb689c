// SPDX-License-Identifier: Apache-2.0
// The schedule page.
#include "winui/pages/schedule_page.h"

#include "desktop/schedule_page.h"
#include "winui/pages/page_support.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quorvane::winui {

namespace {

// kPeriod to kPeriod + 2 are the three period buttons, kWeekday to kWeekday + 6 the seven days,
// and kMode and kMode + 1 the two scan types.
enum ControlId {
  kTitle = 100,
  kTimeLabel,
  kHour,
  kColon,
  kMinute,
  kPeriodBox,
  kPeriod,                  // three
  kDaysBox = kPeriod + 3,
  kWeekday,                 // seven
  kEveryDay = kWeekday + 7,
  kModeBox,
  kMode,                    // two
  kShutdown = kMode + 2,
  kSave,
};

// Makes the texts of every number from `first` to `last` inclusive, numbers(0, 3) giving "0", "1",
// "2", "3"; `first` above `last` gives none.
std::vector<std::string> numbers(int first, int last) {
  std::vector<std::string> items;
  for (int n = first; n <= last; ++n)
    items.push_back(std::to_string(n));
  return items;
}

/// Selects the item whose text is `text`, or none.
void selectText(HWND box, const std::string& text) {
  std::wstring wide = wideText(text);
  // Searching from index -1 covers the whole list; a missing text yields CB_ERR (-1), and
  // selecting -1 clears the selection.
  auto index = ::SendMessageW(box, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                              reinterpret_cast<LPARAM>(wide.c_str()));
  ::SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}


} // namespace

SchedulePage::SchedulePage(const PageServices& services) : Page(services) {}

void SchedulePage::build() {
  HWND page = window();
  title_ = headingLabel(page, kTitle, services_.text(desktop::kScheduleTitle));
  timeLabel_ = makeLabel(page, kTimeLabel, services_.text(desktop::kStartAtCaption));
  hour_ = makeDropDownList(page, kHour, numbers(desktop::kFirstHour, desktop::kLastHour), -1);
  colon_ = makeLabel(page, kColon, ":");
  minute_ =
      makeDropDownList(page, kMinute, numbers(desktop::kFirstMinute, desktop::kLastMinute), -1);
  periodBox_ = makeGroupBox(page, kPeriodBox, services_.text(desktop::kPeriodTitle));
  // The first option of each radio group starts ticked until fill() sets the stored one.
  for (int i = 0; i < 3; ++i)
    period_[i] =
        makeRadioButton(page, kPeriod + i, services_.text(desktop::kPeriodOptions[i]), i == 0);
  daysBox_ = makeGroupBox(page, kDaysBox, services_.text(desktop::kDaysTitle));
  for (int i = 0; i < 7; ++i)
    weekdays_[i] = makeCheckBox(page, kWeekday + i, services_.text(desktop::kDayOptions[i]));
  everyDay_ = makeCheckBox(page, kEveryDay, services_.text(desktop::kEveryDayCaption));
  modeBox_ = makeGroupBox(page, kModeBox, services_.text(desktop::kScanTypeTitle));
  for (int i = 0; i < 2; ++i)
    mode_[i] =
        makeRadioButton(page, kMode + i, services_.text(desktop::kScanTypeOptions[i]), i == 0);
  shutdown_ = makeCheckBox(page, kShutdown, services_.text(desktop::kShutdownCaption));
  save_ = makeButton(page, kSave, services_.text(desktop::kSaveCaption));
  paintWithinGroupBoxes(page);
  endOptionGroups(page);
  scroll_.attach(page);
  // Shows the stored schedule once the controls exist.
  fill();
}

void SchedulePage::layout(int width, int height) {
  fitHeading(title_, dpi());
  PageFlow flow(scroll_.width(width, dpi()), dpi(), scroll_.offset());
  flow.text(title_);
  int line = scaled(24);
  flow.row({{timeLabel_, textWidth(timeLabel_) + scaled(6)},
            {hour_, scaled(64)},
            {colon_, textWidth(colon_) + scaled(2)},
            {minute_, scaled(64)}},
           line);
  // A group box around the rows of options placed inside it.
  auto group = [&](HWND box, const std::vector<PageFlow::Item>& items) {
    int top = flow.top();
    // Leaves room at the top of the box for its caption; the box then spans from `top` to below
    // its row.
    flow.gap(20);
    flow.row(items, line, scaled(10));
    ::MoveWindow(box, flow.left(), top, flow.innerWidth(), flow.top() - top, TRUE);
    flow.gap(6);
  };
  // The text plus room for the button's own tick or circle.
  auto width4 = [&](HWND button) { return textWidth(button) + scaled(28); };
  group(periodBox_, {{period_[0], width4(period_[0])},
                     {period_[1], width4(period_[1])},
                     {period_[2], width4(period_[2])}});
  std::vector<PageFlow::Item> days;
  // All seven days share the width of the widest day, at least 24, so they line up evenly.
  int dayWidth = scaled(24);
  for (HWND day : weekdays_)
    dayWidth = std::max(dayWidth, width4(day));
  for (HWND day : weekdays_)
    days.push_back({day, dayWidth});
  days.push_back({everyDay_, width4(everyDay_)});
  group(daysBox_, days);
  group(modeBox_, {{mode_[0], width4(mode_[0])}, {mode_[1], width4(mode_[1])}});
  flow.text(shutdown_, 0);
  flow.gap(4);
  flow.row({{save_, buttonWidth(save_, dpi())}}, scaled(28));
  // When the scroll state reports a change, the layout runs once more with it.
  if (scroll_.fit(flow.top(), height, dpi()))
    layout(width, height);
}

bool SchedulePage::command(int id, int code, HWND) {
  if (id == kSave && code == BN_CLICKED) {
    save();
    return true;
  }
  return false;
}

void SchedulePage::fill() {
  schedule::Schedule stored = desktop::SchedulePage(services_.platform).stored();
  // The lists show the stored texts, whatever they are.
  selectText(hour_, stored.hour);
  selectText(minute_, stored.minute);
  // Stored periods 1 to 3 tick the matching button; any other value leaves none ticked.
  for (int i = 0; i < 3; ++i)
    setButtonTicked(period_[i], stored.scanPeriod == i + 1);
  for (int i = 0; i < 7; ++i)
    setButtonTicked(weekdays_[i], stored.weekdays[static_cast<std::size_t>(i)] == 1);
  setButtonTicked(everyDay_, stored.everyDay == 1);
  setButtonTicked(shutdown_, stored.shutdown == 1);
  for (int i = 0; i < 2; ++i)
    setButtonTicked(mode_[i], stored.scanMode == i + 1);
}

void SchedulePage::save() {
  auto listText = [](HWND box) {
    // With nothing selected, the stored text is "0".
    return ::SendMessageW(box, CB_GETCURSEL, 0, 0) < 0 ? std::string("0") : windowText(box);
  };
  schedule::Schedule chosen;
  chosen.hour = listText(hour_);
  chosen.minute = listText(minute_);
  // The period is the number of the last ticked button, 1 to 3; with none ticked it keeps the
  // Schedule default.
  for (int i = 0; i < 3; ++i)
    if (buttonTicked(period_[i]))
      chosen.scanPeriod = i + 1;
  for (int i = 0; i < 7; ++i)
    chosen.weekdays[static_cast<std::size_t>(i)] = buttonTicked(weekdays_[i]) ? 1 : 0;
  chosen.everyDay = buttonTicked(everyDay_) ? 1 : 0;
  chosen.shutdown = buttonTicked(shutdown_) ? 1 : 0;
  for (int i = 0; i < 2; ++i)
    if (buttonTicked(mode_[i]))
      chosen.scanMode = i + 1;
  desktop::SchedulePage(services_.platform).save(chosen);
  // Listeners are told only after the schedule has been stored.
  if (saved)
    saved();
}

} // namespace quorvane::winui
