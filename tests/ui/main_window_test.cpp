// SPDX-License-Identifier: Apache-2.0
// The desktop window under the offscreen platform: pages, a handed-over folder scanned, the
// lists, and a picture of every page.
#include "desktop/home_page.h"
#include "desktop/scan_page.h"
#include "threats/quarantine.h"
#include "threats/removal.h"
#include "threats/threatlog.h"
#include "ui/engine_check_window.h"
#include "ui/pages/scan_page.h"
#include "ui/window_fixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QSystemTrayIcon>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QLabel>
#include <QProgressBar>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTableView>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <QGroupBox>
#include <sys/wait.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QCheckBox>
#include <QRadioButton>
#include <QFileSystemModel>
#include <QMimeData>
#include <QTreeView>
#include <QUrl>

namespace quorvane::ui {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// Each page is checked for a set of captions found by exact text, so a changed caption fails here.
TEST_F(MainWindowTest, PagesCarryTheirTexts) {
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  EXPECT_EQ(window.windowTitle(), "Quorvane Antimalware");
  // This shadows the fixture's home for the rest of the test; home.path() is not used after this
  // point.
  auto home = labelTexts(window.page(MainWindow::Home));
  for (const char* text : {"Quick Scan", "Smart Scan", "Custom Scan", "Scans Memory Area Only (Fast scan)",
                           "Scans Memory, windows and programs (slightly slow)",
                           "Select Folder Or Drive To Scan (Slow)", "First Time Scan",
                           "Threats Found  0"})
    EXPECT_THAT(home, Contains(text));
  auto scan = labelTexts(window.page(MainWindow::Scan));
  for (const char* text : {"Now Checking :", "Pause", "Cancel", "Total files scanned :"})
    EXPECT_THAT(scan, Contains(text));
  EXPECT_THAT(labelTexts(window.page(MainWindow::History)), Contains("Clear Scan History"));
  EXPECT_THAT(labelTexts(window.page(MainWindow::Quarantine)), Contains("Restore"));
  EXPECT_THAT(labelTexts(window.page(MainWindow::Picker)), Contains("Select Drive"));
}

// The height limit of 700 leaves 68 of a 768-pixel screen for a panel and a title bar.
TEST_F(MainWindowTest, EveryPageFitsA1024By768Screen) {
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  // What the window needs at least, with every page: room is left for a panel and a title bar.
  QSize needed = window.minimumSizeHint();
  EXPECT_LE(needed.width(), 1024);
  EXPECT_LE(needed.height(), 700);
}

// The state file names a mode and a process id, and the text shows only while that process lives.
// The test's own pid keeps it alive for the blocking and polling modes. The pid of a child already
// reaped makes the text empty.
TEST_F(MainWindowTest, TheStatusLineShowsAGuardRunningForTheWholeMachine) {
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  EXPECT_EQ(window.systemGuardText(), ""); // no guard: no status line

  // getpid is this test process, alive during the check; the detail line does not change the
  // expected text.
  home.write("guard.state", "mode=blocking\npid=" + std::to_string(getpid()) + "\ndetail=x\n");
  window.showSystemGuardState();
  EXPECT_EQ(window.systemGuardText(),
            "System guard: blocking (listed programs are refused before they run)");
  home.write("guard.state", "mode=polling\npid=" + std::to_string(getpid()) + "\n");
  window.showSystemGuardState();
  EXPECT_EQ(window.systemGuardText(), "System guard: on (programs are checked after they start)");

  // A guard killed without a word leaves its file behind: the process it names is gone.
  pid_t gone = fork();
  // The child leaves with _exit at once, so it runs none of the exit handlers or test teardown
  // copied from the parent.
  if (gone == 0)
    _exit(0);
  // waitpid reaps the child, so its pid names no live process when the file is read.
  waitpid(gone, nullptr, 0);
  home.write("guard.state", "mode=blocking\npid=" + std::to_string(gone) + "\n");
  window.showSystemGuardState();
  EXPECT_EQ(window.systemGuardText(), "");
}

// Three status lines on the Home page each pair a title with a level property. With the one-key
// database the database line is a problem, protection is good while on, and the last scan needs
// attention. After two programs are planted and a custom scan ends, the database line reports 3
// signatures and turns good.
TEST_F(MainWindowTest, TheMainPageShowsTheProtectionAtAGlance) {
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  QWidget* homePage = window.page(MainWindow::Home);
  auto text = [&](const char* name) {
    return homePage->findChild<QLabel*>(name)->text().toStdString();
  };
  auto level = [&](const char* name) {
    return homePage->findChild<QLabel*>(name)->property("level").toString().toStdString();
  };
  // The fixture's vir.sig holds one key: as good as no database, and the page says what to do.
  EXPECT_EQ(text("databaseTitle"), "<b>No malware database yet</b>");
  EXPECT_THAT(text("databaseDetail"), HasSubstr("Check update Now"));
  EXPECT_EQ(level("databaseSign"), "problem");
  EXPECT_EQ(text("protectionTitle"), "<b>Real-time protection: on</b>");
  EXPECT_EQ(level("protectionSign"), "good");
  EXPECT_EQ(text("lastScanTitle"), "<b>No scan yet</b>");
  EXPECT_EQ(level("lastScanSign"), "attention");

  // The switch is the tray's "Disable Auto Protect".
  auto* protection = homePage->findChild<QCheckBox*>("protectionSwitch");
  ASSERT_TRUE(protection->isChecked());
  // Clicking the page's switch turns protection off and updates its line at once.
  protection->click();
  EXPECT_FALSE(window.autoProtect().enabled());
  EXPECT_EQ(text("protectionTitle"), "<b>Real-time protection: off</b>");
  EXPECT_EQ(level("protectionSign"), "problem");
  // This is the reverse path: switching in the tray must check the page's box again.
  window.toggleAutoProtect(); // from the tray: the page follows
  EXPECT_TRUE(protection->isChecked());

  // A database with keys, after a scan.
  plantProgram("qv-one");
  plantProgram("qv-two");
  QSignalSpy finished(&window, &MainWindow::scanFinished);
  window.startCustomScan(QString::fromStdString(home / "scanme"));
  ASSERT_TRUE(finished.wait(20000));
  EXPECT_EQ(text("databaseTitle"), "<b>Malware database: 3 signatures</b>");
  EXPECT_EQ(level("databaseSign"), "good");
  EXPECT_THAT(text("lastScanTitle"), HasSubstr("Last scan: "));
}

// The window is shown and activated first, because key events reach the focused widget only in the
// active window; qWaitForWindowActive waits for that.
TEST_F(MainWindowTest, TheKeyboardAloneReachesAndStartsAScan) {
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // Every button of ours says what it is to a screen reader (Qt's own corner buttons aside).
  for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    // Only push buttons, check boxes and radio buttons count as the program's own; any other
    // button kind found is skipped.
    bool ours = qobject_cast<QPushButton*>(button) || qobject_cast<QCheckBox*>(button) ||
                qobject_cast<QRadioButton*>(button);
    if (!ours)
      continue;
    // A button passes with either an accessible name or a visible text.
    EXPECT_FALSE(button->accessibleName().isEmpty() && button->text().isEmpty())
        << button->metaObject()->className() << " " << button->objectName().toStdString();
  }
  // Tab from the navigation to the main page's Quick Scan, then Space.
  window.findChild<QPushButton*>("Main Page")->setFocus();
  QWidget* quick = window.page(MainWindow::Home)->findChild<QPushButton*>("Quick Scan");
  // Tab moves focus along the chain from the navigation button. The limit of 40 presses bounds the
  // loop, so a chain that never reaches Quick Scan fails at the assert below instead of looping
  // forever.
  for (int presses = 0; QApplication::focusWidget() != quick && presses < 40; ++presses)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), quick);
  QSignalSpy finished(&window, &MainWindow::scanFinished);
  // Space on a focused push button clicks it, which starts the scan.
  QTest::keyClick(quick, Qt::Key_Space);
  ASSERT_TRUE(finished.wait(60000));
  EXPECT_EQ(finished.at(0).at(0).toInt(), static_cast<int>(ScanKind::Quick));
}

