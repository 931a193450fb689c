// SPDX-License-Identifier: Apache-2.0
// The scan's news on its way from the worker's thread to the scan page.
#pragma once

#include "scan/scan_state.h"
#include "winui/pages/scan_page.h"
#include "winui/window_calls.h"

#include <chrono>
#include <memory>
#include <string>

namespace quorvane::winui {

/// The scan's news, from the worker's thread to the scan page through the window's calls. The
/// files go by much faster than the window repaints: a file and a step of the bar at most every
/// 50 ms (and always the bar's end).
class ScanReporter final : public scan::ScanObserver {
public:
  ScanReporter(WindowCalls& calls, std::unique_ptr<ScanPage>& page) : calls_(calls), page_(page) {}

  void checking(const std::string& path, long long filesScanned) override {
    if (!due(lastFile_))
      return;
    static_cast<void>(
        calls_.post([this, path, filesScanned] { page_->showChecking(path, filesScanned); }));
  }
  void detected(const threats::ThreatRow&, const std::string&) override {
    static_cast<void>(calls_.post([this] { page_->showThreatDetected(); }));
  }
  void areaFinished(scan::ScanArea area, int count) override {
    static_cast<void>(calls_.post([this, area, count] { page_->showAreaDone(area, count); }));
  }
  void progress(long long done, long long total) override {
    if (done < total && !due(lastStep_))
      return;
    static_cast<void>(calls_.post([this, done, total] { page_->showProgress(done, total); }));
  }

private:
  using Clock = std::chrono::steady_clock;
  static bool due(Clock::time_point& last) {
    Clock::time_point now = Clock::now();
    if (now - last < std::chrono::milliseconds(50))
      return false;
    last = now;
    return true;
  }

  WindowCalls& calls_;
  std::unique_ptr<ScanPage>& page_; ///< the page of the moment (no page is rebuilt while a run goes)
  Clock::time_point lastFile_{}, lastStep_{};
};

} // namespace quorvane::winui
