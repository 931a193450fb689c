// SPDX-License-Identifier: Apache-2.0
// The main window of the desktop program.
#include "ui/main_window.h"
#include "ui/main_window_style.h"

#include "protect/guard_state.h"

#include "desktop/alert.h"
#include "desktop/home_page.h"
#include "ui/navigation_panel.h"
#include "ui/pages/about_page.h"
#include "ui/pages/history_page.h"
#include "ui/pages/home_page.h"
#include "ui/pages/page_support.h"
#include "ui/pages/picker_page.h"
#include "ui/pages/quarantine_page.h"
#include "ui/pages/results_page.h"
#include "ui/pages/scan_page.h"
#include "ui/pages/schedule_page.h"
#include "ui/pages/settings_page.h"
#include "ui/pictures.h"
#include "ui/qt_text.h"

#include "app/settings.h"
#include "app/text.h"
#include "scan/scan_state.h"
#include "threats/removal.h"
#include "update/live_update.h"

#include <QCoreApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>

#include <iostream>

namespace quorvane::ui {

// background_ is the platform with its notifier replaced by uiNotifier_. The scan session, the
// guard and the page services work through it, while p_ keeps the original notifier for the
// window's own messages.
MainWindow::MainWindow(platform::Platform& platform, std::string appFolder,
                       engine::SignatureDatabase& signatures, app::StartMode mode, QWidget* parent)
    : QMainWindow(parent), p_(platform), folder_(std::move(appFolder)),
      uiNotifier_(new UiNotifier(platform.notifier, this)),
      background_(platform::withNotifier(platform, *uiNotifier_)),
      jobs_(new BackgroundJobs(*uiNotifier_, this)), signatures_(signatures),
      language_(platform, folder_) {
  setWindowTitle("Quorvane Antimalware");
  setWindowIcon(QIcon(shieldPicture(true)));
  // The pages built below read language_ through the services, so it is loaded before they exist.
  language_.loadLanguage();
  services_.reset(new PageServices{p_, background_, folder_, language_, *jobs_});
  // The removal record lives for one run only, but the files it promised would go at the next
  // start go first (no system does it for us), and the pairs still pending keep their record.
  threats::cleanUpAfterAKilledRun(p_, folder_);
  for (const std::string& path : threats::ThreatRemover(p_, folder_).carryOutAtStart())
    std::cerr << "quorvaneam: deleted " << path << " (a threat left for deletion at the next start)\n";
  // The session works on background_, so questions raised during scans go through uiNotifier_.
  scans_ = std::make_unique<desktop::ScanSession>(background_, folder_, signatures_);

  // The scans run on a worker thread; the scan page shows what they report.
  controller_ = new ScanController(*scans_);
  controller_->moveToThread(&workerThread_);
  connect(&workerThread_, &QThread::finished, controller_, &QObject::deleteLater);
  // The connection is queued, so run() executes on the worker thread and the window returns at
  // once.
  connect(this, &MainWindow::startScan, controller_, &ScanController::run, Qt::QueuedConnection);
  // The controller's reports arrive on the window's thread and go straight to the scan page.
  connect(controller_, &ScanController::checkingFile, this,
          [this](const QString& path, qlonglong n) { scanPage_->showChecking(path, n); });
  connect(controller_, &ScanController::threatDetected, this,
          [this](const QString&, const QString&) { scanPage_->showThreatDetected(); });
  connect(controller_, &ScanController::areaDone, this,
          [this](int area, int count) {
            scanPage_->showAreaDone(static_cast<scan::ScanArea>(area), count);
          });
  connect(controller_, &ScanController::progressed, this,
          [this](qlonglong done, qlonglong total) { scanPage_->showProgress(done, total); });
  connect(controller_, &ScanController::finished, this, &MainWindow::onFinished);
  workerThread_.start();

  // buildUi needs scans_, because the results page takes its runner. It runs while guard_ is still
  // null, so it skips the status refresh and protection reads as on.
  buildUi();
  resize(820, 560);
  setAcceptDrops(true);

  // A folder scan requested from outside is picked up within about 100 ms.
  folderRequestTimer_.setInterval(100);
  connect(&folderRequestTimer_, &QTimer::timeout, this, &MainWindow::pollFolderScanRequest);
  folderRequestTimer_.start();
  // The guards: auto-protect, drive protection and the table's rebuild.
  guard_ = new Guard(background_, folder_, signatures_);
  guard_->moveToThread(&guardThread_);
  connect(&guardThread_, &QThread::started, guard_, &Guard::start);
  connect(&guardThread_, &QThread::finished, guard_, &QObject::deleteLater);
  // The guard's fromProcesses flag arrives as safeLink, so threats in running programs show the
  // safe-list link.
  connect(guard_, &Guard::threatFound, this, &MainWindow::showThreatAlert);
  // An update that landed (the live updater's, or anyone's): the page and the line say so.
  connect(guard_, &Guard::signaturesReplaced, this, [this](qlonglong count) {
    homePage_->refreshStatus();
    statusBar()->showMessage(
        qText(desktop::signaturesInstalledLine(static_cast<std::size_t>(count))),
        desktop::kStatusNewsMs);
  });
  homePage_->refreshStatus(); // the overview, now that the guard is there
  // The alert's area is taken once, from the primary screen at start; with no screen it is not set
  // here.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    alertArea_ = screen->availableGeometry();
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
  scheduleTimer_.setInterval(schedule::kSchedulerTickMs);
  connect(&scheduleTimer_, &QTimer::timeout, this, &MainWindow::schedulerTick);

  buildTrayIcon();
  buildHelpMenu();

  systemGuardLabel_ = plainLabel(this);
  systemGuardLabel_->setObjectName("systemGuard");
  statusBar()->addPermanentWidget(systemGuardLabel_);
  statusBar()->setSizeGripEnabled(false);
  // The system guard's state file is reread every five seconds, and once right away.
  guardStateTimer_.setInterval(5000);
  connect(&guardStateTimer_, &QTimer::timeout, this, &MainWindow::showSystemGuardState);
  guardStateTimer_.start();
  showSystemGuardState();

  showPage(Home);
  scheduleTimer_.start();
  // The guard thread starts only after everything it reports to exists.
  guardThread_.start(); // the first pass checks every program already running
  // Last, as hiding may tell the user something and wait for the answer; the guards run already.
  if (mode == app::StartMode::Silent) {
    hideToTray();
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    setGeometry(placedWithin(screen->availableGeometry(), size(), minimumSizeHint()));
  }
}

// loadLanguage also calls this. setCentralWidget then deletes the old central widget along with
// the old pages, and each page pointer is replaced by a new page.
void MainWindow::buildUi() {
  const PageServices& services = *services_;
  pages_ = new QStackedWidget(this);
  homePage_ = new HomePage(services, pages_);
  connect(homePage_, &HomePage::quickScanRequested, this, &MainWindow::startQuickScan);
  connect(homePage_, &HomePage::smartScanRequested, this, &MainWindow::startSmartScan);
  connect(homePage_, &HomePage::customScanRequested, this, &MainWindow::showCustomScanPage);
  connect(homePage_, &HomePage::updateFinished, this, &MainWindow::updateFinished);
  // With no guard yet, protection is shown as on.
  homePage_->protectionOn = [this] { return !guard_ || guard_->autoProtect().enabled(); };
  homePage_->keyCount = [this] {
    return static_cast<std::int64_t>(signatures_.current()->signatureCount());
  };
  connect(homePage_, &HomePage::protectionToggled, this, &MainWindow::toggleAutoProtect);
  // On the first build guard_ is null; on a rebuild the overview is refreshed at once.
  if (guard_)
    homePage_->refreshStatus(); // pages built anew (another language) show the overview at once
  scanPage_ = new ScanPage(services, pages_);
  connect(scanPage_, &ScanPage::pauseClicked, this, &MainWindow::togglePause);
  connect(scanPage_, &ScanPage::cancelClicked, this, &MainWindow::cancelScan);
  connect(scanPage_, &ScanPage::dangerousFilesClicked, this, [this] { showPage(Results); });
  pickerPage_ = new PickerPage(services, pages_);
  connect(pickerPage_, &PickerPage::scanRequested, this, &MainWindow::startCustomScan);
  // The results page reads the runner's lists and is given a way to ask whether a scan runs.
  resultsPage_ = new ResultsPage(
      services, scans_->runner(), [this] { return scans_->running(); }, pages_);
  connect(resultsPage_, &ResultsPage::listsChanged, this, &MainWindow::listsChanged);
  historyPage_ = new HistoryPage(services, pages_);
  quarantinePage_ = new QuarantinePage(services, pages_);
  connect(quarantinePage_, &QuarantinePage::listsChanged, this, &MainWindow::listsChanged);
  auto* aboutPage = new AboutPage(services, pages_);
  // The chooser that asked is rebuilt too: after its signal has returned.
  connect(aboutPage, &AboutPage::languageChosen, this, &MainWindow::loadLanguage,
          Qt::QueuedConnection);
  schedulePage_ = new ui::SchedulePage(services, pages_);
  connect(schedulePage_, &ui::SchedulePage::saved, this, [this] { schedule_->loadSchedule(); });
  settingsPage_ = new SettingsPage(services, pages_);
  connect(settingsPage_, &SettingsPage::restoreFinished, this, &MainWindow::restoreFinished);
  connect(settingsPage_, &SettingsPage::languageChosen, this, &MainWindow::loadLanguage,
          Qt::QueuedConnection);
  // In the order of Page.
  for (QWidget* page : std::initializer_list<QWidget*>{homePage_, scanPage_, pickerPage_,
                                                       resultsPage_, historyPage_, quarantinePage_,
                                                       aboutPage, schedulePage_, settingsPage_})
    pages_->addWidget(page);

  // The navigation and the pages share a row with no margins, and the pages take all spare width.
  auto* central = new QWidget(this);
  auto* layout = new QHBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(buildNavigation(central));
  pages_->setParent(central);
  pages_->setContentsMargins(16, 12, 16, 12);
  layout->addWidget(pages_, 1);
  setCentralWidget(central);
  setStyleSheet(kMainWindowStyle);
}

QWidget* MainWindow::buildNavigation(QWidget* parent) {
  // Home, History, Quarantine and About are refused while a scan runs. Schedule and Settings are
  // also refused then, through showPreparedPage. Hiding to the tray always works.
  return buildNavigationPanel(*services_, parent, [this](desktop::NavigationTarget target) {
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
  });
}

void MainWindow::showPageUnlessScanning(Page which) {
  if (!scans_->running())
    showPage(which);
}

// While a scan runs, the call returns without rebuilding. While background work is busy, it tries
// again every 100 ms until the jobs are idle.
void MainWindow::loadLanguage() {
  if (scans_->running())
    return; // the pages are rebuilt once no scan runs
  if (jobs_->busy()) {
    // Work in the background reports to the pages it started from: they stay until it is done.
    QTimer::singleShot(100, this, &MainWindow::loadLanguage);
    return;
  }
  language_.loadLanguage();
  // The page shown before the rebuild is shown again on the new pages.
  Page shown = currentPage();
  buildUi();
  showPage(shown);
}

// Ends the threads and the background work before the members they use are destroyed.
MainWindow::~MainWindow() {
  // Work waiting for a message box gets "no" from now on; boxes already asked for are let go.
  uiNotifier_->close();
  // Waits in 10 ms slices, each time delivering the events posted to uiNotifier_. A thread waiting
  // on the notifier can then still run to its end instead of blocking the join.
  auto join = [this](QThread& thread) {
    thread.quit();
    while (!thread.wait(10))
      QCoreApplication::sendPostedEvents(uiNotifier_);
  };
  // Cancelling first lets the scan on the worker thread end, so the thread can quit.
  scans_->cancel();
  join(workerThread_);
  guard_->stop(); // the loop holds the guard's thread until then
  join(guardThread_);
  delete jobs_; // waits for background work, which uses this window's members
  jobs_ = nullptr;
  delete alert_;
  // The pages' models read the runner's lists: the pages go while the runner is still there.
  delete centralWidget();
}

// History, Quarantine and Results reread their lists each time they are shown. The index works
// because pages_ holds the pages in Page's order.
void MainWindow::showPage(Page which) {
  if (which == History)
    historyPage_->refresh();
  if (which == Quarantine)
    quarantinePage_->refresh();
  if (which == Results)
    resultsPage_->refresh();
  pages_->setCurrentIndex(which);
}

// While a scan runs nothing happens, not even the preparation.
void MainWindow::showPreparedPage(Page which, const std::function<void()>& prepare) {
  if (scans_->running())
    return;
  prepare();
  showPage(which);
}

void MainWindow::showSchedulePage() {
  showPreparedPage(SchedulePage, [this] { schedulePage_->fill(); });
}

void MainWindow::saveSchedule() {
  schedulePage_->save();
}

void MainWindow::showSettingsPage() {
  showPreparedPage(Settings, [this] { settingsPage_->fill(); });
}

void MainWindow::restoreSystemDefaults() {
  settingsPage_->restoreSystemDefaults();
}

void MainWindow::checkUpdateNow() {
  homePage_->checkUpdateNow();
}

QProgressBar* MainWindow::updateBar() const {
  return homePage_->updateBar();
}

void MainWindow::schedulerTick() {
  schedule_->tick();
}

// A missing or unreadable state file leaves the label empty.
void MainWindow::showSystemGuardState() {
  std::optional<protect::GuardState> state =
      protect::readGuardState(p_, protect::systemGuardStateFile(p_));
  systemGuardLabel_->setText(state ? qText(protect::guardStatusLine(*state)) : QString());
}

void MainWindow::runLiveUpdate() {
  // The updater works unseen: the status line says it started (a failure has its own message).
  if (update::launchLiveUpdate(p_, folder_))
    statusBar()->showMessage(qText(desktop::kLiveUpdateStartedLine), desktop::kStatusNewsMs);
}

// toggle() returns the new state, which the tray, the window icon and the home page then show.
void MainWindow::toggleAutoProtect() {
  trayIcon_->showAutoProtect(guard_->autoProtect().toggle());
  setWindowIcon(QIcon(shieldPicture(guard_->autoProtect().enabled())));
  homePage_->refreshStatus();
}

// The record travels as text and is parsed back. The threat's name comes in its own argument and
// is set afterwards. Each alert is also logged to standard error.
void MainWindow::showThreatAlert(const QString& record, bool safeLink, const QString& threatName) {
  threats::AlertRecord shown = threats::AlertRecord::parse(record.toStdString());
  shown.threatName = threatName.toStdString();
  std::cerr << "quorvaneam: Threat Found: " << record.toStdString() << " ("
            << desktop::alertThreatText(shown) << ")" << std::endl;
  // Alerts delete themselves on close, so closing the old one also destroys it.
  if (alert_)
    alert_->close(); // one alert at a time
  alert_ = new AlertWindow(p_, folder_, language_, std::move(shown), safeLink, alertArea_);
  // A link's work runs through jobs_ on background_, off the window's thread. When it is done,
  // listsChanged tells the pages to reread.
  alert_->runWork = [this](AlertWindow::Work work) {
    jobs_->run([this, work = std::move(work)] { work(background_); },
               [this] { Q_EMIT listsChanged(); });
  };
  alert_->show();
  Q_EMIT alertShown(alert_);
}

// Nothing starts if the results page is busy or the session refuses to begin. Otherwise the scan
// page is prepared and shown before the worker gets the request.
void MainWindow::beginRun(ScanKind kind, const QString& path) {
  if (resultsPage_->busy() || !scans_->begin(kind, path.toStdString()))
    return;
  scanPage_->startRun(kind, scan::areasOf(kind));
  showPage(Scan);
  Q_EMIT startScan(static_cast<int>(kind), path);
}

void MainWindow::startQuickScan() {
  beginRun(ScanKind::Quick);
}

void MainWindow::startSmartScan() {
  beginRun(ScanKind::Smart);
}

void MainWindow::showCustomScanPage() {
  showPreparedPage(Picker, [this] {
    pickerPage_->reset();
    homePage_->refreshStatus();
  });
}

void MainWindow::startCustomScan(const QString& path) {
  beginRun(ScanKind::Custom, path);
}

namespace {

/// The one local file or folder a drag carries; empty for anything else.
QString droppedPath(const QMimeData* data) {
  // Only a drag carrying exactly one local URL gives a path. Two files, or a web link, give an
  // empty string and the drop is refused.
  if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().front().isLocalFile())
    return {};
  return data->urls().front().toLocalFile();
}

} // namespace