// The window is left running while vir.sig changes on disk behind it. A 32-character line is
// appended, and the modification time is moved five seconds past now so it cannot equal the time
// the file had at load. The test polls up to 300 times at 100 ms, 30 s in all, for the status
// message. The title must then report 3 signatures without a restart.
TEST_F(MainWindowTest, SignaturesThatLandWhileItRunsAreShownOnTheMainPage) {
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  auto* title = window.page(MainWindow::Home)->findChild<QLabel*>("databaseTitle");
  EXPECT_EQ(title->text().toStdString(), "<b>No malware database yet</b>");
  // What the live updater (or anyone) installs is taken up at the table's next rebuild.
  plantProgram("qv-one");
  std::string virSig = home.read("vir.sig");
  home.write("vir.sig", virSig + std::string(32, '2') + ".5\r\n");
  std::filesystem::last_write_time(home / "vir.sig", std::filesystem::file_time_type::clock::now() +
                                                         std::chrono::seconds(5));
  for (int i = 0; i < 300 && window.statusMessage().isEmpty(); ++i)
    QTest::qWait(100);
  EXPECT_THAT(window.statusMessage().toStdString(), HasSubstr("New signatures installed: 3"));
  EXPECT_EQ(title->text().toStdString(), "<b>Malware database: 3 signatures</b>");
}

// A drag carrying one local folder is accepted on entry and scanned on drop; the second
// scanFinished argument is the threat count.
TEST_F(MainWindowTest, AFolderDroppedOnTheWindowIsScanned) {
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  QSignalSpy finished(&window, &MainWindow::scanFinished);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(home / "scanme"))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  ASSERT_TRUE(finished.wait(20000));
  EXPECT_EQ(finished.at(0).at(1).toInt(), 1); // the EICAR file inside
  EXPECT_EQ(window.currentPage(), MainWindow::Scan);
  // A folder's length is not known beforehand: its bar was a busy one.
  EXPECT_EQ(static_cast<ScanPage*>(window.page(MainWindow::Scan))->progressBar()->maximum(), 0);

  // Anything but one local path is refused at the door.
  QMimeData two;
  // A drag with two local paths is refused on entry.
  two.setUrls({QUrl::fromLocalFile("/tmp"), QUrl::fromLocalFile("/usr")});
  QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &two, Qt::LeftButton, Qt::NoModifier);
  // Clears the accepted flag before sending, so isAccepted can only be true if the window itself
  // accepted the drag.
  refused.ignore();
  QApplication::sendEvent(&window, &refused);
  EXPECT_FALSE(refused.isAccepted());
}

