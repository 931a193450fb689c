// SPDX-License-Identifier: Apache-2.0
// The scan page: the areas of the run with their counts and states, what is being checked, the
// elapsed time, the summary, and Pause, Cancel and "Check dangerous files".
#pragma once

#include "desktop/scan_page.h"
#include "scan/scan_state.h"
#include "winui/page.h"
#include "winui/pages/page_support.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quorvane::winui {

class ScanPage : public Page {
public:
  explicit ScanPage(const PageServices& services);

  /// A run of `kind` over `areas` starts: only those panels show, all pending, the clock and
  /// the animation start.
  void startRun(scan::ScanKind kind, const std::vector<scan::ScanArea>& areas);
  void showChecking(const std::string& path, long long filesScanned);
  /// A step of known length reached `done` of `total`: the bar shows it for a Quick Scan.
  void showProgress(long long done, long long total);
  HWND progressBar() const { return activity_; }
  /// A threat was recorded: the way to the list opens.
  void showThreatDetected();
  /// An area's step ended; the next area of the run animates once it starts.
  void showAreaDone(scan::ScanArea area, int count);
  /// Whether the run is paused now: the pause button's caption, and the clock stops while paused.
  void showPaused(bool paused);
  void showCancelling();
  /// The run ended: its status, counts, summary and notice.
  void showFinished(int threats, const scan::ScanState& state);

  std::function<void()> pauseClicked;
  std::function<void()> cancelClicked;
  std::function<void()> dangerousFilesClicked;

protected:
  void build() override;
  void layout(int width, int height) override;
  bool command(int id, int code, HWND control) override;
  HBRUSH controlColour(HDC dc, HWND control) override;

private:
  struct AreaControls {
    HWND title = nullptr;
    HWND subtitle = nullptr;
    HWND count = nullptr;
    HWND status = nullptr; ///< the area's state in words and colour; turns while checked
    COLORREF colour = 0;
    bool shown = false;
  };
  static void CALLBACK tick(HWND page, UINT message, UINT_PTR timer, DWORD time);
  void showAreaResult(scan::ScanArea area, int count);
  void showPending(scan::ScanArea area);
  /// The activity bar as the run says: busy, or a value within a range.
  void showBar();
  void startClock();
  void stopClock();
  long long runningMs() const;
  void relayout();

  HWND areaBox_ = nullptr;
  std::map<scan::ScanArea, AreaControls> areas_;
  HWND status_ = nullptr;
  HWND nowChecking_ = nullptr;
  HWND files_ = nullptr;
  HWND elapsed_ = nullptr;
  HWND rate_ = nullptr;
  HWND notice_ = nullptr;
  HWND activity_ = nullptr;
  HWND summaryBox_ = nullptr;
  HWND summary_[4] = {};
  HWND pause_ = nullptr;
  HWND cancel_ = nullptr;
  HWND dangerous_ = nullptr;

  desktop::RunProgress run_; ///< the run's clock, bar and areas
  std::chrono::steady_clock::time_point started_;
  bool runStarted_ = false;
  long long filesScanned_ = 0;
  PageScroll scroll_;
};

} // namespace quorvane::winui