// A drag is accepted only when it carries a single local path and no scan runs.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!scans_->running() && !droppedPath(event->mimeData()).isEmpty())
    event->acceptProposedAction();
}

// The scan check is repeated because a scan may have started between the drag's entry and the
// drop.
void MainWindow::dropEvent(QDropEvent* event) {
  QString path = droppedPath(event->mimeData());
  if (path.isEmpty() || scans_->running())
    return;
  event->acceptProposedAction();
  startCustomScan(path);
}

void MainWindow::togglePause() {
  // An empty result means nothing could be paused or resumed, so the page stays as it is.
  if (std::optional<bool> paused = scans_->togglePause())
    scanPage_->showPaused(*paused);
}

void MainWindow::cancelScan() {
  if (scans_->cancel())
    scanPage_->showCancelling();
}

// Runs on the window's thread when the worker's scan ends. The session is finished first so the
// pages read its final state, and the schedule hears last so its waiting shutdown follows
// everything else.
void MainWindow::onFinished(int kind, int threats) {
  scans_->finish();
  scanPage_->showFinished(threats, scans_->runner().state());
  resultsPage_->refresh();
  homePage_->refreshStatus();
  Q_EMIT scanFinished(kind, threats);
  schedule_->scanFinished();
}

// Each request is taken once. The window comes back from the tray before the custom scan starts.
void MainWindow::pollFolderScanRequest() {
  std::optional<std::string> path = scans_->takeFolderRequest();
  if (!path)
    return;
  trayIcon_->hideIcon();
  showNormal();
  raise();
  startCustomScan(QString::fromStdString(*path));
}