// Picking one file in the folder tree scans only that file: one threat and a files-scanned count
// of 1.
TEST_F(MainWindowTest, ThePickerCanPickASingleFile) {
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  QSignalSpy finished(&window, &MainWindow::scanFinished);
  window.showCustomScanPage();
  auto* tree = window.page(MainWindow::Picker)->findChild<QTreeView*>("folders");
  ASSERT_NE(tree, nullptr);
  auto* model = static_cast<QFileSystemModel*>(tree->model());
  QModelIndex file = model->index(QString::fromStdString(home / "scanme/tools/eicar.com"));
  ASSERT_TRUE(file.isValid());
  // Emitting clicked selects the row through the same signal a mouse click sends, without showing
  // the tree.
  Q_EMIT tree->clicked(file);
  window.page(MainWindow::Picker)->findChild<QPushButton*>("Start Scanning")->click();
  ASSERT_TRUE(finished.wait(20000));
  EXPECT_EQ(finished.at(0).at(1).toInt(), 1);
  EXPECT_EQ(window.runner().state().filesScanned, 1);
}

// Writing folderscan.sig is all it takes: the test calls nothing on the window, which picks the
// file up, deletes it and scans the quoted folder named in it. The threat then flows to the
// results page, where ticks, colours and the quarantine are checked.
TEST_F(MainWindowTest, AHandedOverFolderIsScannedAndItsThreatListed) {
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  QSignalSpy finished(&window, &MainWindow::scanFinished);
  // One quoted path ended by CRLF, the same form that a second start leaves behind in the start
  // test further down.
  home.write("folderscan.sig", "\"" + home / "scanme" + "\"\r\n");
  ASSERT_TRUE(finished.wait(20000));
  EXPECT_FALSE(std::filesystem::exists(home / "folderscan.sig"));
  EXPECT_EQ(finished.at(0).at(1).toInt(), 1);
  EXPECT_EQ(window.currentPage(), MainWindow::Scan);
  // The custom area shows its count and the threat picture.
  std::vector<std::string> statuses;
  // Only labels that carry a status property and are visible on the page count; exactly one,
  // reading threat, is expected.
  for (QLabel* label : window.page(MainWindow::Scan)->findChildren<QLabel*>())
    if (label->property("status").isValid() && label->isVisibleTo(window.page(MainWindow::Scan)))
      statuses.push_back(label->property("status").toString().toStdString());
  EXPECT_THAT(statuses, ::testing::ElementsAre("threat"));
  // The summary box holds the numbers, as after the other kinds of scan.
  for (const char* line : {"Total files scanned : 1", "Safe files scanned: 0", "Threats Found : 1",
                           "Unknown Files: 0"})
    EXPECT_THAT(labelTexts(window.page(MainWindow::Scan)), Contains(line));

  window.showPage(MainWindow::Results);
  QAbstractItemModel* results = listOf(window.page(MainWindow::Results));
  ASSERT_EQ(results->rowCount(), 1);
  // Column 1 holds the file name, column 2 the full path and column 3 what was found.
  EXPECT_EQ(cell(results, 0, 2).toStdString(), home / "scanme/tools/eicar.com");
  EXPECT_EQ(cell(results, 0, 3), "Quorvane.Threat"); // what was found, from the core's row
  EXPECT_EQ(results->headerData(3, Qt::Horizontal).toString(), "Threat");
  auto* selectAll = window.page(MainWindow::Results)->findChild<QPushButton*>("Select All");
  selectAll->click();
  EXPECT_EQ(tickOf(results, 0), Qt::Checked);
  // The colour follows the tick: red 255,0,0 when ticked, grey 192,192,192 when cleared.
  EXPECT_EQ(results->data(results->index(0, 1), Qt::ForegroundRole).value<QColor>(),
            QColor(255, 0, 0)); // ticked rows are red
  // Unticking through the model must also clear the tick on the runner's own row.
  results->setData(results->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_EQ(results->data(results->index(0, 1), Qt::ForegroundRole).value<QColor>(),
            QColor(192, 192, 192)); // and unticked ones light grey
  EXPECT_FALSE(window.runner().results().rows[0].checked) << "the tick goes back to the core's row";
  // After Select All has ticked everything, the button offers the opposite.
  EXPECT_EQ(selectAll->text(), "Select none");
  EXPECT_THAT(labelTexts(window.page(MainWindow::Scan)), Contains("Finished scanning,Threats found."));

  // Quarantining the ticked row works in the background; the page waits for it.
  results->setData(results->index(0, 0), Qt::Checked, Qt::CheckStateRole);
  QSignalSpy done(&window, &MainWindow::listsChanged);
  window.page(MainWindow::Results)->findChild<QPushButton*>("Quarantine")->click();
  // The page is disabled while the quarantine runs in the background and enabled again when
  // listsChanged arrives. By then the row is gone, the file is removed and one quarantine entry is
  // kept.
  EXPECT_FALSE(window.page(MainWindow::Results)->isEnabled());
  ASSERT_TRUE(done.wait(10000));
  EXPECT_TRUE(window.page(MainWindow::Results)->isEnabled());
  EXPECT_EQ(results->rowCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(home / "scanme/tools/eicar.com"));
  ASSERT_EQ(threats::Quarantine(p, home.path()).showQuarantine().size(), 1u);
}

// A removal record and a pending registry entry for a file are laid down the way a removal that
// could not delete the file would leave them. Constructing the window alone must delete both the
// file and the record.
TEST_F(MainWindowTest, AThreatLeftForTheNextStartGoesWhenTheProgramStarts) {
  std::string left = home.write("left/locked.exe", testing::eicarText());
  auto status = p.files.status(left);
  ASSERT_TRUE(status);
  // As a removal that could not delete it left things: the pair and the file's identity.
  home.write(threats::kRemovalRecordFile,
             threats::recordedFileLine(
                 left, {status->identity(), status->size, "44d88612fea8a8f36de82e1278abb02f"}));
  EXPECT_FALSE(p.registry.createKey(platform::Hive::LocalMachine, threats::kSessionManagerKey));
  EXPECT_FALSE(p.registry.setValue(platform::Hive::LocalMachine, threats::kSessionManagerKey,
                                   threats::kPendingValue, platform::ValueType::MultiString,
                                   app::encodeMultiString({"\\??\\" + left, ""})));
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_FALSE(std::filesystem::exists(home / threats::kRemovalRecordFile));
}

// Pointing the windows folder setting at scanme puts the planted threat inside the smart scan's
// reach, so at least one threat is expected. The summary label must repeat the runner's own threat
// count, and the bar counts areas: maximum 3, and value 3 at the end.
TEST_F(MainWindowTest, ASmartScanSummaryShowsItsThreatCount) {
  app::SettingsStore(p).setSetting("windows folder", home / "scanme");
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  QSignalSpy finished(&window, &MainWindow::scanFinished);
  window.startSmartScan();
  ASSERT_TRUE(finished.wait(60000));
  int threats = finished.at(0).at(1).toInt();
  EXPECT_GE(threats, 1);
  EXPECT_THAT(labelTexts(window.page(MainWindow::Scan)),
              Contains("Threats Found : " + std::to_string(window.runner().state().summary.threats)));
  EXPECT_THAT(labelTexts(window.page(MainWindow::Scan)),
              ::testing::Not(Contains(HasSubstr("No internet connection"))));
  // The bar counted the three areas, one by one; the pace was shown.
  auto* scanPage = static_cast<ScanPage*>(window.page(MainWindow::Scan));
  EXPECT_EQ(scanPage->progressBar()->maximum(), 3);
  EXPECT_EQ(scanPage->progressBar()->value(), 3);
  EXPECT_THAT(scanPage->findChild<QLabel*>("rate")->text().toStdString(), HasSubstr(" files/s"));
}

// A first startup claims the instance. The binary started next with a quoted folder must exit 0
// and hand the folder to this window, which scans it and lists eicar.com.
TEST_F(MainWindowTest, ASecondStartHandsItsFolderToTheRunningWindow) {
  app::StartupResult first = app::runStartup(p, home.path(), "");
  ASSERT_FALSE(first.anotherInstance);
  MainWindow window(p, home.path(), signatures, first.mode);
  QSignalSpy finished(&window, &MainWindow::scanFinished);
  // timeout 20 bounds the second process; the argument is the folder in double quotes inside shell
  // single quotes.
  std::string command = "QT_QPA_PLATFORM=offscreen QUORVANE_HOME=" + home.path() + " timeout 20 " +
                        QUORVANEAM_BIN + " '\"" + home / "scanme" + "\"'";
  // std::system returns a wait status, which is decoded with WIFEXITED and WEXITSTATUS.
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(finished.wait(20000));
  window.showPage(MainWindow::Results);
  QAbstractItemModel* results = listOf(window.page(MainWindow::Results));
  ASSERT_EQ(results->rowCount(), 1);
  EXPECT_EQ(cell(results, 0, 1), "eicar.com");
}

// Key 004 is given 300 characters, and the label keeps only the first 254.
TEST_F(MainWindowTest, ALongCaptionIsCutTo254Characters) {
  home.write("lang/english.ini", "[001]\r\n004=" + std::string(300, 'Q') + "\r\n");
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  EXPECT_THAT(labelTexts(window.page(MainWindow::Home)), Contains(std::string(254, 'Q')));
}

// One history entry and one quarantined file. Restore is tried twice. While a new file stands at
// the original path, nothing is overwritten, the row stays and one message names the path. Once
// the path is free, the old bytes come back and the row goes.
TEST_F(MainWindowTest, HistoryAndQuarantinePagesListTheirFiles) {
  ASSERT_TRUE(threats::ThreatLog(p, home.path()).logThreat("evil.exe", "/media/stick/evil.exe"));
  std::string kept = home.write("victim/bad.dll", "bad");
  ASSERT_TRUE(threats::Quarantine(p, home.path()).quarantineFile("bad.dll", kept));
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  window.showPage(MainWindow::History);
  QAbstractItemModel* history = listOf(window.page(MainWindow::History));
  ASSERT_EQ(history->rowCount(), 1);
  EXPECT_EQ(cell(history, 0, 2), "/media/stick/evil.exe");
  // Clearing empties the model at once, with no background wait.
  window.page(MainWindow::History)->findChild<QPushButton*>("Clear Scan History")->click();
  EXPECT_EQ(history->rowCount(), 0);

  window.showPage(MainWindow::Quarantine);
  QAbstractItemModel* quarantine = listOf(window.page(MainWindow::Quarantine));
  ASSERT_EQ(quarantine->rowCount(), 1);
  EXPECT_EQ(cell(quarantine, 0, 1), "bad.dll");
  // While a file stands at its path, the restore overwrites nothing and says so.
  home.write("victim/bad.dll", "the user's newer file");
  // Ticking the row through the model is what picks it for Restore.
  quarantine->setData(quarantine->index(0, 0), Qt::Checked, Qt::CheckStateRole);
  QSignalSpy done(&window, &MainWindow::listsChanged);
  window.page(MainWindow::Quarantine)->findChild<QPushButton*>("Restore")->click();
  ASSERT_TRUE(done.wait(10000));
  EXPECT_EQ(home.read("victim/bad.dll"), "the user's newer file");
  ASSERT_EQ(quarantine->rowCount(), 1);
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_THAT(notifier.messages[0], ::testing::HasSubstr(kept + ": the path is taken"));

  std::filesystem::remove(kept);
  quarantine->setData(quarantine->index(0, 0), Qt::Checked, Qt::CheckStateRole);
  window.page(MainWindow::Quarantine)->findChild<QPushButton*>("Restore")->click();
  // QSignalSpy::wait returns on a fresh emission, so reusing done waits for this second restore.
  ASSERT_TRUE(done.wait(10000));
  EXPECT_EQ(home.read("victim/bad.dll"), "bad");
  EXPECT_EQ(quarantine->rowCount(), 0);
}

// The window is hidden twice with no notification area: it ends minimised, and the notice is given
// only once.
TEST_F(MainWindowTest, WithoutANotificationAreaHidingMinimisesAndSaysSoOnce) {
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  window.show();
  window.hideToTray();
  window.hideToTray();
  EXPECT_TRUE(window.isMinimized() || window.windowState() & Qt::WindowMinimized);
  EXPECT_EQ(notifier.messages.size(), 1u);
}

// Captions come from three levels: dutch.ini's own text, english.ini's text for a key dutch lacks,
// and the built-in caption for a key neither file has.
TEST_F(MainWindowTest, CaptionsComeFromTheLanguageFileWithEnglishForWhatItLacks) {
  home.write("lang/english.ini", "[001]\r\n004=Quick Scan\r\n005=Smart Scan\r\n");
  home.write("lang/dutch.ini", "[001]\r\n004=Snelle scan\r\n");
  app::SettingsStore(p).setSetting("language", "dutch.ini");
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  auto texts = labelTexts(window.page(MainWindow::Home));
  EXPECT_THAT(texts, Contains("Snelle scan"));
  EXPECT_THAT(texts, Contains("Smart Scan")) << "missing in dutch.ini: english.ini's text";
  EXPECT_THAT(texts, Contains("Custom Scan")) << "missing in both: the design caption";
}

// The chooser lists the language files present, english first here. Choosing one stores it and
// switches the captions in the running window, which stays on Home.
TEST_F(MainWindowTest, TheChooserOffersThePresentFilesAndSwitchesTheCaptions) {
  home.write("lang/english.ini", "[001]\r\n004=Quick Scan\r\n");
  home.write("lang/dutch.ini", "[001]\r\n004=Snelle scan\r\n");
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  auto* chooser = window.page(MainWindow::About)->findChild<QComboBox*>("language");
  ASSERT_NE(chooser, nullptr);
  ASSERT_EQ(chooser->count(), 2);
  EXPECT_EQ(chooser->itemText(0), "english.ini");
  EXPECT_EQ(chooser->itemText(1), "dutch.ini");
  // Emitting textActivated sends what a user's choice sends; processEvents lets any queued
  // handling run before the checks.
  Q_EMIT chooser->textActivated("dutch.ini");
  QCoreApplication::processEvents();
  EXPECT_EQ(app::SettingsStore(p).setting("language"), "dutch.ini");
  EXPECT_THAT(labelTexts(window.page(MainWindow::Home)), Contains("Snelle scan"));
  EXPECT_EQ(window.currentPage(), MainWindow::Home);
}

// The tray menu's entries are read in order, with separators as '-'; the indexes used below depend
// on this order.
TEST_F(MainWindowTest, TrayAndHelpMenus) {
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  std::vector<std::string> items;
  for (QAction* action : window.trayIcon()->menu()->actions())
    items.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  EXPECT_THAT(items, ::testing::ElementsAre("Open Quorvane Antimalware", "-",
                                            "Run Live update", "Quick Scan Now",
                                            "Start Smart Scan Now", "-",
                                            "Start Scanning when windows starts", "-",
                                            "View Recent History", "Disable Auto Protect", "-",
                                            "About Quorvane Anti Malware", "Exit"));
  // "Run Live update" starts the updater and says so.
  window.trayIcon()->menu()->actions()[2]->trigger();
  // Index 2 is Run Live update. It gives one launch through the shell, with a program name
  // containing exeupdt, and a status message.
  ASSERT_EQ(shell.launches.size(), 1u);
  EXPECT_THAT(shell.launches[0].program, HasSubstr("exeupdt"));
  EXPECT_THAT(window.statusMessage().toStdString(), HasSubstr("Live update started"));
  // Index 6 is the start-with-system entry; each trigger flips its check and stores "1" or "0".
  QAction* startup = window.trayIcon()->menu()->actions()[6];
  EXPECT_FALSE(startup->isChecked());
  startup->trigger();
  EXPECT_TRUE(startup->isChecked());
  EXPECT_EQ(app::SettingsStore(p).setting("start Quorvane Antimalware"), "1");
  startup->trigger();
  EXPECT_FALSE(startup->isChecked());
  EXPECT_EQ(app::SettingsStore(p).setting("start Quorvane Antimalware"), "0");
  // The tray icon carries the same menu as its context menu.
  EXPECT_EQ(window.trayIcon()->tray().icon().contextMenu(), window.trayIcon()->menu())
      << "offered to every tray";

  // Hidden in the tray, the window comes back through the menu's first entry, and through the
  // single activation of trays that send no double click.
  auto away = [&] { return !window.isVisible() || window.isMinimized(); };
  // Two ways back from the tray are tried: the menu's first entry, and a single Trigger
  // activation.
  window.show();
  window.hideToTray();
  ASSERT_TRUE(away());
  window.trayIcon()->menu()->actions()[0]->trigger();
  EXPECT_FALSE(away());
  window.hideToTray();
  ASSERT_TRUE(away());
  Q_EMIT window.trayIcon()->tray().icon().activated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(away());

  // The help menu is found by object name, and its second entry opens the About page.
  auto* help = window.findChild<QMenu*>("help");
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->actions()[0]->text(), "Live update");
  help->actions()[1]->trigger();
  EXPECT_EQ(window.currentPage(), MainWindow::About);
}

