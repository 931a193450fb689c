// SPDX-License-Identifier: Apache-2.0
// The scan page: the areas of the run with their counts and pictures, what is being checked,
// the elapsed time, the summary, and Pause, Cancel and "Check dangerous files".
#pragma once

#include "desktop/scan_page.h"
#include "scan/scan_state.h"
#include "schedule/scheduler.h"
#include "ui/pages/page_support.h"
#include "ui/scan_controller.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

namespace quorvane::ui {

class ScanPage : public QWidget {
  Q_OBJECT
public:
  explicit ScanPage(const PageServices& services, QWidget* parent = nullptr);

  /// A run of `kind` over `areas` starts: only those panels show, all pending, the clock and
  /// the animation start.
  void startRun(ScanKind kind, const std::vector<scan::ScanArea>& areas);
  void showChecking(const QString& path, qlonglong filesScanned);
  /// A step of known length reached `done` of `total`: the bar shows it for a Quick Scan (the
  /// modules of the running programs). A Smart Scan's bar counts its areas; a Custom Scan's
  /// length is not known beforehand.
  void showProgress(qlonglong done, qlonglong total);
  QProgressBar* progressBar() const { return activity_; }
  /// A threat was recorded: the way to the list opens (the list is read once the run ends).
  void showThreatDetected();
  /// An area's step ended; the next area of the run animates once it starts.
  void showAreaDone(scan::ScanArea area, int count);
  /// Whether the run is paused now: the pause button's caption, and the clock stops while paused.
  void showPaused(bool paused);
  void showCancelling();
  /// The run ended: its status, counts, summary and notice.
  void showFinished(int threats, const scan::ScanState& state);

Q_SIGNALS:
  void pauseClicked();
  void cancelClicked();
  void dangerousFilesClicked();

private:
  /// An area's count and its threat or clean picture.
  void showAreaResult(scan::ScanArea area, int count);
  void showPending(scan::ScanArea area);
  /// The activity bar as the run says.
  void showBar();

  const PageServices& services_;
  std::map<scan::ScanArea, QWidget*> panels_;
  std::map<scan::ScanArea, QLabel*> areaCounts_;
  std::map<scan::ScanArea, QLabel*> areaStatus_;
  QLabel* status_ = nullptr;
  QLabel* nowChecking_ = nullptr;
  QLabel* files_ = nullptr;
  QLabel* elapsed_ = nullptr;
  QLabel* notice_ = nullptr;
  QLabel* rate_ = nullptr; ///< files a second, while a run goes
  QProgressBar* activity_ = nullptr;
  QLabel* summary_[4] = {};
  QPushButton* pause_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* dangerous_ = nullptr;

  /// The run's clock, bar and areas.
  desktop::RunProgress run_;
  QTimer clockTimer_;
  /// The first pending area of the run turns while it is checked.
  QTimer animationTimer_;
  qlonglong filesScanned_ = 0;
  QElapsedTimer running_;
};

} // namespace quorvane::ui
