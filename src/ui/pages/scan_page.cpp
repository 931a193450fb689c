// SPDX-License-Identifier: Apache-2.0
// The scan page.
#include "ui/pages/scan_page.h"

#include "desktop/scan_page.h"
#include "ui/pictures.h"
#include "ui/qt_text.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane::ui {

ScanPage::ScanPage(const PageServices& services, QWidget* parent)
    : QWidget(parent), services_(services) {
  auto* layout = new QVBoxLayout(this);
  auto* box = new QGroupBox(services_.text(desktop::kAreaBoxTitle), this);
  auto* grid = new QVBoxLayout(box);
  for (const desktop::AreaText& area : desktop::kAreaTexts) {
    auto* panel = new QWidget(box);
    auto* row = new QHBoxLayout(panel);
    // Titles and subtitles are escaped, so markup characters in a translation show as text inside
    // the bold and line-break markup.
    row->addWidget(markupLabel(QString("<b>%1</b><br>%2")
                                   .arg(escapedText(area.title), escapedText(area.subtitle)),
                               panel),
                   1);
    areaCounts_[area.area] = plainLabel("0", panel);
    areaStatus_[area.area] = plainLabel(panel);
    // This needs the status label created just above, because showPending writes to
    // areaStatus_[area].
    showPending(area.area);
    row->addWidget(areaCounts_[area.area]);
    row->addWidget(areaStatus_[area.area]);
    // Every area gets a panel here; startRun hides those its run does not cover.
    panels_[area.area] = panel;
    grid->addWidget(panel);
  }
  layout->addWidget(box);
  status_ = plainLabel(this);
  nowChecking_ = plainLabel(services_.text(desktop::kNowCheckingCaption), this);
  files_ = plainLabel(qText(desktop::filesScannedLine(0)), this);
  elapsed_ = plainLabel(qText(run_.elapsed()), this);
  rate_ = plainLabel(this);
  rate_->setObjectName("rate");
  notice_ = plainLabel(this);
  // The time and the pace side by side: one line less.
  auto* timing = new QHBoxLayout();
  timing->addWidget(elapsed_);
  timing->addWidget(rate_);
  timing->addStretch();
  layout->addWidget(status_);
  layout->addWidget(nowChecking_);
  layout->addWidget(files_);
  layout->addLayout(timing);
  layout->addWidget(notice_);
  activity_ = new QProgressBar(this);
  activity_->setObjectName("scanProgress");
  // With both ends at 0, Qt shows a moving busy bar; showBar later sets the range from run_.bar().
  activity_->setRange(0, 0); // busy until the length of the run is known
  activity_->hide();
  layout->addWidget(activity_);
  auto* summaryBox = new QGroupBox(services_.text(desktop::kSummaryTitle), this);
  auto* summaryLayout = new QVBoxLayout(summaryBox);
  // The four summary lines start with their captions alone; showFinished replaces them with
  // summaryLines.
  for (int i = 0; i < 4; ++i) {
    summary_[i] = plainLabel(services_.text(desktop::kSummaryCaptions[i]), summaryBox);
    summaryLayout->addWidget(summary_[i]);
  }
  layout->addWidget(summaryBox);
  // Room the page does not need gathers above the buttons, not between the lines.
  layout->addStretch(1);
  auto* buttons = new QHBoxLayout();
  pause_ = captionedButton(services_.text(desktop::kPauseCaption), this);
  cancel_ = captionedButton(services_.text(desktop::kCancelCaption), this);
  dangerous_ = captionedButton(services_.text(desktop::kDangerousFilesCaption), this);
  // Hidden until a threat is recorded or a run ends with threats.
  dangerous_->hide();
  connect(pause_, &QPushButton::clicked, this, &ScanPage::pauseClicked);
  connect(cancel_, &QPushButton::clicked, this, &ScanPage::cancelClicked);
  connect(dangerous_, &QPushButton::clicked, this, &ScanPage::dangerousFilesClicked);
  buttons->addWidget(pause_);
  buttons->addWidget(cancel_);
  buttons->addWidget(dangerous_);
  layout->addLayout(buttons);

  // Every 100 ms the clock reads run_'s elapsed text, and the pace is worked out from
  // filesScanned_ and the milliseconds since running_ started (0 if it never started); an empty
  // pace line leaves the last one shown.
  clockTimer_.setInterval(100);
  connect(&clockTimer_, &QTimer::timeout, this, [this] {
    elapsed_->setText(qText(run_.tickClock()));
    if (std::string pace =
            desktop::filesPerSecondLine(filesScanned_, running_.isValid() ? running_.elapsed() : 0, false);
        !pace.empty())
      rate_->setText(qText(pace));
  });
  animationTimer_.setInterval(100);
  connect(&animationTimer_, &QTimer::timeout, this, [this] {
    // The count check skips an area without a panel, because areaStatus_[area] would otherwise
    // insert a null label and use it.
    if (std::optional<desktop::RunProgress::Animation> shown = run_.tickAnimation())
      if (areaStatus_.count(shown->area))
        areaStatus_[shown->area]->setPixmap(animationFrame(shown->frame));
  });
}

void ScanPage::showPending(scan::ScanArea area) {
  areaStatus_[area]->setPixmap(areaPicture(AreaPicture::Pending));
  // The "status" property (pending, threat or clean) marks the label's state next to its picture.
  areaStatus_[area]->setProperty("status", "pending");
  // A picture alone says nothing to a reader.
  areaStatus_[area]->setAccessibleName(qText(desktop::areaStatusWord(desktop::AreaStatus::Pending)));
}