// Holding the instance lock file makes this process the running first instance. The started binary
// must then write the quoted folder with CRLF to folderscan.sig and exit 0 without a window.
TEST(QuorvaneamStartTest, ASecondInstanceLeavesItsFolderAndEndsWithoutAWindow) {
  testing::TempDir home;
  platform::LinuxFileSystem files;
  auto running = files.tryLock(home / app::kInstanceLockFile); // as the first instance holds it
  ASSERT_TRUE(running);
  std::string command = "cd " + home.path() + " && QT_QPA_PLATFORM=offscreen QUORVANE_HOME=" +
                        home.path() + " timeout 20 " + QUORVANEAM_BIN + " '\"/home/u/My Data\"'";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(home.read("folderscan.sig"), "\"/home/u/My Data\"\r\n");
}

// The home environment variable names a regular file, so the folder cannot be used. timeout exits
// 124 when it had to end the command, which shows the program was still waiting on its message box
// after two seconds. Standard error carries the same message.
TEST(QuorvaneamStartTest, AFolderThatCannotBeUsedIsToldInAMessageBoxNotOnlyOnStandardError) {
  testing::TempDir home;
  std::string blocked = home.write("a-file", "where the application folder should be");
  // Started from a menu there is no terminal: the program waits on its message box. Under
  // `timeout` it is still there after two seconds, and ends by the signal, not by itself.
  std::string command = "QT_QPA_PLATFORM=offscreen QUORVANE_HOME=" + blocked + " timeout 2 " +
                        QUORVANEAM_BIN + " 2>" + home / "err";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 124) << "ended by itself: no message box waited";
  EXPECT_THAT(home.read("err"), HasSubstr("quorvaneam: Cannot use the application folder " + blocked));
}

