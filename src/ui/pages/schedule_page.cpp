// SPDX-License-Identifier: Apache-2.0
// The schedule page.
#include "ui/pages/schedule_page.h"

#include "desktop/schedule_page.h"
#include "ui/qt_text.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quorvane::ui {

SchedulePage::SchedulePage(const PageServices& services, QWidget* parent)
    : QWidget(parent), services_(services) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(
      markupLabel("<h3>" + escapedText(services_.text(desktop::kScheduleTitle)) + "</h3>", this));
  auto* time = new QHBoxLayout();
  time->addWidget(plainLabel(services_.text(desktop::kStartAtCaption), this));
  hour_ = new QComboBox(this);
  hour_->setObjectName("starthour");
  for (int h = desktop::kFirstHour; h <= desktop::kLastHour; ++h)
    hour_->addItem(QString::number(h));
  minute_ = new QComboBox(this);
  minute_->setObjectName("startmin");
  for (int m = desktop::kFirstMinute; m <= desktop::kLastMinute; ++m)
    minute_->addItem(QString::number(m));
  time->addWidget(hour_);
  time->addWidget(plainLabel(":", this));
  time->addWidget(minute_);
  time->addStretch();
  layout->addLayout(time);

  auto* periodBox = new QGroupBox(services_.text(desktop::kPeriodTitle), this);
  auto* periodRow = new QHBoxLayout(periodBox);
  auto* periods = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    period_[i] = new QRadioButton(services_.text(desktop::kPeriodOptions[i]), periodBox);
    periods->addButton(period_[i]);
    periodRow->addWidget(period_[i]);
  }
  layout->addWidget(periodBox);

  auto* daysBox = new QGroupBox(services_.text(desktop::kDaysTitle), this);
  auto* days = new QGridLayout(daysBox);
  for (int i = 0; i < 7; ++i) {
    weekdays_[i] = new QCheckBox(services_.text(desktop::kDayOptions[i]), daysBox);
    weekdays_[i]->setObjectName(qText(schedule::kWeekdaySettings[i]));
    days->addWidget(weekdays_[i], i / 4, i % 4);
  }
  everyDay_ = new QCheckBox(services_.text(desktop::kEveryDayCaption), daysBox);
  everyDay_->setObjectName("everyweek_all");
  days->addWidget(everyDay_, 1, 3);
  layout->addWidget(daysBox);

  auto* modeBox = new QGroupBox(services_.text(desktop::kScanTypeTitle), this);
  auto* modeRow = new QHBoxLayout(modeBox);
  auto* modes = new QButtonGroup(this);
  for (int i = 0; i < 2; ++i)
    mode_[i] = new QRadioButton(services_.text(desktop::kScanTypeOptions[i]), modeBox);
  for (QRadioButton* b : mode_) {
    modes->addButton(b);
    modeRow->addWidget(b);
  }
  layout->addWidget(modeBox);
  shutdown_ = new QCheckBox(services_.text(desktop::kShutdownCaption), this);
  shutdown_->setObjectName("shutdown");
  layout->addWidget(shutdown_);
  QPushButton* saveButton = captionedButton(services_.text(desktop::kSaveCaption), this);
  connect(saveButton, &QPushButton::clicked, this, &SchedulePage::save);
  layout->addWidget(saveButton, 0, Qt::AlignLeft);
  layout->addStretch();
}

void SchedulePage::fill() {
  schedule::Schedule stored = desktop::SchedulePage(services_.platform).stored();
  // The lists show the stored texts, whatever they are.
  hour_->setCurrentIndex(hour_->findText(QString::fromStdString(stored.hour)));
  minute_->setCurrentIndex(minute_->findText(QString::fromStdString(stored.minute)));
  // Each stored number from 1 to 3 marks the button one place before it: scanPeriod 2 marks
  // period_[1]. Any other value does not mark a button.
  for (int i = 0; i < 3; ++i)
    period_[i]->setChecked(stored.scanPeriod == i + 1);
  for (int i = 0; i < 7; ++i)
    weekdays_[i]->setChecked(stored.weekdays[i] == 1);
  everyDay_->setChecked(stored.everyDay == 1);
  shutdown_->setChecked(stored.shutdown == 1);
  for (int i = 0; i < 2; ++i)
    mode_[i]->setChecked(stored.scanMode == i + 1);
}

void SchedulePage::save() {
  schedule::Schedule chosen;
  // When a list shows nothing chosen (index -1), "0" is stored rather than the list's empty
  // current text.
  chosen.hour = hour_->currentIndex() < 0 ? "0" : hour_->currentText().toStdString();
  chosen.minute = minute_->currentIndex() < 0 ? "0" : minute_->currentText().toStdString();
  // When no period button is marked, scanPeriod keeps whatever value schedule::Schedule starts
  // with. The same holds for scanMode further down.
  for (int i = 0; i < 3; ++i)
    if (period_[i]->isChecked())
      chosen.scanPeriod = i + 1;
  for (int i = 0; i < 7; ++i)
    chosen.weekdays[i] = weekdays_[i]->isChecked() ? 1 : 0;
  chosen.everyDay = everyDay_->isChecked() ? 1 : 0;
  chosen.shutdown = shutdown_->isChecked() ? 1 : 0;
  for (int i = 0; i < 2; ++i)
    if (mode_[i]->isChecked())
      chosen.scanMode = i + 1;
  // The schedule is stored through a new desktop::SchedulePage before saved() is emitted, so a
  // receiver that reads it back sees the new values.
  desktop::SchedulePage(services_.platform).save(chosen);
  Q_EMIT saved();
}

} // namespace quorvane::ui
