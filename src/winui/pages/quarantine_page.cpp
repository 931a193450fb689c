// SPDX-License-Identifier: Apache-2.0
// The quarantine page.
#include "winui/pages/quarantine_page.h"

#include "desktop/navigation.h"
#include "winui/background_jobs.h"

#include <algorithm>

namespace quorvane::winui {

namespace {
enum ControlId { kTitle = 100, kList, kRestore, kDelete };
} // namespace

QuarantinePage::QuarantinePage(const PageServices& services) : Page(services) {}

// The column headings are looked up in the current language, and the list has ticks.
void QuarantinePage::build() {
  title_ = headingLabel(window(), kTitle, services_.text(desktop::kQuarantineTitle));
  std::vector<std::string> headings;
  for (desktop::LanguageText heading : desktop::kQuarantineHeadings)
    headings.push_back(services_.text(heading));
  list_.create(window(), kList, std::move(headings), true);
  restore_ = makeButton(window(), kRestore, services_.text(desktop::kRestoreCaption));
  delete_ = makeButton(window(), kDelete, services_.text(desktop::kDeleteSelectedCaption));
}

// The list takes the height that is left: at 96 dpi with a 500-pixel page, the flow at 40 and one
// line of buttons, it gets 500 - 40 - 34 - 18 = 408, but never less than 60.
void QuarantinePage::layout(int width, int height) {
  fitHeading(title_, dpi());
  PageFlow flow(width, dpi());
  flow.line(title_, wrappedHeight(title_, flow.innerWidth()));
  int buttonHeight = scaled(28);
  // Two buttons may wrap onto two lines on a narrow page.
  int buttonsWidth = buttonWidth(restore_, dpi()) + buttonWidth(delete_, dpi()) + scaled(8);
  int buttonLines = buttonsWidth > flow.innerWidth() ? 2 : 1;
  int listHeight = std::max(height - flow.top() - buttonLines * (buttonHeight + scaled(6)) -
                                scaled(18),
                            scaled(60));
  flow.line(list_.window(), listHeight);
  list_.fitColumns(flow.innerWidth(), dpi());
  flow.row({{restore_, buttonWidth(restore_, dpi())}, {delete_, buttonWidth(delete_, dpi())}},
           buttonHeight);
}

bool QuarantinePage::command(int id, int code, HWND) {
  // Only clicks count, and only from the two buttons.
  if (code != BN_CLICKED)
    return false;
  if (id == kRestore)
    runInBackground(&desktop::QuarantinePage::restoreTicked);
  else if (id == kDelete)
    runInBackground(&desktop::QuarantinePage::deleteTicked);
  else
    return false;
  return true;
}

bool QuarantinePage::notify(const NMHDR& header, LRESULT& result) {
  return list_.notify(header, result);
}

void QuarantinePage::runInBackground(Command command) {
  ::EnableWindow(window(), FALSE);
  platform::Platform& background = services_.background;
  services_.jobs.run(
      [&background, folder = services_.appFolder, command, rows = list_.rows()] {
        desktop::QuarantinePage page(background, folder);
        (page.*command)(rows);
      },
      [this] {
        ::EnableWindow(window(), TRUE);
        refresh();
        if (listsChanged)
          listsChanged();
      });
}

// The rows are read again from the quarantine; only their records are kept, and setRecords clears
// every tick.
void QuarantinePage::refresh() {
  std::vector<threats::ThreatRecord> records;
  for (threats::QuarantineRow& row :
       desktop::QuarantinePage(services_.platform, services_.appFolder).rows())
    records.push_back(std::move(row.record));
  list_.setRecords(std::move(records));
}

} // namespace quorvane::winui