// This test uses the real clock: the start time is set to the current hour and minute and the
// schedule is reloaded. If the minute turns between reading the clock and the tick, the second
// attempt catches it. A second tick in the same minute must not fire again, and the shutdown count
// goes from 0 to 1 only after the scan ends.
TEST_F(MainWindowTest, TheScheduleStartsAQuickScanAndShutsDownOnlyAfterIt) {
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  app::SettingsStore settings(p);
  settings.setSetting("everyweek_all", "1");
  settings.setSetting("scanmode", "1");
  settings.setSetting("shutdown", "1");
  QSignalSpy finished(&window, &MainWindow::scanFinished);
  bool fired = false;
  for (int attempt = 0; attempt < 2 && !fired; ++attempt) { // the minute may turn meanwhile
    platform::LocalDateTime now = p.clock.localNow();
    settings.setSetting("starthour", std::to_string(now.hour));
    settings.setSetting("startmin", std::to_string(now.minute));
    window.scheduler().loadSchedule();
    // tick returns whether it started a scan; the or keeps a fire from the first attempt.
    fired = window.scheduler().tick() || fired;
  }
  ASSERT_TRUE(fired);
  EXPECT_FALSE(window.scheduler().tick()) << "once per minute";
  EXPECT_EQ(power.shutdowns, 0) << "not before the scan has ended";
  ASSERT_TRUE(finished.wait(60000));
  EXPECT_EQ(finished.at(0).at(0).toInt(), static_cast<int>(ScanKind::Quick));
  EXPECT_EQ(power.shutdowns, 1);
}

