// SPDX-License-Identifier: Apache-2.0
// The main window of the Win32 desktop program: its making, its messages, its layout and its
// pages.
#include "winui/main_window.h"

#include "app/settings.h"
#include "app/text.h"
#include "desktop/home_page.h"
#include "desktop/screen_placement.h"
#include "protect/guard_state.h"
#include "threats/removal.h"
#include "winui/controls.h"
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
#include "winui/window_class.h"

#include <dbt.h>
#include <shellapi.h>

#include <iostream>

namespace quorvane::winui {
namespace {

/// The window's size at 96 dpi when the screen has room for it.
constexpr int kWantedWidth = 820, kWantedHeight = 560;
// The status bar's child id; the code shown here reaches the bar only through statusBar_.
constexpr int kStatusId = 42001;

} // namespace

MainWindow::MainWindow(platform::Platform& platform, std::string appFolder,
                       engine::SignatureDatabase& signatures, app::StartMode mode)
    : p_(platform), folder_(std::move(appFolder)), signatures_(signatures), mode_(mode),
      forwarding_(platform.notifier, calls_),
      background_(platform::withNotifier(platform, forwarding_)), language_(platform, folder_),
      jobs_(std::make_unique<BackgroundJobs>(calls_)) {
  // The class carries the large and small shield icons, so the title bar and task bar show them
  // without WM_SETICON.
  registerWindowClass(kMainWindowClass, &ownedWindowProcedure<MainWindow>,
                      reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), nullptr,
                      shieldIcon(true, ::GetSystemMetrics(SM_CXICON)),
                      shieldIcon(true, ::GetSystemMetrics(SM_CXSMICON)));
  language_.loadLanguage();
  // Every page is given this one bundle of references. It must outlive the pages, which buildPages
  // replaces.
  services_.reset(new PageServices{p_, background_, folder_, language_, *jobs_});
  // The removal record lives for one run only, but the files it promised would go at the next
  // start go first (no system does it for us), and the pairs still pending keep their record.
  threats::cleanUpAfterAKilledRun(p_, folder_);
  // carryOutAtStart returns the paths it deleted; each one is only logged.
  for (const std::string& path : threats::ThreatRemover(p_, folder_).carryOutAtStart())
    std::cerr << "quorvaneam: deleted " << path
              << " (a threat left for deletion at the next start)\n";
  scans_ = std::make_unique<desktop::ScanSession>(background_, folder_, signatures_);

  // WS_EX_CONTROLPARENT: Tab goes from the navigation into the page and back.
  window_ = ::CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_ACCEPTFILES, kMainWindowClass,
                              kMainWindowTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                              CW_USEDEFAULT, CW_USEDEFAULT, kWantedWidth, kWantedHeight, nullptr,
                              nullptr, ::GetModuleHandleW(nullptr), this);
  // A throw here leaves the constructor, so no caller ever gets a MainWindow without a window.
  if (!window_)
    throw std::runtime_error("the main window cannot be made");
  calls_.attach(window_);
  // Only a DialogNotifier learns the owner; with that owner, its message boxes belong to the main
  // window.
  if (auto* dialogs = dynamic_cast<DialogNotifier*>(&p_.notifier))
    dialogs->setOwner(window_);
  dpi_ = windowDpi(window_);
  // placeOnScreen moves the window and reads the dpi again for the screen it lands on.
  placeOnScreen();
  ::DragAcceptFiles(window_, TRUE);
  buildMenuAndStatusBar();
  navigation_.create(window_, *services_);
  buildPages();
  // The guard starts before the scheduler, and before the overview reads its state through
  // protectionOn.
  startGuard();
  homePage_->refreshStatus(); // the overview, now that the guard is there
  startScheduler();
  // The tray icon needs window_ to exist, and its messages reach handle through handleMessage.
  trayIcon_ = std::make_unique<TrayIcon>(p_, window_);
  trayIcon_->chosen = [this](desktop::TrayCommand command) { onTrayCommand(command); };
  ::SetTimer(window_, kFolderRequestTimer, 100, nullptr);
  ::SetTimer(window_, kGuardStateTimer, 5000, nullptr);
  // The guard line shows at once, not only after the first 5-second kGuardStateTimer tick.
  showSystemGuardState();
  layout();
  showPage(Home);
  // Last, as hiding may tell the user something and wait for the answer; the guard runs already.
  if (mode_ == app::StartMode::Silent)
    hideToTray();
}