// Most tray requests bring the window back before acting; toggling auto-protect works without
// showing it.
void MainWindow::buildTrayIcon() {
  trayIcon_ = new TrayIcon(p_, this);
  connect(trayIcon_, &TrayIcon::openRequested, this, &MainWindow::restoreFromTray);
  connect(trayIcon_, &TrayIcon::liveUpdateRequested, this, &MainWindow::runLiveUpdate);
  connect(trayIcon_, &TrayIcon::quickScanRequested, this, [this] {
    restoreFromTray();
    startQuickScan();
  });
  connect(trayIcon_, &TrayIcon::smartScanRequested, this, [this] {
    showNormal();
    startSmartScan();
  });
  connect(trayIcon_, &TrayIcon::historyRequested, this, [this] {
    showPage(History);
    showNormal();
  });
  connect(trayIcon_, &TrayIcon::autoProtectToggleRequested, this, &MainWindow::toggleAutoProtect);
  connect(trayIcon_, &TrayIcon::aboutRequested, this, [this] {
    showPage(About);
    showNormal();
  });
}

void MainWindow::buildHelpMenu() {
  QMenu* help = menuBar()->addMenu("help");
  help->setObjectName("help");
  help->addAction("Live update", this, &MainWindow::runLiveUpdate);
  help->addAction("About", this, [this] { showPage(About); });
}