// Every page is shown, grabbed and saved under the shots folder with an optional suffix. Each file
// must exceed 1000 bytes, and its width must equal the window's width times the scale, rounded: at
// QT_SCALE_FACTOR 2, an 800-wide window gives 1600 pixels.
TEST_F(MainWindowTest, APictureOfEveryPage) {
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  window.show();
  std::filesystem::create_directories(QUORVANE_SHOTS_DIR);
  const std::pair<MainWindow::Page, const char*> pages[] = {
      {MainWindow::Home, "home"},       {MainWindow::Scan, "scan"},
      {MainWindow::Picker, "picker"},   {MainWindow::Results, "results"},
      {MainWindow::History, "history"}, {MainWindow::Quarantine, "quarantine"},
      {MainWindow::About, "about"},     {MainWindow::SchedulePage, "schedule"},
      {MainWindow::Settings, "settings"}};
  // Run again with QT_SCALE_FACTOR=2 (a test of its own), the pictures get this suffix.
  const char* given = std::getenv("QUORVANE_SHOT_SUFFIX");
  std::string suffix = given ? given : "";
  qreal scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                    ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                    : 1.0;
  for (const auto& [which, name] : pages) {
    window.showPage(which);
    std::string file = std::string(QUORVANE_SHOTS_DIR) + "/" + name + suffix + ".png";
    QPixmap picture = window.grab();
    ASSERT_TRUE(picture.save(QString::fromStdString(file))) << name;
    EXPECT_GT(std::filesystem::file_size(file), 1000u) << name;
    // Drawn at the scale asked for: every pixel of the picture is painted, none stretched.
    EXPECT_EQ(picture.width(), qRound(window.width() * scale)) << name;
  }
  // A tall window: the scan page's lines stay together, the room goes above its buttons.
  window.showPage(MainWindow::Scan);
  // At 900 rows tall, the checking line and the files-scanned line must stay within two font
  // heights of each other.
  window.resize(window.width(), 900);
  QApplication::processEvents();
  QWidget* scan = window.page(MainWindow::Scan);
  auto labelWith = [&](const QString& text) -> QLabel* {
    for (QLabel* label : scan->findChildren<QLabel*>())
      if (label->text() == text)
        return label;
    return nullptr;
  };
  QLabel* checking = labelWith("Now Checking :");
  QLabel* files = labelWith("Files scanned :0");
  ASSERT_TRUE(checking && files);
  EXPECT_LE(files->y() - checking->y(), 2 * checking->fontMetrics().height())
      << "lines of the scan page drifted apart";
  std::string tall = std::string(QUORVANE_SHOTS_DIR) + "/scan-tall" + suffix + ".png";
  ASSERT_TRUE(window.grab().save(QString::fromStdString(tall)));
  // The alert and the start's "Please Wait" window.
  window.showThreatAlert("bad tool.exe|0cc175b9c0f1b6a831c399e269772661|/home/u/bad tool.exe|0",
                         true);
  // The alert is shown before grabbing so that alertWindow returns it; the Please Wait window is
  // grabbed without being started.
  EngineCheckWindow check(p, home.path(), signatures);
  for (auto [widget, name] : {std::pair<QWidget*, const char*>{window.alertWindow(), "alert"},
                              {&check, "engine-check"}}) {
    std::string file = std::string(QUORVANE_SHOTS_DIR) + "/" + name + suffix + ".png";
    ASSERT_TRUE(widget->grab().save(QString::fromStdString(file))) << name;
    EXPECT_GT(std::filesystem::file_size(file), 1000u) << name;
  }
}