// The two menu items send WM_COMMAND with these ids, which handle passes to carryOut.
void MainWindow::buildMenuAndStatusBar() {
  HMENU bar = ::CreateMenu();
  HMENU help = ::CreatePopupMenu();
  ::AppendMenuW(help, MF_STRING, kRunLiveUpdate, L"Live update");
  ::AppendMenuW(help, MF_STRING, kShowAboutPage, L"About");
  ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"help");
  ::SetMenu(window_, bar);
  // Made at zero size; layout sizes it by sending it WM_SIZE.
  statusBar_ = ::CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                 window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusId)),
                                 ::GetModuleHandleW(nullptr), nullptr);
}

// Runs at start and again on each language change. Each make_unique replaces a page and destroys
// the old one together with its child windows.
void MainWindow::buildPages() {
  const PageServices& services = *services_;
  homePage_ = std::make_unique<HomePage>(services);
  homePage_->quickScanRequested = [this] { startQuickScan(); };
  homePage_->smartScanRequested = [this] { startSmartScan(); };
  homePage_->customScanRequested = [this] { showCustomScanPage(); };
  // With no guard, the overview shows protection as on.
  homePage_->protectionOn = [this] { return !guard_ || guard_->autoProtect().enabled(); };
  homePage_->keyCount = [this] {
    return static_cast<std::int64_t>(signatures_.current()->signatureCount());
  };
  homePage_->protectionToggled = [this] { toggleAutoProtect(); };
  scanPage_ = std::make_unique<ScanPage>(services);
  scanPage_->pauseClicked = [this] { togglePause(); };
  scanPage_->cancelClicked = [this] { cancelScan(); };
  scanPage_->dangerousFilesClicked = [this] { showPage(Results); };
  pickerPage_ = std::make_unique<PickerPage>(services);
  pickerPage_->scanRequested = [this](const std::string& path) { startCustomScan(path); };
  // The results page gets the scan runner and a way to ask whether a scan is running.
  resultsPage_ = std::make_unique<ResultsPage>(services, scans_->runner(),
                                               [this] { return scans_->running(); });
  historyPage_ = std::make_unique<HistoryPage>(services);
  quarantinePage_ = std::make_unique<QuarantinePage>(services);
  aboutPage_ = std::make_unique<AboutPage>(services);
  // The chooser that asked is rebuilt too: after its call has returned.
  auto languageChosen = [this] { static_cast<void>(calls_.post([this] { loadLanguage(); })); };
  aboutPage_->languageChosen = languageChosen;
  schedulePage_ = std::make_unique<SchedulePage>(services);
  schedulePage_->saved = [this] {
    if (schedule_)
      schedule_->loadSchedule();
  };
  settingsPage_ = std::make_unique<SettingsPage>(services);
  settingsPage_->languageChosen = languageChosen;
  // Every page is created as a child of the main window, in index order.
  for (int i = 0; i < kPageCount; ++i)
    page(static_cast<PageIndex>(i))->create(window_);
  if (guard_)
    homePage_->refreshStatus(); // pages built anew (another language) show the overview at once
}

// Maps an index to its page; a value outside the enum gives null.
Page* MainWindow::page(PageIndex which) const {
  switch (which) {
  case Home:
    return homePage_.get();
  case Scan:
    return scanPage_.get();
  case Picker:
    return pickerPage_.get();
  case Results:
    return resultsPage_.get();
  case History:
    return historyPage_.get();
  case Quarantine:
    return quarantinePage_.get();
  case About:
    return aboutPage_.get();
  case Schedule:
    return schedulePage_.get();
  case Settings:
    return settingsPage_.get();
  }
  return nullptr;
}

