// SPDX-License-Identifier: Apache-2.0
// The quarantine page.
#include "ui/pages/quarantine_page.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quorvane::ui {

QuarantinePage::QuarantinePage(const PageServices& services, QWidget* parent)
    : QWidget(parent), services_(services) {
  auto* layout = new QVBoxLayout(this);
  // The first column gets no heading.
  QStringList headings = {""};
  for (desktop::LanguageText heading : desktop::kQuarantineHeadings)
    headings << services_.text(heading);
  model_ = new RecordListModel(headings, true, this);
  layout->addWidget(recordListView(model_, this), 1);
  auto* buttons = new QHBoxLayout();
  QPushButton* restore = captionedButton(services_.text(desktop::kRestoreCaption), this);
  connect(restore, &QPushButton::clicked, this,
          [this] { runInBackground(&desktop::QuarantinePage::restoreTicked); });
  QPushButton* remove = captionedButton(services_.text(desktop::kDeleteSelectedCaption), this);
  connect(remove, &QPushButton::clicked, this,
          [this] { runInBackground(&desktop::QuarantinePage::deleteTicked); });
  buttons->addWidget(restore);
  buttons->addWidget(remove);
  layout->addLayout(buttons);
}

void QuarantinePage::runInBackground(Command command) {
  // The whole page is off while a command runs, so a second restore or deletion cannot start on
  // the same rows; the done step turns it back on.
  setEnabled(false);
  platform::Platform& background = services_.background;
  services_.jobs.run(
      [&background, folder = services_.appFolder, command, rows = model_->rows()] {
        // The page is built on the background platform, whose questions and messages open on the
        // window's thread.
        desktop::QuarantinePage page(background, folder);
        (page.*command)(rows);
      },
      [this] {
        // Once the work is done, the page turns back on, reads the quarantine again and tells
        // listeners that the lists changed.
        setEnabled(true);
        refresh();
        Q_EMIT listsChanged();
      });
}

void QuarantinePage::refresh() {
  // Only each row's record is kept, moved out of the rows, for the list model.
  std::vector<threats::ThreatRecord> records;
  for (threats::QuarantineRow& row :
       desktop::QuarantinePage(services_.platform, services_.appFolder).rows())
    records.push_back(std::move(row.record));
  model_->setRecords(std::move(records));
}

} // namespace quorvane::ui