// Any label left at AutoText fails, across the main window, the engine check window and the alert.
// The alert's file label must then show the name's tags literally, in plain text.
TEST_F(MainWindowTest, NoLabelGuessesWhetherItsTextIsMarkup) {
  // Labels show names, paths, language texts and messages read from outside: each says whether
  // it draws markup (the program's own, around escaped texts) or shows its text as it stands.
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  // The alert text is split by '|' into name, a hex field, path and a flag; markup is placed in
  // both name and path.
  window.showThreatAlert("<b>bold</b>.exe|0cc175b9c0f1b6a831c399e269772661|/tmp/<b>bold</b>.exe|0",
                         true);
  EngineCheckWindow check(p, home.path(), signatures);
  std::vector<QWidget*> windows = {&window, &check};
  // alertWindow is added only when present, and the size check then requires it.
  if (window.alertWindow())
    windows.push_back(window.alertWindow());
  ASSERT_EQ(windows.size(), 3u);
  for (QWidget* w : windows)
    for (QLabel* label : w->findChildren<QLabel*>())
      EXPECT_NE(label->textFormat(), Qt::AutoText)
          << w->metaObject()->className() << ": " << label->text().toStdString();
  auto* file = window.alertWindow()->findChild<QLabel*>("file");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->text(), "<b>bold</b>.exe");
  EXPECT_EQ(file->textFormat(), Qt::PlainText);
}

// The language text is placed inside the program's h3 heading with <, > and & escaped, so it shows
// as written.
TEST_F(MainWindowTest, ALanguageTextInsideTheProgramsMarkupIsShownAsWritten) {
  home.write("lang/markup.ini", "[001]\r\n031=<i>Sched</i> & more\r\n");
  app::SettingsStore(p).setSetting("language", "markup.ini");
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  QLabel* heading = nullptr;
  for (QLabel* label : window.page(MainWindow::SchedulePage)->findChildren<QLabel*>())
    if (label->text().contains("Sched"))
      heading = label;
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->text().toStdString(), "<h3>&lt;i&gt;Sched&lt;/i&gt; &amp; more</h3>");
}

/// Every caption of every page.
std::set<std::string> allCaptions(MainWindow& window) {
  // Walks the pages from index 0 until page returns null, gathering label texts, button texts and
  // group box titles, then the push buttons of the central widget. The empty caption is dropped.
  std::set<std::string> captions;
  for (int i = 0; window.page(static_cast<MainWindow::Page>(i)) != nullptr; ++i) {
    QWidget* page = window.page(static_cast<MainWindow::Page>(i));
    for (QLabel* label : page->findChildren<QLabel*>())
      captions.insert(label->text().toStdString());
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
      captions.insert(b->text().toStdString());
    for (QGroupBox* box : page->findChildren<QGroupBox*>())
      captions.insert(box->title().toStdString());
  }
  for (QPushButton* b : window.centralWidget()->findChildren<QPushButton*>())
    captions.insert(b->text().toStdString());
  captions.erase("");
  return captions;
}