void ScanPage::startRun(ScanKind kind, const std::vector<scan::ScanArea>& areas) {
  for (auto& [area, panel] : panels_) {
    // Panels of areas outside `areas` are hidden, but every panel is reset, so a later run that
    // shows them starts at 0 and pending.
    panel->setVisible(std::find(areas.begin(), areas.end(), area) != areas.end());
    areaCounts_[area]->setText("0");
    showPending(area);
  }
  // Read when shown, so a language change applies at once.
  status_->setText(qText(desktop::runStartLine(
      services_.language.readLanguageText(desktop::kScanInProgress.key,
                                          desktop::kScanInProgress.text),
      kind)));
  nowChecking_->setText(qText(desktop::nowCheckingLine({})));
  nowChecking_->show();
  files_->setText(qText(desktop::filesScannedLine(0)));
  notice_->clear();
  dangerous_->hide();
  pause_->setText(qText(desktop::pauseCaption(false)));
  pause_->setEnabled(true);
  // run_ starts before its elapsed text and bar are read below, so both show the new run, not the
  // last one.
  run_.start(kind, areas);
  elapsed_->setText(qText(run_.elapsed()));
  clockTimer_.start();
  filesScanned_ = 0;
  // running_ restarts with filesScanned_ at 0, so the first pace counts only this run's files.
  running_.start();
  rate_->clear();
  showBar();
  animationTimer_.start();
  activity_->show();
}

void ScanPage::showChecking(const QString& path, qlonglong filesScanned) {
  nowChecking_->setText(qText(desktop::nowCheckingLine(path.toStdString())));
  files_->setText(qText(desktop::filesScannedLine(filesScanned)));
  // Kept for the clock's pace line, which runs on its own timer.
  filesScanned_ = filesScanned;
}

void ScanPage::showProgress(qlonglong done, qlonglong total) {
  // The bar is drawn again only when run_ says the shown progress changed.
  if (run_.showProgress(done, total))
    showBar();
}

void ScanPage::showBar() {
  // A maximum of 0 keeps the bar busy.
  activity_->setRange(0, run_.bar().maximum);
  activity_->setValue(run_.bar().value);
}

void ScanPage::showThreatDetected() {
  dangerous_->show();
}

void ScanPage::showAreaDone(scan::ScanArea area, int count) {
  // run_ learns of the finished area before the bar is redrawn, so the bar counts it.
  run_.areaDone(area, count);
  showAreaResult(area, count);
  showBar();
}

void ScanPage::showAreaResult(scan::ScanArea area, int count) {
  // Areas without a panel are ignored; operator[] would add a null label.
  if (!areaCounts_.count(area))
    return;
  areaCounts_[area]->setText(QString::number(count));
  areaStatus_[area]->setPixmap(areaPicture(count > 0 ? AreaPicture::Threat : AreaPicture::Clean));
  areaStatus_[area]->setProperty("status", count > 0 ? "threat" : "clean");
  // run_ must hold the result before run_.status(area) is read for the accessible name; for
  // example, count 2 gives the threat picture, the text "2" and run_'s word for that area.
  run_.setAreaResult(area, count);
  areaStatus_[area]->setAccessibleName(qText(desktop::areaStatusWord(run_.status(area))));
}

void ScanPage::showPaused(bool paused) {
  pause_->setText(qText(desktop::pauseCaption(paused)));
  // Only the clock timer stops while paused; the animation timer goes on.
  if (paused)
    clockTimer_.stop();
  else
    clockTimer_.start();
}

void ScanPage::showCancelling() {
  status_->setText(qText(desktop::kCancellingLine));
}

void ScanPage::showFinished(int threats, const scan::ScanState& state) {
  clockTimer_.stop();
  activity_->hide();
  pause_->setEnabled(false);
  nowChecking_->hide();
  // An empty status from the scan gives the plain finished line.
  status_->setText(qText(state.status.empty() ? desktop::kFinishedLine : state.status));
  files_->setText(qText(desktop::filesScannedLine(state.filesScanned)));
  filesScanned_ = state.filesScanned;
  qint64 ms = running_.isValid() ? running_.elapsed() : 0;
  // The final pace is shown only when some time passed since running_ started; otherwise the rate
  // line keeps its last text.
  if (ms > 0)
    rate_->setText(qText(desktop::filesPerSecondLine(filesScanned_, ms, true)));
  // Every kind of scan fills the summary (a Smart Scan's once said "No internet connection", a
  // Custom Scan's once showed its captions alone).
  std::array<std::string, 4> lines = desktop::summaryLines(state.summary);
  for (int i = 0; i < 4; ++i)
    summary_[i]->setText(qText(lines[i]));
  // Only panels the state marks as shown get a count and a picture; the others keep what they had.
  for (const auto& [area, panel] : desktop::areaPanels(state))
    if (panel.shown)
      showAreaResult(area, panel.count);
  // The animation stops after the area results are drawn.
  animationTimer_.stop();
  notice_->setText(qText(scan::endOfScanNotice(state)));
  // Shown when the run ended with threats, hidden otherwise.
  dangerous_->setVisible(threats > 0);
}

} // namespace quorvane::ui