// Any open alert is closed when the window comes back from the tray.
void MainWindow::restoreFromTray() {
  if (alert_)
    alert_->close();
  trayIcon_->hideIcon();
  showNormal();
}

// main turns off quitting on the last closed window, so closing here must quit explicitly. The
// running scan is cancelled so the worker can end.
void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing the window ends the program (hiding it is "Hide to tray"); a running scan stops.
  scans_->cancel();
  event->accept();
  QCoreApplication::quit();
}

// With a notification area, the window hides and the tray icon appears. Without one, the window is
// minimised, and the notice about that is shown only once per window.
void MainWindow::hideToTray() {
  if (trayIcon_->available()) {
    hide();
    trayIcon_->showIcon();
    return;
  }
  // Without a notification area a hidden window could not be brought back.
  if (!trayNoticeShown_) {
    trayNoticeShown_ = true;
    p_.notifier.messageBox("There is no notification area on this desktop: the window is "
                           "minimised instead of hidden.");
  }
  showMinimized();
}

std::unique_ptr<MainWindow> openMainWindow(platform::Platform& platform,
                                           const std::string& appFolder,
                                           engine::SignatureDatabase& signatures,
                                           app::StartMode mode) {
  auto window = std::make_unique<MainWindow>(platform, appFolder, signatures, mode);
  // A silent start returns the window as built, since its constructor has already hidden it.
  if (mode == app::StartMode::Silent)
    return window; // hidden by the window itself
  // A start setting whose leading integer is 1 starts the window hidden in the tray; any other
  // value shows it.
  if (app::leadingInteger(app::SettingsStore(platform).setting("start Quorvane Antimalware")) == 1)
    window->hideToTray();
  else
    window->show();
  return window;
}

} // namespace quorvane::ui
