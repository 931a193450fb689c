// SPDX-License-Identifier: Apache-2.0
// The threat alert window.
#include "ui/alert_window.h"

#include "desktop/alert.h"
#include "ui/pictures.h"
#include "ui/qt_text.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quorvane::ui {
namespace {

// Builds a flat, borderless button styled to look like a hyperlink. Its object name starts as the
// caption; the constructor replaces it for the close and safe-list buttons.
QPushButton* link(const QString& caption, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(caption);
  b->setFlat(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet("QPushButton { color: #0b5cad; text-align: left; border: none; padding: 1px; }"
                   "QPushButton:hover { text-decoration: underline; }");
  return b;
}

} // namespace

// Builds the whole window, places it just below the free area and starts the rise at once, so the
// window slides up as soon as it is shown.
AlertWindow::AlertWindow(platform::Platform& platform, std::string appFolder,
                         const app::Language& language, threats::AlertRecord record, bool safeLink,
                         QRect area, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), p_(platform),
      folder_(std::move(appFolder)), record_(std::move(record)), area_(area) {
  // Closing destroys the window, so whoever keeps a pointer to it must stop using that pointer
  // once closed() is emitted.
  setAttribute(Qt::WA_DeleteOnClose);
  // The program lives on in the notification area when its last window, the alert, goes.
  setAttribute(Qt::WA_QuitOnClose, false);
  // The alert appears on top without taking the focus from whatever the user is working in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowTitle(qText(desktop::kAlertTitle));
  setObjectName("alert");
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet("#alert { background: #fff8f0; border: 1px solid #c0392b; }");

  auto* layout = new QVBoxLayout(this);
  auto* header = new QHBoxLayout();
  auto* picture = plainLabel(this);
  picture->setPixmap(areaPicture(AreaPicture::Threat, 28));
  header->addWidget(picture);
  // The title goes into a markup label, so it is escaped first. The file's name below goes into a
  // plain label and is shown literally.
  auto* heading = markupLabel("<b>" + escapedText(qText(desktop::kAlertTitle)) + "</b>", this);
  heading->setObjectName("heading");
  header->addWidget(heading, 1);
  QPushButton* close = link(QString::fromUtf8("\u2715"), this);
  close->setObjectName("close");
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  header->addWidget(close);
  layout->addLayout(header);

  auto* file = plainLabel(qText(record_.name), this);
  file->setObjectName("file");
  file->setStyleSheet("font-weight: bold; color: #c0392b;");
  layout->addWidget(file);
  auto* found = plainLabel(qText(desktop::alertThreatText(record_)), this);
  found->setObjectName("threat");
  layout->addWidget(found);
  // Only the notice and the safe-list caption are looked up in the chosen language; the other
  // captions are used as they stand.
  auto* notice =
      plainLabel(qText(desktop::captionIn(language, desktop::kThreatRemovedNotice)), this);
  notice->setObjectName("notice");
  notice->setWordWrap(true);
  layout->addWidget(notice);

  QPushButton* remove = link(qText(desktop::kDeleteThisFileCaption), this);
  QPushButton* quarantine = link(qText(desktop::kQuarantineThisFileCaption), this);
  QPushButton* leave = link(qText(desktop::kLeaveThisFileCaption), this);
  QPushButton* more = link(qText(desktop::kReadMoreCaption), this);
  QPushButton* safe = link(qText(desktop::captionIn(language, desktop::kMarkSafeCaption)), this);
  safe->setObjectName("safe");
  connect(remove, &QPushButton::clicked, this, &AlertWindow::deleteThisFile);
  connect(quarantine, &QPushButton::clicked, this, &AlertWindow::quarantineThisFile);
  connect(leave, &QPushButton::clicked, this, &AlertWindow::leaveThisFile);
  connect(more, &QPushButton::clicked, this, &AlertWindow::readMore);
  connect(safe, &QPushButton::clicked, this, &AlertWindow::markSafe);
  for (QPushButton* b : {remove, quarantine, leave, more, safe})
    layout->addWidget(b);

  // Every link is created and connected first; alertParts then decides which links, and whether
  // the notice, are visible.
  desktop::AlertParts parts = desktop::alertParts(p_, safeLink);
  notice->setVisible(parts.removedNotice);
  for (QPushButton* b : {remove, quarantine, leave})
    b->setVisible(parts.choices);
  safe->setVisible(parts.safeLink);

  // The width is fixed first, so adjustSize only settles the height. With a free area ending at x
  // 1919 and y 1039, the window starts at x 1590, y 1040, just outside the free area.
  setFixedWidth(330);
  adjustSize();
  // The top edge at the bottom of the free area, the right edge at its right edge.
  move(area_.right() + 1 - width(), area_.bottom() + 1);

  slide_.setInterval(kAlertSlideMs);
  connect(&slide_, &QTimer::timeout, this, &AlertWindow::step);
  hold_.setInterval(kAlertHoldMs);
  hold_.setSingleShot(true);
  // After the hold, the same slide timer runs again, now moving the window down.
  connect(&hold_, &QTimer::timeout, this, [this] {
    phase_ = Phase::Sinking;
    slide_.start();
  });
  slide_.start();
}

// Runs on each tick of the slide timer. Rising, the top moves up by kAlertSlideStep but never past
// freeBottom minus the height: with freeBottom 1040 and height 180 it goes 1040, 1032, and so on,
// stops at 860 after 23 ticks, and then the hold starts. Sinking, it moves down until the top
// reaches freeBottom and then closes. Shown does nothing.
void AlertWindow::step() {
  const int freeBottom = area_.bottom() + 1;
  if (phase_ == Phase::Rising) {
    int top = std::max(y() - kAlertSlideStep, freeBottom - height());
    move(x(), top);
    if (top + height() <= freeBottom) {
      slide_.stop();
      phase_ = Phase::Shown;
      hold_.start();
    }
    return;
  }
  if (phase_ == Phase::Sinking) {
    move(x(), y() + kAlertSlideStep);
    if (y() >= freeBottom) {
      slide_.stop();
      close();
    }
  }
}

// An empty work means the choice has nothing to do. Otherwise runWork receives the work if it is
// set, or else the work runs right here on the window's platform. The window closes in every case.
void AlertWindow::act(desktop::AlertChoice choice) {
  if (Work work = desktop::alertWork(choice, folder_, record_)) {
    if (runWork)
      runWork(std::move(work));
    else
      work(p_);
  }
  close();
}

void AlertWindow::deleteThisFile() {
  act(desktop::AlertChoice::Delete);
}

void AlertWindow::quarantineThisFile() {
  act(desktop::AlertChoice::Quarantine);
}

void AlertWindow::leaveThisFile() {
  act(desktop::AlertChoice::Leave);
}

void AlertWindow::markSafe() {
  act(desktop::AlertChoice::MarkSafe);
}

// Unlike the other links, this one leaves the window open.
void AlertWindow::readMore() {
  desktop::openReadMorePage(p_, folder_, record_);
}

// Every way of closing comes here: the cross, a choice, the end of the sink, or a close from
// outside. The timers stop so that no further step moves a closing window.
void AlertWindow::closeEvent(QCloseEvent* event) {
  slide_.stop();
  hold_.stop();
  Q_EMIT closed();
  event->accept();
}

} // namespace quorvane::ui
