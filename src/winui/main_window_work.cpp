// SPDX-License-Identifier: Apache-2.0
// The main window's work away from its own thread and its dealings with the rest of the desktop:
// the scans on a worker thread, the guard's loop, the alert, the icon in the notification area,
// the scheduled scan, folders handed over or dropped, and the window's end.
#include "winui/main_window.h"

#include "app/settings.h"
#include "app/text.h"
#include "desktop/alert.h"
#include "desktop/home_page.h"
#include "platform/windows/wide.h"
#include "scan/scan_state.h"
#include "update/live_update.h"
#include "winui/pages/about_page.h"
#include "winui/pages/history_page.h"
#include "winui/pages/home_page.h"
#include "winui/pages/picker_page.h"
#include "winui/pages/quarantine_page.h"
#include "winui/pages/results_page.h"
#include "winui/pages/scan_page.h"
#include "winui/pages/schedule_page.h"
#include "winui/pages/settings_page.h"
#include "winui/scan_reporter.h"

#include <dbt.h>
#include <shellapi.h>

#include <iostream>

namespace quorvane::winui {

MainWindow::~MainWindow() {
  // Work waiting for the window gets "no" from now on, and nothing more is queued for it.
  calls_.close();
  scans_->cancel();
  if (scanThread_.joinable())
    scanThread_.join();
  if (guard_)
    guard_->stop(); // the loop holds the guard's thread until then
  if (guardThread_.joinable())
    guardThread_.join();
  jobs_.reset(); // waits for background work, which uses this window's members
  alert_.reset();
  trayIcon_.reset();
  // The pages read the runner's lists: they go while the runner is still there.
  homePage_.reset();
  scanPage_.reset();
  pickerPage_.reset();
  resultsPage_.reset();
  historyPage_.reset();
  quarantinePage_.reset();
  aboutPage_.reset();
  schedulePage_.reset();
  settingsPage_.reset();
  if (window_) {
    HWND window = window_;
    window_ = nullptr;
    ::DestroyWindow(window);
  }
}

void MainWindow::exitProgram() {
  // A running scan stops; the threads are waited for once the message loop has ended.
  scans_->cancel();
  if (trayIcon_)
    trayIcon_->hideIcon();
  alert_.reset();
  if (window_) {
    HWND window = window_;
    ::DestroyWindow(window); // WM_DESTROY ends the message loop
  }
}

void MainWindow::startGuard() {
  guard_ = std::make_unique<protect::GuardLoop>(background_, folder_, signatures_,
                                                protect::GuardLoop::Options{});
  guard_->autoProtect().onThreat = [this](const threats::AlertRecord& record) {
    static_cast<void>(calls_.post([this, record] { showThreatAlert(record, true); }));
  };
  guard_->driveProtect().onThreat = [this](const threats::AlertRecord& record) {
    static_cast<void>(calls_.post([this, record] { showThreatAlert(record, false); }));
  };
  // An update that landed (the live updater's, or anyone's): the page and the status bar say so.
  guard_->onSignaturesReplaced = [this](std::size_t count) {
    static_cast<void>(calls_.post([this, count] {
      homePage_->refreshStatus();
      showStatusNews(desktop::signaturesInstalledLine(count));
    }));
  };
  guardThread_ = std::thread([this] {
    // Without the system's news of starts, the passes find them.
    static_cast<void>(guard_->start()); // the first pass checks every program already running
    guard_->run();
  });
}

void MainWindow::onDeviceChange(WPARAM event) {
  // An arrival goes to the drive guard through the guard loop's dispatcher, on the guard's thread
  // (its check reads the drives and finds what is new); the loop's own watch of the drives stays
  // as the fallback. The message's data is not read: another program can send this message with
  // any address in it, and a look at the drives costs little when nothing arrived.
  if (event == DBT_DEVICEARRIVAL && guard_)
    guard_->noteDeviceChange();
}

void MainWindow::startScheduler() {
  // The scheduled scan; its shutdown waits for the end of the scan it started.
  schedule_ = std::make_unique<desktop::WindowSchedule>(
      p_, [this] { showPage(Home); },
      [this] {
        startQuickScan();
        return scans_->running();
      },
      [this] {
        startSmartScan();
        return scans_->running();
      });
  ::SetTimer(window_, kScheduleTimer, schedule::kSchedulerTickMs, nullptr);
}

void MainWindow::schedulerTick() {
  schedule_->tick();
}

void MainWindow::beginRun(scan::ScanKind kind, const std::string& path) {
  if (resultsPage_->busy() || !scans_->begin(kind, path))
    return;
  if (scanThread_.joinable())
    scanThread_.join(); // the last run's thread, which has ended
  if (!reporter_) {
    reporter_ = std::make_unique<ScanReporter>(calls_, scanPage_);
    scans_->runner().checker().observer = reporter_.get();
  }
  scanPage_->startRun(kind, scan::areasOf(kind));
  showPage(Scan);
  scanThread_ = std::thread([this, kind, path] {
    int threats = scans_->carryOut(kind, path);
    static_cast<void>(calls_.post([this, threats] { onFinished(threats); }));
  });
}

void MainWindow::startQuickScan() {
  beginRun(scan::ScanKind::Quick);
}

void MainWindow::startSmartScan() {
  beginRun(scan::ScanKind::Smart);
}

void MainWindow::startCustomScan(const std::string& path) {
  beginRun(scan::ScanKind::Custom, path);
}

void MainWindow::togglePause() {
  if (std::optional<bool> paused = scans_->togglePause())
    scanPage_->showPaused(*paused);
}

void MainWindow::cancelScan() {
  if (scans_->cancel())
    scanPage_->showCancelling();
}

void MainWindow::onFinished(int threats) {
  scans_->finish();
  scanPage_->showFinished(threats, scans_->runner().state());
  resultsPage_->refresh();
  homePage_->refreshStatus();
  std::cerr << "quorvaneam: scan finished, " << threats << " threat(s)" << std::endl;
  schedule_->scanFinished();
}

void MainWindow::onDrop(HDROP drop) {
  // One local file or folder (a drive-letter path); anything else is left alone.
  std::string path;
  if (::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1) {
    UINT length = ::DragQueryFileW(drop, 0, nullptr, 0);
    std::wstring name(static_cast<std::size_t>(length) + 1, L'\0');
    length = ::DragQueryFileW(drop, 0, name.data(), length + 1);
    name.resize(length);
    path = platform::windows::narrow(name);
  }
  ::DragFinish(drop);
  bool local = path.size() >= 3 && path[1] == ':' && platform::isPathSeparator(path[2]);
  if (!local || scans_->running())
    return;
  startCustomScan(path);
}

void MainWindow::pollFolderScanRequest() {
  std::optional<std::string> path = scans_->takeFolderRequest();
  if (!path)
    return;
  // The window comes forward with the scan another start asked for.
  trayIcon_->hideIcon();
  showNormal();
  startCustomScan(*path);
}

void MainWindow::showThreatAlert(const threats::AlertRecord& record, bool safeLink) {
  std::cerr << "quorvaneam: Threat Found: " << record.text() << " ("
            << desktop::alertThreatText(record) << ")" << std::endl;
  alert_.reset(); // one alert at a time
  alert_ = std::make_unique<AlertWindow>(p_, folder_, language_, record, safeLink);
  alert_->runWork = [this](desktop::AlertWork work) {
    jobs_->run([this, work = std::move(work)] { work(background_); },
               [this] {
                 if (current_ == History || current_ == Quarantine)
                   page(current_)->refresh();
               });
  };
  // It cannot go inside its own message: it is let go once that has returned.
  alert_->closed = [this, gone = alert_.get()] {
    static_cast<void>(calls_.post([this, gone] {
      if (alert_.get() == gone)
        alert_.reset();
    }));
  };
}

void MainWindow::onTrayCommand(desktop::TrayCommand command) {
  switch (command) {
  case desktop::TrayCommand::Open:
    return restoreFromTray();
  case desktop::TrayCommand::LiveUpdate:
    return runLiveUpdate();
  case desktop::TrayCommand::QuickScan:
    restoreFromTray();
    return startQuickScan();
  case desktop::TrayCommand::SmartScan:
    showNormal();
    return startSmartScan();
  case desktop::TrayCommand::History:
    showPageUnlessScanning(History);
    return showNormal();
  case desktop::TrayCommand::AutoProtect:
    return toggleAutoProtect();
  case desktop::TrayCommand::About:
    showPageUnlessScanning(About);
    return showNormal();
  case desktop::TrayCommand::Exit:
    return exitProgram();
  case desktop::TrayCommand::ScanAtStartup:
  case desktop::TrayCommand::Separator:
    break;
  }
}

void MainWindow::restoreFromTray() {
  alert_.reset();
  trayIcon_->hideIcon();
  showNormal();
}

void MainWindow::showNormal() {
  ::ShowWindow(window_, ::IsIconic(window_) ? SW_RESTORE : SW_SHOWNORMAL);
  ::SetForegroundWindow(window_);
}

void MainWindow::hideToTray() {
  if (trayIcon_->showIcon()) {
    ::ShowWindow(window_, SW_HIDE);
    return;
  }
  // Without a notification area a hidden window could not be brought back.
  if (!trayNoticeShown_) {
    trayNoticeShown_ = true;
    p_.notifier.messageBox("There is no notification area on this desktop: the window is "
                           "minimised instead of hidden.");
  }
  ::ShowWindow(window_, SW_SHOWMINIMIZED);
}

void MainWindow::toggleAutoProtect() {
  bool on = guard_->autoProtect().toggle();
  trayIcon_->showAutoProtect(on);
  ::SendMessageW(window_, WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(shieldIcon(on, ::GetSystemMetrics(SM_CXSMICON))));
  ::SendMessageW(window_, WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(shieldIcon(on, ::GetSystemMetrics(SM_CXICON))));
  homePage_->refreshStatus();
}

void MainWindow::runLiveUpdate() {
  // The updater works unseen: the status bar says it started (a failure has its own message).
  if (update::launchLiveUpdate(p_, folder_))
    showStatusNews(std::string(desktop::kLiveUpdateStartedLine));
}

std::unique_ptr<MainWindow> openMainWindow(platform::Platform& platform,
                                           const std::string& appFolder,
                                           engine::SignatureDatabase& signatures,
                                           app::StartMode mode) {
  auto window = std::make_unique<MainWindow>(platform, appFolder, signatures, mode);
  if (mode == app::StartMode::Silent)
    return window; // hidden by the window itself
  if (app::leadingInteger(app::SettingsStore(platform).setting("start Quorvane Antimalware")) == 1) {
    window->hideToTray();
  } else {
    ::ShowWindow(window->window(), SW_SHOWNORMAL);
    ::UpdateWindow(window->window());
    ::SetForegroundWindow(window->window());
  }
  return window;
}

} // namespace quorvane::winui