// Four Dutch keys cover the Please Wait title, the scanning line and two results headings. The
// Quick Scan bar counts the modules of running programs and ends full, and the summary labels must
// repeat the runner's totals.
TEST_F(MainWindowTest, TheScanLineTheResultHeadingsAndTheEngineCheckCaptionFollowTheLanguage) {
  home.write("lang/dutch.ini", "[001]\r\n011=Even geduld\r\n023=Bezig met scannen.\r\n"
                               "165=Bestand\r\n166=Pad\r\n");
  app::Language(p, home.path()).chooseLanguage("dutch.ini");
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  QAbstractItemModel* results = listOf(window.page(MainWindow::Results));
  EXPECT_EQ(results->headerData(1, Qt::Horizontal).toString(), "Bestand");
  EXPECT_EQ(results->headerData(2, Qt::Horizontal).toString(), "Pad");
  QSignalSpy finished(&window, &MainWindow::scanFinished);
  window.startQuickScan();
  EXPECT_THAT(labelTexts(window.page(MainWindow::Scan)), Contains("Bezig met scannen."));
  ASSERT_TRUE(finished.wait(60000));
  // A Quick Scan's bar is the modules of the running programs, all checked by the end.
  QProgressBar* bar = static_cast<ScanPage*>(window.page(MainWindow::Scan))->progressBar();
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  const scan::ScanSummary& summary = window.runner().state().summary;
  EXPECT_GT(summary.totalFiles, 0);
  EXPECT_THAT(labelTexts(window.page(MainWindow::Scan)),
              Contains("Total files scanned : " + std::to_string(summary.totalFiles)));
  EXPECT_THAT(labelTexts(window.page(MainWindow::Scan)),
              Contains("Safe files scanned: " + std::to_string(summary.safeFiles)));
  EngineCheckWindow check(p, home.path(), signatures);
  EXPECT_EQ(check.windowTitle(), "Even geduld");
}

// Three runs compare captions. With no language file the design captions are collected, and the
// shipped english.ini must give exactly that set. In a marked copy every text starts with '#', so
// a caption without one was read from a key the file lacks, unless it is in the list of fixed and
// run-time texts or begins with one of three known prefixes.
TEST_F(MainWindowTest, TheShippedEnglishFileHoldsEveryCaptionTheWindowReads) {
  std::ifstream shipped(QUORVANE_LANG_DIR "/english.ini");
  ASSERT_TRUE(shipped) << QUORVANE_LANG_DIR;
  std::string line, english, marked;
  while (std::getline(shipped, line)) {
    english += line + "\n";
    // A line counts as a caption when it has a digit first and '=' at index 3; size above 4 keeps
    // index 3 and substr(4) in range. For 004=Quick Scan the marked line is 004=#Quick Scan.
    bool caption = line.size() > 4 && line[3] == '=' && std::isdigit(static_cast<unsigned char>(line[0]));
    marked += caption ? line.substr(0, 4) + "#" + line.substr(4) + "\n" : line + "\n";
  }
  std::set<std::string> design;
  {
    // Inside its own block so this window is destroyed before the language file is written.
    MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
    design = allCaptions(window); // no language file at all: the design captions
  }
  home.write("lang/english.ini", english);
  {
    MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
    EXPECT_EQ(allCaptions(window), design) << "the shipped texts are the design captions";
  }
  // With every text of the file marked, a caption read from a key the file lacks shows unmarked.
  std::filesystem::remove(home / "lang/english.ini");
  // english.ini was removed first, so it cannot supply unmarked texts for keys the marked file
  // lacks.
  home.write("lang/marked.ini", marked);
  app::Language(p, home.path()).chooseLanguage("marked.ini");
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  std::vector<std::string> unmarked;
  for (const std::string& caption : allCaptions(window))
    if (caption.find('#') == std::string::npos)
      unmarked.push_back(caption);
  // What the program always says in English, and texts made at run time.
  std::vector<std::string> fixed = {"-", "0", "0:00.0", ":", "Files scanned :0", "First Time Scan",
                                    "Threats Found  0", "Select All",
                                    "Help us To Translate to your language."};
  // The area texts are composed from fixed parts, in the form the Home page shows them.
  for (const desktop::AreaText& area : desktop::kAreaTexts)
    fixed.push_back(std::string("<b>") + area.title + "</b><br>" + area.subtitle);
  // The protection overview's lines are made at run time from the state they describe.
  desktop::ProtectionOverview overview = desktop::protectionOverview(
      p, home.path(), true, static_cast<std::int64_t>(signatures.current()->signatureCount()));
  // The overview is built here with protection on and the current signature count, matching what
  // the window showed, so its titles and details can be excluded.
  for (const desktop::StatusLine* shown : {&overview.protection, &overview.database, &overview.lastScan}) {
    fixed.push_back("<b>" + shown->title + "</b>");
    fixed.push_back(shown->detail);
  }
  fixed.push_back("Real-time protection");
  std::vector<std::string> unexpected;
  for (const std::string& caption : unmarked)
    if (std::find(fixed.begin(), fixed.end(), caption) == fixed.end() &&
        caption.rfind("<h2>Quorvane Antimalware</h2>", 0) != 0 &&
        caption.rfind("Copyright", 0) != 0 && caption.rfind("Running on", 0) != 0)
      unexpected.push_back(caption);
  EXPECT_THAT(unexpected, ::testing::IsEmpty()) << "captions missing from the shipped english.ini";
}

} // namespace
} // namespace quorvane::ui
