// SPDX-License-Identifier: Apache-2.0
// The threat alert: a small topmost window that slides up into the bottom-right corner of the
// primary screen's free area (above the task bar), names the file and what was found in it,
// offers what to do with it, and slides away again ten seconds after it arrived.
#pragma once

#include "app/language.h"
#include "desktop/alert.h"
#include "platform/platform.h"
#include "threats/alert.h"

#include <windows.h>

#include <functional>
#include <string>

namespace quorvane::winui {

/// How long the alert stays once it has arrived.
inline constexpr UINT kAlertHoldMs = 10000;
/// The slide: one step of kAlertSlideStep pixels (at 96 dpi) every kAlertSlideMs.
inline constexpr UINT kAlertSlideMs = 10;
inline constexpr int kAlertSlideStep = 8;

class AlertWindow {
public:
  /// `safeLink` shows the safe-list link even when the user decides. The action "threatfound"
  /// asks for has already been taken by the guard that found the threat; the window then only
  /// says so. The window shows at once, without taking the focus.
  AlertWindow(platform::Platform& platform, std::string appFolder, const app::Language& language,
              threats::AlertRecord record, bool safeLink);
  ~AlertWindow();
  AlertWindow(const AlertWindow&) = delete;
  AlertWindow& operator=(const AlertWindow&) = delete;

  HWND window() const { return window_; }
  const threats::AlertRecord& record() const { return record_; }
  /// True once the window has slid fully into view.
  bool arrived() const { return phase_ == Phase::Shown; }

  /// Runs a link's work on the file; by default at once, on this thread.
  std::function<void(desktop::AlertWork)> runWork;
  /// The window went (a link, its close button, or the end of its slide).
  std::function<void()> closed;

  // The links.
  void deleteThisFile();
  void quarantineThisFile();
  void leaveThisFile();
  void markSafe();
  void readMore();
  /// Takes the window away at once.
  void close();
  /// The window's messages.
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

private:
  enum class Phase { Rising, Shown, Sinking, Gone };
  void build(const app::Language& language, bool safeLink);
  /// Places the controls at the window's dpi; the window's height.
  int layout();
  void step();
  /// Hands the work of a choice to runWork (if it has any), then closes.
  void act(desktop::AlertChoice choice);

  platform::Platform& p_;
  std::string folder_;
  threats::AlertRecord record_;
  HWND window_ = nullptr;
  UINT dpi_ = 96;
  RECT area_{}; ///< the primary screen's free area
  Phase phase_ = Phase::Rising;
  HWND heading_ = nullptr, close_ = nullptr, file_ = nullptr, threat_ = nullptr, notice_ = nullptr;
  HWND links_[5] = {}; ///< delete, quarantine, leave, read more, safe
};

} // namespace quorvane::winui
