// SPDX-License-Identifier: Apache-2.0
// The main page: the three scans, the protection overview, the status lines and "Check update Now".
#pragma once

#include "winui/page.h"
#include "winui/pages/page_support.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quorvane::winui {

class HomePage : public Page {
public:
  explicit HomePage(const PageServices& services);

  /// Reads the status lines again (last scan, threats, last update, database version).
  void refreshStatus();
  void refresh() override { refreshStatus(); }
  /// "Check update Now": the question, the server's manifest and the download run in the
  /// background; the button stays disabled meanwhile.
  void checkUpdateNow();
  /// The bar that shows a running update's download.
  HWND updateBar() const { return updateProgress_; }

  /// Whether real-time protection is on, and how many keys the malware database holds: the
  /// protection overview shows them once both are given.
  std::function<bool()> protectionOn;
  std::function<std::int64_t()> keyCount;

  std::function<void()> quickScanRequested;
  std::function<void()> smartScanRequested;
  std::function<void()> customScanRequested;
  /// A manual update ended (an update::UpdateOutcome).
  std::function<void(int outcome)> updateFinished;
  /// The protection switch was flipped.
  std::function<void()> protectionToggled;

protected:
  void build() override;
  void layout(int width, int height) override;
  bool command(int id, int code, HWND control) override;
  HBRUSH controlColour(HDC dc, HWND control) override;

private:
  struct UpdateNews;
  static void CALLBACK showUpdateNews(HWND page, UINT message, UINT_PTR timer, DWORD time);

  HWND title_ = nullptr;
  HWND scanButtons_[3] = {};
  HWND scanDescriptions_[3] = {};
  HWND overviewBox_ = nullptr; ///< hidden, with its lines, until the window gives what it shows
  struct OverviewLine {
    HWND sign = nullptr;
    HWND title = nullptr;
    HWND detail = nullptr;
    COLORREF colour = 0;
  };
  OverviewLine overview_[3];
  HWND protectionSwitch_ = nullptr;
  bool overviewShown_ = false;
  HWND lastScan_ = nullptr;
  HWND threats_ = nullptr;
  HWND lastUpdate_ = nullptr;
  HWND database_ = nullptr;
  HWND checkUpdate_ = nullptr;
  HWND updateProgress_ = nullptr;
  HWND updateOutcome_ = nullptr;
  std::shared_ptr<UpdateNews> news_; ///< while a manual update runs
  PageScroll scroll_;
};

} // namespace quorvane::winui
