// SPDX-License-Identifier: Apache-2.0
// The settings page.
#include "ui/pages/settings_page.h"

#include "desktop/settings_page.h"
#include "repair/restore_defaults.h"
#include "ui/qt_text.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quorvane::ui {

// The checkboxes and option buttons here listen to clicked, not toggled. The setChecked calls in
// fill() therefore never reach the platform, and only a user's click changes a setting.
SettingsPage::SettingsPage(const PageServices& services, QWidget* parent)
    : QWidget(parent), services_(services) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(
      markupLabel("<h3>" + escapedText(services_.text(desktop::kSettingsTitle)) + "</h3>", this));
  // The switches act on the user's clicks only: filling the page changes nothing.
  startWithSystem_ = new QCheckBox(services_.text(desktop::kStartWithSystemCaption), this);
  startWithSystem_->setObjectName("startWithSystem");
  // A true result from setStartWithSystem puts the box back to the mark it had before the click.
  // This keeps the box in step with the entry; the context menu box below works the same way.
  connect(startWithSystem_, &QCheckBox::clicked, this, [this](bool on) {
    if (page().setStartWithSystem(on))
      startWithSystem_->setChecked(!on); // the entry could not be changed
  });
  contextMenu_ = new QCheckBox(services_.text(desktop::kContextMenuCaption), this);
  contextMenu_->setObjectName("contextMenu");
  connect(contextMenu_, &QCheckBox::clicked, this, [this](bool on) {
    if (page().setContextMenu(on))
      contextMenu_->setChecked(!on);
  });
  autorun_ = new QCheckBox(services_.text(desktop::kAutorunCaption), this);
  autorun_->setObjectName("autorun");
  // The result of setAutorunDisabled is not checked, so this box always keeps the mark the click
  // gave it.
  connect(autorun_, &QCheckBox::clicked, this, [this](bool on) { page().setAutorunDisabled(on); });
  for (QCheckBox* box : {startWithSystem_, contextMenu_, autorun_})
    layout->addWidget(box);

  auto* actionBox = new QGroupBox(services_.text(desktop::kThreatActionTitle), this);
  auto* actionLayout = new QVBoxLayout(actionBox);
  auto* actions = new QButtonGroup(this);
  // Each lambda captures its own i. Clicking option 1 therefore calls chooseThreatAction(1), and
  // the stored action is the option's index from 0 to 2.
  for (int i = 0; i < 3; ++i) {
    threatAction_[i] =
        new QRadioButton(services_.text(desktop::kThreatActionOptions[i]), actionBox);
    actions->addButton(threatAction_[i]);
    actionLayout->addWidget(threatAction_[i]);
    connect(threatAction_[i], &QRadioButton::clicked, this,
            [this, i] { page().chooseThreatAction(i); });
  }
  layout->addWidget(actionBox);
  // exclusionsRow() creates exclusions_ and newExclusion_. It must run before fill() or
  // showExclusions() is used.
  layout->addWidget(exclusionsRow());

  auto* row = new QHBoxLayout();
  row->addWidget(plainLabel(services_.text(desktop::kLanguageCaption), this));
  row->addWidget(languageChooser(services_, this, [this] { Q_EMIT languageChosen(); }), 1);
  layout->addLayout(row);
  restore_ = captionedButton(services_.text(desktop::kRestoreDefaultsCaption), this);
  connect(restore_, &QPushButton::clicked, this, &SettingsPage::restoreSystemDefaults);
  layout->addWidget(restore_, 0, Qt::AlignLeft);
  layout->addStretch();
}

// Every value shown here comes from a single call to page().state(), taken when fill() starts.
void SettingsPage::fill() {
  desktop::SettingsPageState state = page().state();
  startWithSystem_->setChecked(state.startWithSystem);
  contextMenu_->setChecked(state.contextMenu);
  autorun_->setChecked(state.autorunDisabled);
  // No option is marked when none was chosen yet.
  for (QRadioButton* option : threatAction_)
    option->group()->setExclusive(false);
  for (int i = 0; i < 3; ++i)
    threatAction_[i]->setChecked(state.threatAction == i);
  for (QRadioButton* option : threatAction_)
    option->group()->setExclusive(true);
  showExclusions(state.exclusions);
}

