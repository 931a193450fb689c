// SPDX-License-Identifier: Apache-2.0
// The detected-threat list and its commands.
#include "winui/pages/results_page.h"

#include "winui/background_jobs.h"
#include "winui/pages/page_support.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace quorvane::winui {

namespace {

// The four command buttons take the ids from kCommand on, one per entry of kCommands and in the
// same order, so kCommand + i runs kCommands[i].
enum ControlId { kListLabel = 100, kList, kSelectAll, kCommand /* four */ };

// Each caption is paired with the command its button runs; command() and build() both index this
// array with the same offset from kCommand.
constexpr std::pair<desktop::LanguageText, desktop::ResultsCommand> kCommands[] = {
    {desktop::kDeleteSelectedCaption, desktop::ResultsCommand::Delete},
    {desktop::kQuarantineSelectedCaption, desktop::ResultsCommand::Quarantine},
    {desktop::kMarkSafeSelectedCaption, desktop::ResultsCommand::MarkSafe},
    {desktop::kRemoveFromMemoryCaption, desktop::ResultsCommand::RemoveFromMemory}};

} // namespace

ResultsPage::ResultsPage(const PageServices& services, scan::ScanRunner& runner,
                         std::function<bool()> scanRunning)
    : Page(services), runner_(runner), scanRunning_(std::move(scanRunning)) {}

void ResultsPage::build() {
  HWND page = window();
  listLabel_ = headingLabel(page, kListLabel, std::string(desktop::kResultsTitle));
  std::vector<ListColumn> columns;
  for (const std::string& heading : desktop::threatListHeadings(services_.language))
    columns.push_back({heading, 160});
  list_ = makeListView(page, kList, columns, true);
  // buttons_[0] is Select all; buttons_[1] to buttons_[4] hold the four commands.
  buttons_[0] = makeButton(page, kSelectAll, std::string(selectAllButton_.caption()));
  for (int i = 0; i < 4; ++i)
    buttons_[i + 1] = makeButton(page, kCommand + i, services_.text(kCommands[i].first));
  refresh();
}

void ResultsPage::layout(int width, int height) {
  fitHeading(listLabel_, dpi());
  PageFlow flow(width, dpi());
  flow.text(listLabel_);
  int buttonHeight = scaled(28);
  std::vector<PageFlow::Item> items;
  // Counts the button rows by laying the buttons out left to right and wrapping when the next one
  // would not fit; at a scale of one, five 120-wide buttons in a 400-wide page take 128, 256 and
  // 384, then the fourth would reach 504 and starts row 2.
  int lineWidth = 0, lines = 1;
  for (HWND button : buttons_) {
    int w = std::min(buttonWidth(button, dpi()), flow.innerWidth());
    if (lineWidth > 0 && lineWidth + w > flow.innerWidth()) {
      ++lines;
      lineWidth = 0;
    }
    lineWidth += w + scaled(8);
    items.push_back({button, w});
  }
  // The list takes what is left above the button rows (28 plus a 6 gap each, and 18 more), but
  // never less than 60.
  int listHeight = std::max(
      height - flow.top() - lines * (buttonHeight + scaled(6)) - scaled(18), scaled(60));
  flow.line(list_, listHeight);
  // The file name and what was found at their size (a quarter each of a narrow list), the path
  // the rest.
  int fileColumn = std::min(scaled(160), flow.innerWidth() / 4);
  int threatColumn = std::min(scaled(160), flow.innerWidth() / 4);
  ListView_SetColumnWidth(list_, 0, fileColumn);
  // Column 1, the path, gets the rest; at a scale of one in an 800-wide list the columns are 160,
  // 800 - 160 - 160 - 24 = 456, and 160.
  ListView_SetColumnWidth(
      list_, 1, std::max(flow.innerWidth() - fileColumn - threatColumn - scaled(24), fileColumn));
  ListView_SetColumnWidth(list_, 2, threatColumn);
  flow.row(items, buttonHeight);
}

