// SPDX-License-Identifier: Apache-2.0
// The "Please Wait" window of a normal start: it loads the signature table and, when the table
// is missing or nearly empty, says so and downloads the first database before the main window
// opens. The loading and the download run off the window's thread.
#pragma once

#include "engine/sigtable.h"
#include "platform/platform.h"
#include "update/engine_check.h"
#include "winui/background_jobs.h"
#include "winui/notifiers.h"
#include "winui/window_calls.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace quorvane::winui {

class EngineCheckWindow {
public:
  /// `notifier` shows the window's message boxes on this thread.
  EngineCheckWindow(platform::Platform& platform, std::string appFolder,
                    engine::SignatureDatabase& signatures);
  ~EngineCheckWindow();
  EngineCheckWindow(const EngineCheckWindow&) = delete;
  EngineCheckWindow& operator=(const EngineCheckWindow&) = delete;

  HWND window() const { return window_; }
  /// Centres and shows the window, then runs the check; `finished` follows, on this thread,
  /// once the window has gone.
  void start();
  const update::EngineCheckResult& result() const { return result_; }
  /// True when the check failed and the user asked to open the settings.
  bool settingsWanted() const { return settingsWanted_; }

  std::function<void()> finished;
  /// The window's messages.
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

private:
  void layout();

  platform::Platform& p_;
  std::string folder_;
  engine::SignatureDatabase& signatures_;
  WindowCalls calls_;
  ForwardingNotifier notifier_;
  platform::Platform background_;
  std::unique_ptr<BackgroundJobs> jobs_;
  update::EngineCheckResult result_;
  HWND window_ = nullptr;
  UINT dpi_ = 96;
  HWND logo_ = nullptr, title_ = nullptr, notice_ = nullptr, version_ = nullptr, bar_ = nullptr;
  bool downloading_ = false;
  bool settingsWanted_ = false;
};

} // namespace quorvane::winui