QWidget* SettingsPage::exclusionsRow() {
  auto* box = new QGroupBox(services_.text(desktop::kExclusionsCaption), this);
  auto* boxLayout = new QVBoxLayout(box);
  exclusions_ = new QListWidget(box);
  exclusions_->setObjectName("exclusions");
  exclusions_->setSelectionMode(QAbstractItemView::SingleSelection);
  // The list is capped at about six lines of text. Longer lists scroll inside it.
  exclusions_->setMaximumHeight(exclusions_->fontMetrics().height() * 6);
  boxLayout->addWidget(exclusions_);
  auto* editRow = new QHBoxLayout();
  newExclusion_ = new QLineEdit(box);
  newExclusion_->setObjectName("newExclusion");
  newExclusion_->setPlaceholderText("^/home/me/builds$");
  connect(newExclusion_, &QLineEdit::returnPressed, this, &SettingsPage::addExclusion);
  editRow->addWidget(newExclusion_, 1);
  QPushButton* add = captionedButton(services_.text(desktop::kAddExclusionCaption), box);
  connect(add, &QPushButton::clicked, this, &SettingsPage::addExclusion);
  editRow->addWidget(add);
  QPushButton* remove = captionedButton(services_.text(desktop::kRemoveExclusionCaption), box);
  connect(remove, &QPushButton::clicked, this, &SettingsPage::removeExclusion);
  editRow->addWidget(remove);
  boxLayout->addLayout(editRow);
  return box;
}

void SettingsPage::addExclusion() {
  // An empty result means the expression was accepted. Any other text is the reason it was
  // refused.
  std::string problem = page().addExclusion(newExclusion_->text().toStdString());
  if (problem.empty())
    newExclusion_->clear(); // kept to be mended otherwise
  else
    services_.platform.notifier.messageBox(problem);
  // The list is rebuilt from the stored state whether the exclusion was added or refused, so it
  // never shows an entry that was not stored.
  showExclusions(page().state().exclusions);
}

void SettingsPage::removeExclusion() {
  QListWidgetItem* chosen = exclusions_->currentItem();
  if (!chosen)
    return;
  // The stored bytes, not the shown text: a name that is not UTF-8 is removed all the same.
  QByteArray stored = chosen->data(Qt::UserRole).toByteArray();
  std::string problem = page().removeExclusion(std::string_view(stored.data(), stored.size()));
  if (!problem.empty())
    services_.platform.notifier.messageBox(problem);
  showExclusions(page().state().exclusions);
}

void SettingsPage::showExclusions(const std::vector<std::string>& exclusions) {
  // Each item shows the expression decoded as UTF-8 and keeps its exact bytes under Qt::UserRole.
  // removeExclusion() reads those bytes back.
  exclusions_->clear();
  for (const std::string& expression : exclusions) {
    auto* item = new QListWidgetItem(qText(expression), exclusions_);
    item->setData(Qt::UserRole,
                  QByteArray(expression.data(), static_cast<qsizetype>(expression.size())));
  }
}

void SettingsPage::restoreSystemDefaults() {
  // The button stays disabled until the job's completion callback runs, so a second restore cannot
  // start while one is running.
  restore_->setEnabled(false);
  platform::Platform& background = services_.background;
  // The background platform is captured by reference, so services_.background must outlive the
  // job. The second callback re-enables the button and emits restoreFinished once the worker
  // thread has ended.
  services_.jobs.run([&background] { repair::restoreSystemDefaults(background); },
                     [this] {
                       restore_->setEnabled(true);
                       Q_EMIT restoreFinished();
                     });
}

// A new desktop::SettingsPage is built on every call, from the platform and the app folder. No
// state is kept on this object between handlers.
desktop::SettingsPage SettingsPage::page() const {
  return desktop::SettingsPage(services_.platform, services_.appFolder);
}

} // namespace quorvane::ui
