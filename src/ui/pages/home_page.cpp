// SPDX-License-Identifier: Apache-2.0
// The main page.
#include "ui/pages/home_page.h"

#include "desktop/home_page.h"
#include "ui/pictures.h"
#include "ui/qt_text.h"
#include "update/manual_update.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <memory>

namespace quorvane::ui {

// Builds the header, one button row for each entry of kScanChoices, the hidden protection
// overview, four status labels and the update row. It then fills the labels at once through
// refreshStatus().
HomePage::HomePage(const PageServices& services, QWidget* parent)
    : QWidget(parent), services_(services) {
  auto* layout = new QVBoxLayout(this);
  auto* header = new QHBoxLayout();
  auto* logo = plainLabel(this);
  logo->setPixmap(shieldPicture(true, 48));
  header->addWidget(logo);
  header->addWidget(
      markupLabel("<h2>" + escapedText(services_.text("000", "Quorvane Antimalware")) + "</h2>",
                  this),
      1);
  layout->addLayout(header);
  for (const desktop::ScanChoiceText& s : desktop::kScanChoices) {
    auto* row = new QHBoxLayout();
    QPushButton* b = captionedButton(services_.text(s.captionKey, s.caption), this);
    b->setMinimumWidth(140);
    // The lambda captures the kind of scan for this row and only emits the matching request
    // signal. Starting the scan is left to whatever is connected to these signals.
    connect(b, &QPushButton::clicked, this, [this, scan = s.scan] {
      switch (scan) {
      case scan::ScanKind::Quick:
        Q_EMIT quickScanRequested();
        break;
      case scan::ScanKind::Smart:
        Q_EMIT smartScanRequested();
        break;
      case scan::ScanKind::Custom:
        Q_EMIT customScanRequested();
        break;
      }
    });
    row->addWidget(b);
    row->addWidget(plainLabel(services_.text(s.descriptionKey, s.description), this), 1);
    layout->addLayout(row);
  }
  // The protection overview: each line says its state in words, with a sign and a colour.
  overviewBox_ = new QGroupBox(services_.text("205", "Protection status"), this);
  QGroupBox* overview = overviewBox_;
  overview->setObjectName("overview");
  auto* grid = new QGridLayout(overview);
  const char* names[] = {"protection", "database", "lastScan"};
  // Line i takes grid rows 2i and 2i+1. The sign spans both rows in column 0, with the title above
  // the detail in column 1. For example, the database line (i=1) uses rows 2 and 3 and gets the
  // names "databaseSign", "databaseTitle" and "databaseDetail".
  for (int i = 0; i < 3; ++i) {
    OverviewLine& line = overview_[i];
    line.sign = markupLabel(QString(), overview);
    line.sign->setObjectName(QString(names[i]) + "Sign");
    line.title = markupLabel(QString(), overview);
    line.title->setObjectName(QString(names[i]) + "Title");
    line.detail = plainLabel(overview);
    line.detail->setObjectName(QString(names[i]) + "Detail");
    line.detail->setWordWrap(true);
    grid->addWidget(line.sign, i * 2, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(line.title, i * 2, 1);
    grid->addWidget(line.detail, i * 2 + 1, 1);
  }
  protectionSwitch_ = new QCheckBox("Real-time protection", overview);
  protectionSwitch_->setObjectName("protectionSwitch");
  protectionSwitch_->setAccessibleName("Real-time protection on");
  // toggled fires for any change, including changes made in code, which is why refreshStatus
  // blocks it while it sets the box.
  connect(protectionSwitch_, &QCheckBox::toggled, this, [this] { Q_EMIT protectionToggled(); });
  grid->addWidget(protectionSwitch_, 0, 2, Qt::AlignTop);
  grid->setColumnStretch(1, 1);
  overview->hide(); // until the window gives what it shows
  layout->addWidget(overview);

  lastScan_ = plainLabel(this);
  threats_ = plainLabel(this);
  lastUpdate_ = plainLabel(this);
  database_ = plainLabel(this);
  for (QLabel* label : {lastScan_, threats_, lastUpdate_, database_})
    layout->addWidget(label);
  auto* update = new QHBoxLayout();
  checkUpdate_ = captionedButton(services_.text("033", "Check update Now"), this);
  connect(checkUpdate_, &QPushButton::clicked, this, &HomePage::checkUpdateNow);
  update->addWidget(checkUpdate_);
  updateProgress_ = new QProgressBar(this);
  updateProgress_->setObjectName("updateProgress");
  updateProgress_->hide();
  update->addWidget(updateProgress_, 1);
  updateOutcome_ = plainLabel(this);
  updateOutcome_->setObjectName("updateOutcome");
  update->addWidget(updateOutcome_, 1);
  update->addStretch();
  layout->addLayout(update);
  layout->addStretch();

  // While the server is being asked, this timer moves the bar one step each second.
  updateBarTimer_.setInterval(1000);
  connect(&updateBarTimer_, &QTimer::timeout, this, [this] {
    // The bar stops one step below its maximum. With the range 0..101 set in checkUpdateNow, it
    // moves up to 100 and waits there, because 100 < 101-1 is false. It never looks finished until
    // real progress arrives.
    if (updateProgress_->value() < updateProgress_->maximum() - 1)
      updateProgress_->setValue(updateProgress_->value() + 1);
  });
  refreshStatus();
}

void HomePage::refreshStatus() {
  desktop::HomePageInfo info =
      desktop::homePageStatus(services_.platform, services_.appFolder, services_.language);
  lastScan_->setText(QString::fromStdString(info.lastScan));
  threats_->setText(QString::fromStdString(info.threats));
  lastUpdate_->setText(QString::fromStdString(info.lastUpdate));
  database_->setText(QString::fromStdString(info.database));
  // protectionOn and keyCount are set from outside the page. Until both are set, only the four
  // text labels are filled and the overview box stays hidden.
  if (!protectionOn || !keyCount)
    return;
  bool on = protectionOn();
  desktop::ProtectionOverview overview =
      desktop::protectionOverview(services_.platform, services_.appFolder, on, keyCount());
  const desktop::StatusLine* lines[] = {&overview.protection, &overview.database,
                                        &overview.lastScan};
  for (int i = 0; i < 3; ++i) {
    // The level picks a colour, a sign and a word. The word also becomes the accessible name and
    // the "level" property, so the state can be read without the colour.
    desktop::StatusLook look = desktop::statusLook(lines[i]->level);
    overview_[i].sign->setText(
        QString("<span style=\"color:%1; font-size:16pt; font-weight:bold\">%2</span>")
            .arg(look.colour, QString::fromUtf8(look.sign)));
    overview_[i].sign->setAccessibleName(look.word);
    overview_[i].sign->setProperty("level", look.word);
    overview_[i].title->setText("<b>" + escapedText(qText(lines[i]->title)) + "</b>");
    overview_[i].detail->setText(QString::fromStdString(lines[i]->detail));
  }
  // The blocker keeps setChecked from emitting toggled until the end of the function. Bringing the
  // box in line with the real state is therefore not reported as a request to switch protection.
  QSignalBlocker quiet(protectionSwitch_);
  protectionSwitch_->setChecked(on);
  overviewBox_->show();
}

void HomePage::checkUpdateNow() {
  // While a check runs, the button is disabled and later calls return here, so only one check goes
  // at a time. The completion step enables the button again.
  if (!checkUpdate_->isEnabled())
    return;
  checkUpdate_->setEnabled(false);
  // The background work and the completion step share these two values. outcome starts as Failed
  // and is overwritten with what checkUpdateNow returns.
  auto outcome = std::make_shared<update::UpdateOutcome>(update::UpdateOutcome::Failed);
  auto failure = std::make_shared<std::string>();
  updateOutcome_->setText(qText(desktop::kCheckingForUpdates));
  // Progress is reported from the background work, so invokeMethod, with the page as context, runs
  // the update on the page's thread. Once real percentages arrive, the creeping timer stops and
  // the range changes to 0..100.
  auto progress = [this](int percent) {
    QMetaObject::invokeMethod(this, [this, percent] {
      updateBarTimer_.stop();
      updateProgress_->setRange(0, 100);
      updateProgress_->setValue(percent);
      updateProgress_->show();
    });
  };
  // The extra step of the range keeps the creeping bar short of full.
  updateProgress_->setRange(0, 101);
  updateProgress_->setValue(0);
  // The work uses services_.background rather than the page's platform. The second lambda restores
  // the button, hides the bar, shows the outcome and reads the status again. That way the update
  // and database lines reflect what the check changed, and then updateFinished is emitted with the
  // outcome as a number.
  services_.jobs.run(
      [this, outcome, failure, progress] {
        update::ManualUpdate check(services_.background, services_.appFolder);
        check.progress = progress;
        // The bar moves once the question is answered and the server is being asked.
        check.asked = [this] {
          // asked is also called by the background work, so showing the bar and starting the timer
          // go through invokeMethod to the page's thread, where the timer belongs.
          QMetaObject::invokeMethod(this, [this] {
            updateProgress_->show();
            updateBarTimer_.start();
          });
        };
        *outcome = check.checkUpdateNow();
        *failure = check.failure();
      },
      [this, outcome, failure] {
        updateBarTimer_.stop();
        updateProgress_->hide();
        checkUpdate_->setEnabled(true);
        // The text shown is built from both the outcome and the failure message of the check.
        updateOutcome_->setText(qText(desktop::manualUpdateOutcomeText(*outcome, *failure)));
        refreshStatus();
        Q_EMIT updateFinished(static_cast<int>(*outcome));
      });
}

} // namespace quorvane::ui
