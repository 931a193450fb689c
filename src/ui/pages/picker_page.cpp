// SPDX-License-Identifier: Apache-2.0
// The custom scan's folder picker.
#include "ui/pages/picker_page.h"

#include "desktop/picker_page.h"
#include "ui/qt_text.h"

#include <QDir>
#include <QFileSystemModel>
#include <QVBoxLayout>

namespace quorvane::ui {

PickerPage::PickerPage(const PageServices& services, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(plainLabel(services.text(desktop::kSelectDriveCaption), this));
  drives_ = new QComboBox(this);
  // Items are added before the drive signal is connected below, so filling the list leaves the
  // tree at the model's own root until the user picks a drive.
  for (const std::string& root :
       desktop::pickerRoots(services.platform, QDir::homePath().toStdString()))
    drives_->addItem(QString::fromStdString(root));
  layout->addWidget(drives_);
  layout->addWidget(plainLabel(services.text(desktop::kSelectFolderCaption), this));
  auto* model = new QFileSystemModel(this);
  // Folders and files alike: a single file can be picked and checked on its own.
  model->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
  // The model watches from the file system root; picking a drive only changes which index the tree
  // shows.
  model->setRootPath("/");
  tree_ = new QTreeView(this);
  tree_->setObjectName("folders");
  tree_->setModel(model);
  // Column 0 holds the name; the size, type and date columns of QFileSystemModel are hidden.
  for (int column = 1; column < model->columnCount(); ++column)
    tree_->hideColumn(column);
  layout->addWidget(tree_, 1);
  layout->addWidget(plainLabel(services.text(desktop::kCurrentPathCaption), this));
  pickedPath_ = plainLabel(this);
  layout->addWidget(pickedPath_);
  startScanning_ = captionedButton(services.text(desktop::kStartScanningCaption), this);
  // The button stays off until a click in the tree has put a path in the label.
  startScanning_->setEnabled(false);
  layout->addWidget(startScanning_);
  connect(drives_, &QComboBox::currentTextChanged, this,
          [this, model](const QString& root) { tree_->setRootIndex(model->index(root)); });
  connect(tree_, &QTreeView::clicked, this, [this, model](const QModelIndex& index) {
    // Any entry clicked, folder or file, becomes the path.
    pickedPath_->setText(model->filePath(index));
    startScanning_->setEnabled(true);
  });
  connect(startScanning_, &QPushButton::clicked, this,
          [this] { Q_EMIT scanRequested(pickedPath_->text()); });
}

void PickerPage::reset() {
  // Back to the state the constructor leaves: no path, button off; the drive and the tree's
  // position are kept.
  pickedPath_->clear();
  startScanning_->setEnabled(false);
}

} // namespace quorvane::ui