void MainWindow::placeOnScreen() {
  // The screen the window opens on: the one under the pointer, where the user is.
  POINT pointer{};
  ::GetCursorPos(&pointer);
  // When the pointer is on no screen, the primary screen is used.
  MONITORINFO screen{};
  screen.cbSize = sizeof screen;
  ::GetMonitorInfoW(::MonitorFromPoint(pointer, MONITOR_DEFAULTTOPRIMARY), &screen);
  const RECT& work = screen.rcWork;
  // At that screen's dpi: the window is moved there first, so it has taken it on.
  ::SetWindowPos(window_, nullptr, work.left, work.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The dpi is read after the move, so the size below is scaled for the target screen. For
  // example, 820 × 560 at 144 dpi asks for 1230 × 840.
  dpi_ = windowDpi(window_);
  desktop::ScreenRect placed = desktop::placedWithin(
      {work.left, work.top, work.right - work.left, work.bottom - work.top},
      scaledFor(kWantedWidth, dpi_), scaledFor(kWantedHeight, dpi_), 0, 0);
  ::SetWindowPos(window_, nullptr, placed.left, placed.top, placed.width, placed.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// A null suggestion keeps the window's frame and only lays it out again.
void MainWindow::takeNewDpi(UINT dpi, const RECT* suggested) {
  dpi_ = dpi;
  if (suggested)
    ::SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  applyFont(statusBar_, dpi_);
  layout();
}

void MainWindow::layout() {
  RECT client{};
  ::GetClientRect(window_, &client);
  ::SendMessageW(statusBar_, WM_SIZE, 0, 0);
  RECT bar{};
  ::GetWindowRect(statusBar_, &bar);
  // The bar sizes itself on WM_SIZE above; its height is taken away from the room left for the
  // pages.
  int statusHeight = bar.bottom - bar.top;
  int width = client.right, height = client.bottom - statusHeight;
  // The status bar: news at the left, the system guard's line at the right.
  int parts[] = {std::max(width - scaledFor(380, dpi_), width / 2), -1};
  ::SendMessageW(statusBar_, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
  ::SendMessageW(statusBar_, SB_SETTEXTW, 1,
                 reinterpret_cast<LPARAM>(wideText(systemGuardText_).c_str()));
  // The status bar's font follows the dpi, as it is not one of the pages' controls.
  applyFont(statusBar_, dpi_);
  navigation_.place(height, dpi_);
  // Pages sit right of the navigation panel, with 16-pixel margins at the sides and 12-pixel
  // margins top and bottom, all at 96 dpi.
  int left = scaledFor(NavigationPanel::kWidth, dpi_);
  RECT area{left + scaledFor(16, dpi_), scaledFor(12, dpi_), width - scaledFor(16, dpi_),
            height - scaledFor(12, dpi_)};
  // In a very small window the margins could cross; the area is clamped to zero size instead of
  // going negative.
  if (area.right < area.left)
    area.right = area.left;
  if (area.bottom < area.top)
    area.bottom = area.top;
  // Hidden pages are placed as well, so showPage can switch pages without another layout pass.
  for (int i = 0; i < kPageCount; ++i)
    if (Page* shown = page(static_cast<PageIndex>(i)))
      shown->place(area, dpi_);
  ::InvalidateRect(window_, nullptr, TRUE);
}

// Only the history, quarantine and results pages are refreshed before showing; the other pages
// show as they were left.
void MainWindow::showPage(PageIndex which) {
  if (which == History || which == Quarantine || which == Results)
    page(which)->refresh();
  current_ = which;
  // Exactly one page, the chosen one, is shown; all the others are hidden.
  for (int i = 0; i < kPageCount; ++i)
    page(static_cast<PageIndex>(i))->show(i == which);
  // Group boxes paint no background of their own: what the last page left there goes.
  ::RedrawWindow(page(which)->window(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// While a scan runs, these links do nothing and the scan page stays.
void MainWindow::showPageUnlessScanning(PageIndex which) {
  if (!scans_->running())
    showPage(which);
}

void MainWindow::showSchedulePage() {
  if (scans_->running())
    return;
  // The page is filled from the stored schedule each time it opens, so unsaved edits from an
  // earlier visit are not kept.
  schedulePage_->fill();
  showPage(Schedule);
}

void MainWindow::showSettingsPage() {
  if (scans_->running())
    return;
  settingsPage_->fill();
  showPage(Settings);
}

void MainWindow::showCustomScanPage() {
  if (scans_->running())
    return;
  pickerPage_->reset();
  homePage_->refreshStatus();
  showPage(Picker);
}

// Schedule and Settings make their own scan check, because they fill their page first.
void MainWindow::navigate(desktop::NavigationTarget target) {
  switch (target) {
  case desktop::NavigationTarget::Home:
    return showPageUnlessScanning(Home);
  case desktop::NavigationTarget::History:
    return showPageUnlessScanning(History);
  case desktop::NavigationTarget::Quarantine:
    return showPageUnlessScanning(Quarantine);
  case desktop::NavigationTarget::About:
    return showPageUnlessScanning(About);
  case desktop::NavigationTarget::Schedule:
    return showSchedulePage();
  case desktop::NavigationTarget::Settings:
    return showSettingsPage();
  case desktop::NavigationTarget::HideToTray:
    return hideToTray();
  }
}

void MainWindow::loadLanguage() {
  if (scans_->running())
    return; // the pages are rebuilt once no scan runs
  // The retry timer fires every 100 ms. Each firing kills it and calls back here, which arms it
  // again while jobs are still busy.
  if (jobs_->busy()) {
    // Work in the background reports to the pages it started from: they stay until it is done.
    ::SetTimer(window_, kLanguageRetryTimer, 100, nullptr);
    return;
  }
  language_.loadLanguage();
  // current_ is saved first so the user stays on the same page after the rebuild.
  PageIndex shown = current_;
  navigation_.create(window_, *services_);
  buildPages();
  layout();
  showPage(shown);
}

namespace {

/// The navigation link a command stands for, if any.
std::optional<desktop::NavigationTarget> linkOfCommand(WORD command) {
  switch (command) {
  case kShowHomePage:
    return desktop::NavigationTarget::Home;
  case kShowHistoryPage:
    return desktop::NavigationTarget::History;
  case kShowQuarantinePage:
    return desktop::NavigationTarget::Quarantine;
  case kShowAboutPage:
    return desktop::NavigationTarget::About;
  case kShowSchedulePage:
    return desktop::NavigationTarget::Schedule;
  case kShowSettingsPage:
    return desktop::NavigationTarget::Settings;
  case kHideToTray:
    return desktop::NavigationTarget::HideToTray;
  default:
    return std::nullopt;
  }
}

} // namespace

// Handles the menu, tray and page commands. Navigation ids go through navigate, so they keep the
// scan check; false means the id is unknown, and handle then passes it to DefWindowProcW.
bool MainWindow::carryOut(WORD command) {
  if (std::optional<desktop::NavigationTarget> link = linkOfCommand(command)) {
    navigate(*link);
    return true;
  }
  switch (command) {
  case kStartQuickScan:
    startQuickScan();
    return true;
  case kStartSmartScan:
    startSmartScan();
    return true;
  case kShowCustomScanPage:
    showCustomScanPage();
    return true;
  case kShowResultsPage:
    showPage(Results);
    return true;
  case kOpenWindow:
    restoreFromTray();
    return true;
  case kRunLiveUpdate:
    runLiveUpdate();
    return true;
  case kToggleAutoProtect:
    toggleAutoProtect();
    return true;
  case kExitProgram:
    exitProgram();
    return true;
  case kShowScanPage:
    showPage(Scan);
    return true;
  default:
    return false;
  }
}

// Setting the timer again under the same id restarts its count, so the newest news stays its full
// time.
void MainWindow::showStatusNews(const std::string& text) {
  ::SendMessageW(statusBar_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(wideText(text).c_str()));
  ::SetTimer(window_, kStatusNewsTimer, desktop::kStatusNewsMs, nullptr);
}

// Polled every 5 seconds. A missing or unreadable state file gives an empty line, and an unchanged
// line is not sent again.
void MainWindow::showSystemGuardState() {
  std::optional<protect::GuardState> state =
      protect::readGuardState(p_, protect::systemGuardStateFile(p_));
  std::string text = state ? protect::guardStatusLine(*state) : std::string();
  if (text == systemGuardText_)
    return;
  systemGuardText_ = text;
  ::SendMessageW(statusBar_, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(wideText(text).c_str()));
}

LRESULT MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  // The tray icon sees every message first; whatever it claims goes no further.
  if (trayIcon_ && trayIcon_->handleMessage(message, wParam, lParam))
    return 0;
  switch (message) {
  case kRunQueuedCalls:
    calls_.runPending();
    return 0;
  case WM_COMMAND: {
    int id = LOWORD(wParam);
    if (std::optional<desktop::NavigationTarget> target = navigation_.linkOf(id)) {
      // Only clicks navigate; other notifications from a link are swallowed.
      if (HIWORD(wParam) == BN_CLICKED)
        navigate(*target);
      return 0;
    }
    if (carryOut(static_cast<WORD>(id)))
      return 0;
    break;
  }
  case WM_TIMER:
    switch (wParam) {
    case kFolderRequestTimer:
      pollFolderScanRequest();
      break;
    case kScheduleTimer:
      schedulerTick();
      break;
    case kGuardStateTimer:
      showSystemGuardState();
      break;
    // The news timer fires once: it is killed and part 0 is cleared.
    case kStatusNewsTimer:
      ::KillTimer(window_, kStatusNewsTimer);
      ::SendMessageW(statusBar_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(L""));
      break;
    // The retry timer is also one-shot; loadLanguage arms it again if work is still running.
    case kLanguageRetryTimer:
      ::KillTimer(window_, kLanguageRetryTimer);
      loadLanguage();
      break;
    default:
      break;
    }
    return 0;
  case WM_SIZE:
    // A minimised window has an empty client area, so layout is skipped until it is restored.
    if (wParam != SIZE_MINIMIZED)
      layout();
    return 0;
  case WM_GETMINMAXINFO: {
    // Small enough for any screen's free area; the pages scroll or clip below that.
    auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
    // At 144 dpi the smallest size is 480 × 360.
    limits->ptMinTrackSize = {scaledFor(320, dpi_), scaledFor(240, dpi_)};
    return 0;
  }
  case WM_DPICHANGED:
    takeNewDpi(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
    return 0;
  case WM_ERASEBKGND: {
    // The class brush paints the background first; the navigation band is then drawn over it.
    LRESULT erased = ::DefWindowProcW(window_, message, wParam, lParam);
    RECT client{};
    ::GetClientRect(window_, &client);
    navigation_.paintBand(reinterpret_cast<HDC>(wParam), client.bottom, dpi_);
    return erased;
  }
  case WM_CTLCOLORSTATIC:
    if (HBRUSH brush = navigation_.labelColour(reinterpret_cast<HDC>(wParam),
                                               reinterpret_cast<HWND>(lParam)))
      return reinterpret_cast<LRESULT>(brush);
    // With no colour from the navigation, DefWindowProcW picks the brush.
    break;
  case WM_DROPFILES:
    onDrop(reinterpret_cast<HDROP>(wParam));
    return 0;
  case WM_DEVICECHANGE:
    onDeviceChange(wParam);
    // TRUE lets device-change queries go ahead.
    return TRUE;
  case WM_CLOSE:
    // Closing the window ends the program (hiding it is "Hide to tray").
    exitProgram();
    return 0;
  case WM_ENDSESSION:
    // The session ends (log-off, shutdown): the program goes the way "Exit" takes.
    if (wParam)
      exitProgram();
    return 0;
  case WM_DESTROY:
    ::PostQuitMessage(0);
    return 0;
  default:
    break;
  }
  return ::DefWindowProcW(window_, message, wParam, lParam);
}

} // namespace quorvane::winui
