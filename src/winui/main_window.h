// SPDX-License-Identifier: Apache-2.0
// The main window of the Win32 desktop program: the navigation beside the pages
// (src/winui/pages), the status bar, the timers, the scans on a worker thread and the guard's
// loop on a thread of its own, both reporting through the window's queued calls; its icon in the
// notification area is winui/tray_icon.h, its alert winui/alert_window.h.
#pragma once

#include "app/language.h"
#include "app/startup.h"
#include "desktop/scan_session.h"
#include "desktop/window_schedule.h"
#include "engine/sigtable.h"
#include "platform/platform.h"
#include "protect/guard_loop.h"
#include "schedule/scheduler.h"
#include "winui/alert_window.h"
#include "winui/background_jobs.h"
#include "winui/navigation_panel.h"
#include "winui/notifiers.h"
#include "winui/page.h"
#include "winui/tray_icon.h"
#include "winui/window_calls.h"
#include "winui/window_commands.h"

#include <windows.h>

#include <memory>
#include <string>
#include <thread>

namespace quorvane::winui {

class HomePage;
class ScanPage;
class PickerPage;
class ResultsPage;
class HistoryPage;
class QuarantinePage;
class AboutPage;
class SchedulePage;
class SettingsPage;
class ScanReporter;

/// The main window's timers.
enum MainWindowTimer : UINT_PTR {
  kFolderRequestTimer = 1,
  kScheduleTimer,
  kGuardStateTimer,
  kStatusNewsTimer,
  kLanguageRetryTimer,
};

class MainWindow {
public:
  /// The pages, in the order the window keeps them.
  enum PageIndex { Home, Scan, Picker, Results, History, Quarantine, About, Schedule, Settings };
  static constexpr int kPageCount = Settings + 1;

  /// Makes the window (hidden), its pages, its icon, and starts the guard. A silent start hides
  /// the window in the notification area; otherwise openMainWindow shows it.
  MainWindow(platform::Platform& platform, std::string appFolder,
             engine::SignatureDatabase& signatures, app::StartMode mode);
  /// Cancels a running scan, stops the guard, lets go of work waiting for the window, and waits
  /// for every thread.
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  HWND window() const { return window_; }
  PageIndex currentPage() const { return current_; }
  void showPage(PageIndex which);

  void startQuickScan();
  void startSmartScan();
  void showCustomScanPage();
  void startCustomScan(const std::string& path);
  void togglePause();
  void cancelScan();
  /// A folder handed over by another start: the window comes forward and scans it.
  void pollFolderScanRequest();
  /// The language loader: reads the chosen file again and builds every page anew.
  void loadLanguage();
  /// "Hide to tray"; without a notification area the window is minimised instead.
  void hideToTray();
  /// The window back from the notification area (an open alert closes).
  void restoreFromTray();
  /// Shows the window (restored when minimised) in front of the others.
  void showNormal();
  void toggleAutoProtect();
  /// The scheduled scan at its minute; the shutdown, when set, after the scan's end.
  void schedulerTick();
  /// "Run Live update": starts the updater program and says so in the status bar.
  void runLiveUpdate();
  /// Shows in the status bar whether a guard runs for the whole machine, and in which mode.
  void showSystemGuardState();
  /// Closes any open alert and shows one for this record.
  void showThreatAlert(const threats::AlertRecord& record, bool safeLink);
  void showSchedulePage();
  void showSettingsPage();
  /// Carries out one of window_commands.h's commands; false for any other number.
  bool carryOut(WORD command);
  /// Ends the program: a running scan is cancelled and the window goes.
  void exitProgram();
  /// The window's messages.
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

private:
  /// Builds every page anew and wires it to the window.
  void buildPages();
  void buildMenuAndStatusBar();
  void startGuard();
  void startScheduler();
  /// The navigation at the left, the status bar at the bottom, the page between.
  void layout();
  /// Where the window goes when it opens: within the free area of the screen it opens on.
  void placeOnScreen();
  void takeNewDpi(UINT dpi, const RECT* suggested);
  void showStatusNews(const std::string& text);
  void showPageUnlessScanning(PageIndex which);
  void navigate(desktop::NavigationTarget target);
  /// Begins a run and shows the scan page; nothing happens while a run goes or the results page
  /// works, or for a custom run without a path.
  void beginRun(scan::ScanKind kind, const std::string& path = {});
  void onFinished(int threats);
  void onTrayCommand(desktop::TrayCommand command);
  void onDrop(HDROP drop);
  void onDeviceChange(WPARAM event);
  Page* page(PageIndex which) const;

  platform::Platform& p_;
  std::string folder_;
  engine::SignatureDatabase& signatures_;
  app::StartMode mode_;
  WindowCalls calls_;
  /// Message boxes of work on other threads open on the window's thread.
  ForwardingNotifier forwarding_;
  platform::Platform background_;
  app::Language language_;
  std::unique_ptr<BackgroundJobs> jobs_;
  std::unique_ptr<PageServices> services_;
  std::unique_ptr<desktop::ScanSession> scans_;
  std::unique_ptr<ScanReporter> reporter_;
  std::thread scanThread_;

  HWND window_ = nullptr;
  UINT dpi_ = 96;
  NavigationPanel navigation_;
  HWND statusBar_ = nullptr;
  std::string systemGuardText_;
  std::unique_ptr<HomePage> homePage_;
  std::unique_ptr<ScanPage> scanPage_;
  std::unique_ptr<PickerPage> pickerPage_;
  std::unique_ptr<ResultsPage> resultsPage_;
  std::unique_ptr<HistoryPage> historyPage_;
  std::unique_ptr<QuarantinePage> quarantinePage_;
  std::unique_ptr<AboutPage> aboutPage_;
  std::unique_ptr<SchedulePage> schedulePage_;
  std::unique_ptr<SettingsPage> settingsPage_;
  PageIndex current_ = Home;

  std::unique_ptr<protect::GuardLoop> guard_;
  std::thread guardThread_;
  std::unique_ptr<AlertWindow> alert_;
  std::unique_ptr<desktop::WindowSchedule> schedule_;
  std::unique_ptr<TrayIcon> trayIcon_;
  bool trayNoticeShown_ = false;
};

/// Opens the main window after the start's checks: hidden in the notification area for a silent
/// start or when "start Quorvane Antimalware" is 1, shown otherwise.
std::unique_ptr<MainWindow> openMainWindow(platform::Platform& platform,
                                           const std::string& appFolder,
                                           engine::SignatureDatabase& signatures,
                                           app::StartMode mode);

} // namespace quorvane::winui
