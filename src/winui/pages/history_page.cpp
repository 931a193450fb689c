// SPDX-License-Identifier: Apache-2.0
// The recent-scan history.
#include "winui/pages/history_page.h"

#include "desktop/record_pages.h"
#include "desktop/navigation.h"
#include "desktop/texts.h"

#include <algorithm>

namespace quorvane::winui {

namespace {
enum ControlId { kTitle = 100, kList, kClear };
} // namespace

HistoryPage::HistoryPage(const PageServices& services) : Page(services) {}

void HistoryPage::build() {
  // The page's heading names the list that follows it.
  title_ = headingLabel(window(), kTitle, services_.text(desktop::kHistoryTitle));
  std::vector<std::string> headings;
  for (desktop::LanguageText heading : desktop::kHistoryHeadings)
    headings.push_back(services_.text(heading));
  // The headings are read in the chosen language when the page is built, so a language change
  // needs a new page.
  list_.create(window(), kList, std::move(headings), false);
  clear_ = makeButton(window(), kClear, services_.text(desktop::kClearHistoryCaption));
}

void HistoryPage::layout(int width, int height) {
  fitHeading(title_, dpi());
  PageFlow flow(width, dpi());
  flow.line(title_, wrappedHeight(title_, flow.innerWidth()));
  int buttonHeight = scaled(28);
  // The list takes whatever room is left below the heading after the button row and a 30-pixel
  // margin, with a floor of 60. For example, at 96 dpi with height 400 and the heading ending at
  // 50: 400 - 50 - 28 - 30 = 292.
  int listHeight = std::max(height - flow.top() - buttonHeight - scaled(30), scaled(60));
  flow.line(list_.window(), listHeight);
  // The columns are fitted after the list has its width, so they share the inner width.
  list_.fitColumns(flow.innerWidth(), dpi());
  flow.row({{clear_, buttonWidth(clear_, dpi())}}, buttonHeight);
}

bool HistoryPage::command(int id, int code, HWND) {
  if (id != kClear || code != BN_CLICKED)
    return false;
  // A desktop::HistoryPage is made fresh for each call; the page caches no records.
  desktop::HistoryPage(services_.platform, services_.appFolder).clearHistory();
  // The list is read again so it shows the cleared log at once.
  refresh();
  return true;
}

void HistoryPage::refresh() {
  list_.setRecords(desktop::HistoryPage(services_.platform, services_.appFolder).records());
}

} // namespace quorvane::winui
