// SPDX-License-Identifier: Apache-2.0
// The small widgets several pages use.
#include "ui/pages/page_support.h"

#include <QHeaderView>

namespace quorvane::ui {

// The accessible name repeats the caption, so a screen reader announces the same words the button
// shows; callers pass the translated caption, so the object name follows the chosen language too.
QPushButton* captionedButton(const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(caption);
  button->setAccessibleName(caption);
  return button;
}

QTableView* recordListView(QAbstractItemModel* model, QWidget* parent) {
  auto* view = new QTableView(parent);
  view->setModel(model);
  // The last column takes whatever width the others leave.
  view->horizontalHeader()->setStretchLastSection(true);
  // Clicks select whole rows, so a caller reading selectedRows() from the view's selection model
  // gets one index per highlighted row.
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The vertical header is hidden, so no row numbers are shown.
  view->verticalHeader()->hide();
  return view;
}

QComboBox* languageChooser(const PageServices& services, QWidget* parent,
                           std::function<void()> chosen) {
  auto* chooser = new QComboBox(parent);
  chooser->setObjectName("language");
  for (const std::string& file : services.language.availableLanguages())
    chooser->addItem(QString::fromStdString(file));
  // This runs before the connection below, so showing the stored file does not store it again or
  // call `chosen`.
  chooser->setCurrentText(QString::fromStdString(services.language.currentFile()));
  app::Language& language = services.language;
  // textActivated fires only when the user picks an entry, not when the text is set from code;
  // `language` is held by reference, which holds because the window owns the services and outlives
  // its pages.
  QObject::connect(chooser, &QComboBox::textActivated, parent,
                   [&language, chosen = std::move(chosen)](const QString& file) {
                     language.chooseLanguage(file.toStdString());
                     chosen();
                   });
  return chooser;
}

} // namespace quorvane::ui
