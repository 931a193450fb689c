// SPDX-License-Identifier: Apache-2.0
// The settings page: start with the system, the file manager's scan entry, drive AutoRun, the
// action on a threat, the exclusions that last, the language, and "Restore System Default
// Settings".
#pragma once

#include "desktop/settings_page.h"
#include "ui/pages/page_support.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

namespace quorvane::ui {

class SettingsPage : public QWidget {
  Q_OBJECT
public:
  explicit SettingsPage(const PageServices& services, QWidget* parent = nullptr);

  /// Shows the stored values; filling the page changes nothing.
  void fill();
  /// "Restore System Default Settings", in the background.
  void restoreSystemDefaults();

Q_SIGNALS:
  void restoreFinished();
  /// Another language file was chosen and stored.
  void languageChosen();

private:
  /// What the switches act on.
  desktop::SettingsPage page() const;
  /// The row of exclusions: what is typed is added, what is chosen in the list removed; the list
  /// then shows what is stored, and a refusal is told in a message box.
  QWidget* exclusionsRow();
  void addExclusion();
  void removeExclusion();
  void showExclusions(const std::vector<std::string>& exclusions);

  const PageServices& services_;
  QCheckBox* startWithSystem_ = nullptr;
  QCheckBox* contextMenu_ = nullptr;
  QCheckBox* autorun_ = nullptr;
  QRadioButton* threatAction_[3] = {};
  QListWidget* exclusions_ = nullptr;
  QLineEdit* newExclusion_ = nullptr;
  QPushButton* restore_ = nullptr;
};

} // namespace quorvane::ui