void ResultsPage::refresh() {
  const threats::ScanResults& results = runner_.results();
  std::vector<std::vector<std::string>> rows;
  for (const threats::ThreatRow& row : results.rows)
    rows.push_back(desktop::threatRowTexts(row));
  // While the page sets the ticks itself, notify() ignores the item-changed messages they raise,
  // so the results are not written back from their own values.
  filling_ = true;
  setListRows(list_, rows);
  for (std::size_t i = 0; i < results.rows.size(); ++i) {
    setListRowTicked(list_, static_cast<int>(i), results.rows[i].checked);
  }
  filling_ = false;
}

bool ResultsPage::command(int id, int code, HWND) {
  if (code != BN_CLICKED)
    return false;
  if (id == kSelectAll) {
    selectAllButton_.press(runner_.results());
    setWindowText(buttons_[0], selectAllButton_.caption());
    refresh();
    return true;
  }
  if (id >= kCommand && id < kCommand + 4) {
    runInBackground(kCommands[id - kCommand].second);
    return true;
  }
  return false;
}

bool ResultsPage::notify(const NMHDR& header, LRESULT& result) {
  if (header.hwndFrom != list_)
    return false;
  threats::ScanResults& results = runner_.results();
  if (header.code == LVN_ITEMCHANGED) {
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    if (filling_ || change.iItem < 0 ||
        static_cast<std::size_t>(change.iItem) >= results.rows.size() ||
        !(change.uChanged & LVIF_STATE))
      return false;
    // Only a change of the state image, the tick box, counts; selection or focus changes pass
    // through untouched.
    if (!((change.uNewState ^ change.uOldState) & LVIS_STATEIMAGEMASK))
      return false;
    threats::tickThreatRow(results, static_cast<std::size_t>(change.iItem),
                           listRowTicked(list_, change.iItem));
    // Redraws the row so its colour follows the new tick.
    ListView_RedrawItems(list_, change.iItem, change.iItem);
    result = 0;
    return true;
  }
  // Any other list notification goes to the row painter, which gets no colour for a row index past
  // the results.
  return drawRowColours(header, result, [&results](std::size_t row) {
    return row < results.rows.size() ? desktop::rowColour(results.rows[row]) : std::nullopt;
  });
  return false;
}

void ResultsPage::runInBackground(desktop::ResultsCommand command) {
  // "Remove Threat from memory" acts on the rows highlighted in the list.
  std::vector<std::size_t> highlighted;
  // Collects every row selected in the list, in order, starting from the top.
  for (int row = ListView_GetNextItem(list_, -1, LVNI_SELECTED); row >= 0;
       row = ListView_GetNextItem(list_, row, LVNI_SELECTED))
    highlighted.push_back(static_cast<std::size_t>(row));
  // The highlight is only written into the results while no scan is running and no command is
  // already at work.
  if (!(scanRunning_ && scanRunning_()) && !commands_.busy())
    desktop::highlightRows(runner_.results(), highlighted);
  // The work changes a copy; the list shown stays as it is until the work is done.
  std::shared_ptr<desktop::ResultsCommandRun::Work> work = commands_.begin(
      command, runner_.results(), runner_.autostartReferences(), scanRunning_ && scanRunning_());
  // When begin() gives no work, nothing runs and the page stays enabled.
  if (!work)
    return;
  ::EnableWindow(window(), FALSE);
  services_.jobs.run(
      [this, work] {
        // Runs in the background against the copy held by `work`.
        desktop::ResultsCommandRun::carryOut(*work, services_.background, services_.appFolder);
      },
      [this, work] {
        // Back on the page's side, the finished copy is handed to the runner's results before the
        // list is read again.
        commands_.finish(*work, runner_.results());
        ::EnableWindow(window(), TRUE);
        refresh();
        if (listsChanged)
          listsChanged();
      });
}

} // namespace quorvane::winui
