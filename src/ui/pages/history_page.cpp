// SPDX-License-Identifier: Apache-2.0
// The recent-scan history.
#include "ui/pages/history_page.h"

#include "desktop/record_pages.h"

#include <QVBoxLayout>

namespace quorvane::ui {

// The model gets the translated headings from kHistoryHeadings. Its rows stay empty until
// refresh() is called.
HistoryPage::HistoryPage(const PageServices& services, QWidget* parent)
    : QWidget(parent), services_(services) {
  auto* layout = new QVBoxLayout(this);
  QStringList headings;
  for (desktop::LanguageText heading : desktop::kHistoryHeadings)
    headings << services_.text(heading);
  model_ = new RecordListModel(headings, false, this);
  layout->addWidget(recordListView(model_, this), 1);
  QPushButton* clear = captionedButton(services_.text(desktop::kClearHistoryCaption), this);
  connect(clear, &QPushButton::clicked, this, [this] {
    // A temporary desktop::HistoryPage clears the stored history. Then refresh() reads the log
    // again, so the view shows what is left.
    desktop::HistoryPage(services_.platform, services_.appFolder).clearHistory();
    refresh();
  });
  layout->addWidget(clear);
}

void HistoryPage::refresh() {
  // Each call builds a new reader and replaces every row of the model.
  model_->setRecords(desktop::HistoryPage(services_.platform, services_.appFolder).records());
}

} // namespace quorvane::ui
