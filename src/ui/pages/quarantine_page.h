// SPDX-License-Identifier: Apache-2.0
// The quarantine: the files it holds, restored or deleted in the background.
#pragma once

#include "desktop/record_pages.h"
#include "threats/quarantine.h"
#include "ui/list_models.h"
#include "ui/pages/page_support.h"

#include <QWidget>

#include <vector>

namespace quorvane::ui {

class QuarantinePage : public QWidget {
  Q_OBJECT
public:
  explicit QuarantinePage(const PageServices& services, QWidget* parent = nullptr);

  /// Reads the quarantine's index again.
  void refresh();

Q_SIGNALS:
  /// A restore or deletion has done its work in the background.
  void listsChanged();

private:
  using Command = void (desktop::QuarantinePage::*)(const std::vector<threats::QuarantineRow>&);
  /// Runs a command of the page on the rows ticked, in the background.
  void runInBackground(Command command);

  const PageServices& services_;
  RecordListModel* model_ = nullptr;
};

} // namespace quorvane::ui
