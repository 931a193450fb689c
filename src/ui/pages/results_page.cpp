// SPDX-License-Identifier: Apache-2.0
// The detected-threat list and its commands.
#include "ui/pages/results_page.h"

#include "ui/qt_text.h"

#include <QGridLayout>
#include <QItemSelectionModel>
#include <QVBoxLayout>

#include <memory>

namespace quorvane::ui {

ResultsPage::ResultsPage(const PageServices& services, scan::ScanRunner& runner,
                         std::function<bool()> scanRunning, QWidget* parent)
    : QWidget(parent), services_(services), runner_(runner), scanRunning_(std::move(scanRunning)) {
  auto* layout = new QVBoxLayout(this);
  QStringList headings;
  for (const std::string& heading : desktop::threatListHeadings(services_.language))
    headings.push_back(qText(heading));
  model_ = new ThreatListModel(runner_.results(), headings, this);
  view_ = recordListView(model_, this);
  // The path wide enough to read; what was found takes the rest.
  view_->setColumnWidth(1, 160);
  view_->setColumnWidth(2, 380);
  layout->addWidget(view_, 1);
  // Three to a row: five captions side by side would make the window wider than small screens.
  auto* buttons = new QGridLayout();
  selectAll_ = captionedButton(qText(selectAllButton_.caption()), this);
  connect(selectAll_, &QPushButton::clicked, this, [this] {
    selectAllButton_.press(runner_.results());
    selectAll_->setText(qText(selectAllButton_.caption()));
    refresh();
  });
  const std::pair<desktop::LanguageText, desktop::ResultsCommand> commands[] = {
      {desktop::kDeleteSelectedCaption, desktop::ResultsCommand::Delete},
      {desktop::kQuarantineSelectedCaption, desktop::ResultsCommand::Quarantine},
      {desktop::kMarkSafeSelectedCaption, desktop::ResultsCommand::MarkSafe},
      {desktop::kRemoveFromMemoryCaption, desktop::ResultsCommand::RemoveFromMemory}};
  std::vector<QPushButton*> shown = {selectAll_};
  for (const auto& [caption, command] : commands) {
    QPushButton* b = captionedButton(services_.text(caption), this);
    connect(b, &QPushButton::clicked, this,
            [this, command = command] { runInBackground(command); });
    shown.push_back(b);
  }
  int at = 0;
  for (QPushButton* b : shown) {
    buttons->addWidget(b, at / 3, at % 3);
    ++at;
  }
  layout->addLayout(buttons);
}

void ResultsPage::refresh() {
  model_->reload();
}

void ResultsPage::runInBackground(desktop::ResultsCommand command) {
  // "Remove Threat from memory" acts on the rows highlighted in the view.
  std::vector<std::size_t> highlighted;
  for (const QModelIndex& index : view_->selectionModel()->selectedRows())
    highlighted.push_back(static_cast<std::size_t>(index.row()));
  if (!scanRunning_() && !commands_.busy())
    desktop::highlightRows(runner_.results(), highlighted);
  // The work changes a copy; the list shown stays as it is until the work is done.
  std::shared_ptr<desktop::ResultsCommandRun::Work> work = commands_.begin(
      command, runner_.results(), runner_.autostartReferences(), scanRunning_());
  if (!work)
    return;
  setEnabled(false);
  services_.jobs.run(
      [this, work] {
        desktop::ResultsCommandRun::carryOut(*work, services_.background, services_.appFolder);
      },
      [this, work] {
        commands_.finish(*work, runner_.results());
        setEnabled(true);
        refresh();
        Q_EMIT listsChanged();
      });
}

} // namespace quorvane::ui
