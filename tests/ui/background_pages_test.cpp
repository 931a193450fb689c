// SPDX-License-Identifier: Apache-2.0
// The desktop program's background work and its pages: the engine check and the update button
// against a loopback server, the schedule and settings pages, and the auto-protect switch.
#include "scan/path_exclusions.h"
#include "support/loopback_server.h"
#include "threats/threatlog.h"
#include "ui/engine_check_window.h"
#include "ui/window_fixture.h"
#include "update/manual_update.h"
#include "update/update_fixtures.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

namespace quorvane::ui {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LoopbackServer;
using testing::Route;

/// Three keys: a complete signature file.
const std::string kThreeKeys = testing::signatureText(3);

/// Counts the window thread's turns while background work runs: it must keep turning.
class Heartbeat {
public:
  // Starts a 10 ms timer whose timeouts run on the thread that owns the event loop, so beats grows
  // only while that loop keeps turning. A loop blocked for a whole download would add at most one
  // beat, since Qt does not queue missed timeouts. Twenty beats therefore need about 200 ms of
  // free turning.
  Heartbeat() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { ++beats; });
    timer_.start();
  }
  // Read by the tests after the wait. It counts from zero at construction, so create the Heartbeat
  // just before the work it watches.
  int beats = 0;

private:
  QTimer timer_;
};

// Runs each test twice, once over plain HTTP and once over HTTPS, against a loopback server that
// the fixture owns for the test's length.
class ServedWindowTest : public MainWindowTest,
                         public ::testing::WithParamInterface<LoopbackServer::Scheme> {
protected:
  // The base fixture is built before this member, so home is ready for the certificate path. The
  // settings store is then pointed at the server with that same certificate, before any window in
  // the test body reads where updates come from.
  ServedWindowTest() : server(GetParam(), home / "ca.pem") {
    app::SettingsStore settings(p);
    testing::useUpdateServer(settings, server, home / "ca.pem");
  }
  LoopbackServer server;
};

// A one-key database stands before the check and the route serves three keys as vir.zip. The check
// must end with the count going from 1 to 3, the file on disk replaced, the bar at 100 and the
// window hidden again.
TEST_P(ServedWindowTest, TheEngineCheckDownloadsAMissingDatabaseWhileTheWindowTurns) {
  server.route("/vir.zip", Route{200, kThreeKeys});
  EngineCheckWindow check(p, home.path(), signatures);
  // Title and version label are set at construction, before start is called.
  EXPECT_EQ(check.windowTitle(), "Please Wait");
  EXPECT_EQ(check.findChild<QLabel*>("version")->text(), "VERSION 0.1.0");
  QSignalSpy finished(&check, &EngineCheckWindow::finished);
  check.start();
  EXPECT_TRUE(check.isVisible());
  EXPECT_FALSE(check.isEnabled()) << "no input while it checks";
  // QSignalSpy::wait runs the event loop until finished is emitted or 20 s pass, so the download's
  // queued signals are delivered meanwhile.
  ASSERT_TRUE(finished.wait(20000));
  EXPECT_TRUE(check.result().downloaded);
  EXPECT_EQ(check.result().countBefore, 1);
  EXPECT_EQ(check.result().countAfter, 3);
  EXPECT_EQ(signatures.current()->signatureCount(), 3);
  EXPECT_EQ(home.read("vir.sig"), kThreeKeys);
  // The check tells the user through the notifier that no engine was found. Only the first
  // message's style title is checked here.
  ASSERT_FALSE(notifier.messages.empty());
  EXPECT_EQ(notifier.messageStyles[0].title, "No Anti Malware engine found");
  EXPECT_EQ(check.bar()->value(), 100) << "the bar followed the download";
  EXPECT_FALSE(check.isVisible());
}

// Only 40 bytes of the three-key body are sent, then the connection idles 800 ms and closes, so
// the download ends short. The file on disk and the in-memory count of 1 must stay as they were,
// and the heartbeat shows the window thread turned for at least about 200 ms of those 800 ms.
TEST_P(ServedWindowTest, AFailedFirstDownloadKeepsTheFileAndTheWindowAnswersMeanwhile) {
  // Snapshot of the one-key file, compared byte for byte after the failure.
  std::string before = home.read("vir.sig");
  Route stalled{200, kThreeKeys};
  stalled.sendBytes = 40; // then the connection stays open a while and closes
  stalled.holdOpen = std::chrono::milliseconds(800);
  server.route("/vir.zip", stalled);
  EngineCheckWindow check(p, home.path(), signatures);
  QSignalSpy finished(&check, &EngineCheckWindow::finished);
  // Made just before start, so only beats during the download are counted.
  Heartbeat heartbeat;
  check.start();
  ASSERT_TRUE(finished.wait(20000));
  EXPECT_GE(heartbeat.beats, 20) << "the window's thread kept turning during the download";
  EXPECT_FALSE(check.result().downloaded);
  EXPECT_EQ(home.read("vir.sig"), before);
  EXPECT_EQ(signatures.current()->signatureCount(), 1);
  // The start's own message, then one that says what to do, with the way to the settings.
  EXPECT_THAT(notifier.messages, ElementsAre(std::string(update::kNoEngineText)));
  // Exactly one question follows the failure. It names the server's base URL, so the user learns
  // which address was tried.
  ASSERT_EQ(notifier.questions.size(), 1u);
  EXPECT_THAT(notifier.questions[0], HasSubstr("Updates come from " + server.baseUrl()));
  EXPECT_THAT(notifier.questions[0], HasSubstr("quorvane sig build"));
  EXPECT_THAT(notifier.questions[0], HasSubstr("Open the settings now?"));
  // Whatever the notifier answers to that question is what the check reports as the wish to open
  // the settings.
  EXPECT_EQ(check.settingsWanted(), notifier.answer);
}

// The update list line pairs a number with a URL, split by '|' and ended by CRLF. With 56 stored,
// 57 is newer, so after the user says yes the file at that URL is installed as vir.sig and 57 is
// stored in place of 56.
TEST_P(ServedWindowTest, CheckUpdateNowAsksThenInstallsTheNewerDatabase) {
  server.route("/updates.txt", Route{200, "57|" + server.baseUrl() + "/vir2.sig\r\n"});
  server.route("/vir2.sig", Route{200, kThreeKeys});
  app::SettingsStore(p).setSetting("update N", "56");
  // Accepts the one question asked before anything is downloaded.
  notifier.answer = true;
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  // Found by object name on the Home page; the assert stops the test if that name changes.
  auto* button = window.page(MainWindow::Home)->findChild<QPushButton*>("Check update Now");
  ASSERT_NE(button, nullptr);
  QSignalSpy finished(&window, &MainWindow::updateFinished);
  // Spying on valueChanged keeps every value the bar passed through, so the last one can still be
  // checked after the bar is hidden.
  QSignalSpy bar(window.updateBar(), &QProgressBar::valueChanged);
  button->click();
  EXPECT_FALSE(button->isEnabled()) << "one check at a time";
  ASSERT_TRUE(finished.wait(20000));
  // The first argument of updateFinished carries the outcome as an int, compared against the
  // enum's value.
  EXPECT_EQ(finished.at(0).at(0).toInt(), static_cast<int>(update::UpdateOutcome::Updated));
  EXPECT_THAT(notifier.questions, ElementsAre(std::string(update::kUpdateQuestion)));
  EXPECT_THAT(notifier.messages, Contains(std::string(update::kUpdatedText)));
  EXPECT_EQ(home.read("vir.sig"), kThreeKeys);
  EXPECT_EQ(app::SettingsStore(p).setting("update N"), "57");
  ASSERT_FALSE(bar.isEmpty());
  EXPECT_EQ(bar.last().at(0).toInt(), 100);
  // The button comes back once the check has finished, and the bar is no longer shown on the Home
  // page.
  EXPECT_TRUE(button->isEnabled());
  EXPECT_FALSE(window.updateBar()->isVisibleTo(window.page(MainWindow::Home)));
}

// The list names a newer file, but its download stops after 50 bytes and an 800 ms pause, so the
// outcome is Failed. vir.sig keeps its bytes, the user is told the definitions in use are kept,
// and the updated message never appears.
TEST_P(ServedWindowTest, ASlowFailingUpdateKeepsTheDatabaseAndTheWindowAnswersMeanwhile) {
  std::string before = home.read("vir.sig");
  server.route("/updates.txt", Route{200, "57|" + server.baseUrl() + "/vir2.sig\r\n"});
  Route cut{200, kThreeKeys};
  cut.sendBytes = 50;
  cut.holdOpen = std::chrono::milliseconds(800);
  server.route("/vir2.sig", cut);
  notifier.answer = true;
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  QSignalSpy finished(&window, &MainWindow::updateFinished);
  Heartbeat heartbeat;
  // Called directly rather than through the button; the question is still asked and answered yes.
  window.checkUpdateNow();
  ASSERT_TRUE(finished.wait(20000));
  EXPECT_GE(heartbeat.beats, 20) << "the window's thread kept turning during the download";
  EXPECT_EQ(finished.at(0).at(0).toInt(), static_cast<int>(update::UpdateOutcome::Failed));
  EXPECT_EQ(home.read("vir.sig"), before);
  EXPECT_THAT(notifier.messages, Contains(HasSubstr("The malware definitions in use are kept.")));
  EXPECT_THAT(notifier.messages, ::testing::Not(Contains(std::string(update::kUpdatedText))));
}

// With the answer no, the outcome is Declined before any request is made. The server's request log
// stays empty, vir.sig is untouched and the update number setting still reads empty.
TEST_P(ServedWindowTest, AnsweringNoAsksNothingOfTheServer) {
  std::string before = home.read("vir.sig");
  notifier.answer = false;
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  QSignalSpy finished(&window, &MainWindow::updateFinished);
  window.checkUpdateNow();
  ASSERT_TRUE(finished.wait(20000));
  EXPECT_EQ(finished.at(0).at(0).toInt(), static_cast<int>(update::UpdateOutcome::Declined));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(home.read("vir.sig"), before);
  EXPECT_EQ(app::SettingsStore(p).setting("update N"), "");
}

// The name generator turns the two scheme values into the suffixes Http and Https in the test
// names, in place of the default 0 and 1.
INSTANTIATE_TEST_SUITE_P(Schemes, ServedWindowTest,
                         ::testing::Values(LoopbackServer::Scheme::Http, LoopbackServer::Scheme::Https),
                         [](const auto& info) {
                           return info.param == LoopbackServer::Scheme::Http ? "Http" : "Https";
                         });

// Both stored values are tried on fresh windows; only "1" is expected to leave the window out of
// sight.
TEST_F(MainWindowTest, TheMainWindowOpensInTheTrayWhenSetTo) {
  app::SettingsStore settings(p);
  for (const char* stored : {"0", "1"}) {
    // Labels any failure inside the loop with the value being tried.
    SCOPED_TRACE(stored);
    settings.setSetting("start Quorvane Antimalware", stored);
    auto window = openMainWindow(p, home.path(), signatures, app::StartMode::Normal);
    bool toTray = std::string(stored) == "1";
    // Without a notification area (offscreen) the window is minimised instead of hidden.
    EXPECT_EQ(window->isMinimized() || !window->isVisible(), toTray);
  }
}

// Stored values come first: scanmode 2 marks the Smart Scan option and scanperiod 2 the Weekly
// one. The page is then edited and saved, and each edit must reach the settings and the scheduler.
// Quick Scan stores scanmode 1, Monday on and Tuesday off store "1" and "0", the every-day box
// stores "0", and the untouched period stays 2.
TEST_F(MainWindowTest, TheSchedulePageShowsAndSavesTheSchedule) {
  app::SettingsStore settings(p);
  for (auto [name, value] : {std::pair{"starthour", "7"}, {"startmin", "30"}, {"everyweek_tue", "1"},
                             {"scanmode", "2"}, {"scanperiod", "2"}, {"shutdown", "1"}})
    settings.setSetting(name, value);
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  window.showSchedulePage();
  EXPECT_EQ(window.currentPage(), MainWindow::SchedulePage);
  QWidget* page = window.page(MainWindow::SchedulePage);
  auto* hour = page->findChild<QComboBox*>("starthour");
  auto* minute = page->findChild<QComboBox*>("startmin");
  EXPECT_EQ(hour->currentText(), "7");
  EXPECT_EQ(minute->currentText(), "30");
  // The hour list has 24 entries, while the minute list begins at 1 rather than 0.
  EXPECT_EQ(hour->count(), 24);
  EXPECT_EQ(minute->itemText(0), "1") << "the minute list starts at 1";
  EXPECT_TRUE(page->findChild<QCheckBox*>("everyweek_tue")->isChecked());
  EXPECT_FALSE(page->findChild<QCheckBox*>("everyweek_mon")->isChecked());
  EXPECT_TRUE(page->findChild<QCheckBox*>("shutdown")->isChecked());
  // Finds an option by its caption among all radio buttons of the page, and gives a null pointer
  // when none has that caption.
  auto radio = [&](const char* caption) {
    for (QRadioButton* b : page->findChildren<QRadioButton*>())
      if (b->text() == caption)
        return b;
    return static_cast<QRadioButton*>(nullptr);
  };
  EXPECT_TRUE(radio("Smart Scan")->isChecked());
  EXPECT_TRUE(radio("Weekly")->isChecked());

  // setCurrentText picks the item with that text, so 12 and 5 must both be in the lists.
  hour->setCurrentText("12");
  minute->setCurrentText("5");
  page->findChild<QCheckBox*>("everyweek_tue")->setChecked(false);
  page->findChild<QCheckBox*>("everyweek_mon")->setChecked(true);
  page->findChild<QCheckBox*>("shutdown")->setChecked(false);
  radio("Quick Scan")->click();
  page->findChild<QPushButton*>("Save")->click();
  EXPECT_EQ(settings.setting("starthour"), "12");
  EXPECT_EQ(settings.setting("startmin"), "5");
  EXPECT_EQ(settings.setting("everyweek_mon"), "1");
  EXPECT_EQ(settings.setting("everyweek_tue"), "0");
  EXPECT_EQ(settings.setting("everyweek_all"), "0");
  EXPECT_EQ(settings.setting("scanmode"), "1");
  EXPECT_EQ(settings.setting("shutdown"), "0");
  EXPECT_EQ(settings.setting("scanperiod"), "2");
  // The scheduler already holds the new values after Save, with no reload called by the test: hour
  // and minute as the stored strings, the mode as a number.
  schedule::Schedule held = window.scheduler().schedule();
  EXPECT_EQ(held.hour, "12");
  EXPECT_EQ(held.minute, "5");
  EXPECT_EQ(held.scanMode, 1) << "the scheduler holds what was saved";
}

/// A Quick Scan every Tuesday at 12:05.
void storeTuesdayQuickScanAt1205(platform::Platform& platform) {
  // Writes only the four settings named and leaves the others as they were. Callers pass a
  // platform whose clock they control.
  app::SettingsStore settings(platform);
  for (auto [name, value] :
       {std::pair{"starthour", "12"}, {"startmin", "5"}, {"everyweek_tue", "1"}, {"scanmode", "1"}})
    settings.setSetting(name, value);
}

// Three ticks under a fake clock: the right minute on the wrong weekday, the right weekday one
// second before 12:05, then ten seconds into 12:05. Only the last tick starts a scan, which
// switches to the Scan page and ends as a Quick Scan. No shutdown follows, since none was stored.
TEST_F(MainWindowTest, TheSchedulerTickOnItsDayAndMinuteStartsAQuickScan) {
  platform::fake::FakeClock clock;
  // A copy of the fixture's platform with only the clock swapped, so settings, files and the other
  // members are shared while the scheduler reads the controlled time.
  platform::Platform timed{p.registry, p.files, clock,  p.environment, p.crypto, p.notifier,
                           p.processes, p.power, p.http, p.shell,       p.drives, p.integration};
  storeTuesdayQuickScanAt1205(timed);
  MainWindow window(timed, home.path(), signatures, app::StartMode::Normal);
  QSignalSpy finished(&window, &MainWindow::scanFinished);
  clock.now = {2026, 12, 7, 12, 5, 0, 1}; // a Monday
  window.schedulerTick();
  EXPECT_FALSE(window.scanRunning());
  clock.now = {2026, 12, 8, 12, 4, 59, 2}; // Tuesday, a minute early
  window.schedulerTick();
  EXPECT_FALSE(window.scanRunning());
  clock.now = {2026, 12, 8, 12, 5, 10, 2};
  window.schedulerTick();
  EXPECT_TRUE(window.scanRunning());
  EXPECT_EQ(window.currentPage(), MainWindow::Scan);
  ASSERT_TRUE(finished.wait(60000));
  EXPECT_EQ(finished.at(0).at(0).toInt(), static_cast<int>(ScanKind::Quick));
  EXPECT_EQ(power.shutdowns, 0) << "no shutdown was set";
}

// The exclusion is an anchored expression for the planted program's full path. The guard, given
// over a second to tick, and a scheduled Quick Scan must both leave the running child alone, show
// no alert and log nothing to the history.
TEST_F(MainWindowTest, TheGuardAndTheScheduledScanLeaveAloneWhatTheExclusionsName) {
  std::string program = plantProgram("qv-excluded");
  std::string problem;
  // Done is required before going on; problem is not read in this test.
  ASSERT_EQ(scan::addStoredExclusion(p, "^" + home.path() + "/qv-excluded$", problem),
            scan::ExclusionEdit::Done);
  platform::fake::FakeClock clock;
  platform::Platform timed{p.registry, p.files, clock,  p.environment, p.crypto, p.notifier,
                           p.processes, p.power, p.http, p.shell,       p.drives, p.integration};
  storeTuesdayQuickScanAt1205(timed);
  MainWindow window(timed, home.path(), signatures, app::StartMode::Normal);
  QSignalSpy finished(&window, &MainWindow::scanFinished);
  QSignalSpy shown(&window, &MainWindow::alertShown);
  testing::SleepingChild child(program);
  child.waitForExec(program);
  QTest::qWait(1000); // four of the guard's ticks and more
  EXPECT_TRUE(child.running()) << "the guard left it alone";
  clock.now = {2026, 12, 8, 12, 5, 10, 2};
  window.schedulerTick();
  ASSERT_TRUE(finished.wait(60000));
  EXPECT_TRUE(child.running()) << "so did the scheduled Quick Scan";
  EXPECT_EQ(shown.count(), 0);
  // A fresh ThreatLog reads the history from home, so an entry written by either check would show
  // here.
  EXPECT_TRUE(threats::ThreatLog(p, home.path()).showScanHistory().empty());
}

// The chosen language file holds only key 000, so the entry captions checked here are the English
// ones. Switching off flips the caption, disables protection and swaps to the off icon, and a
// program started while off keeps running. Switching on again restores both and checks the program
// that started meanwhile, which ends it.
TEST_F(MainWindowTest, TheAutoProtectSwitchSwapsCaptionIconAndProtection) {
  std::string program = plantProgram("qv-switched");
  home.write("lang/dutch.ini", "[001]\n000=Quorvane Antimalware NL\n");
  app::Language(p, home.path()).chooseLanguage("dutch.ini");
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  QAction* entry = window.trayIcon()->autoProtectEntry();
  EXPECT_EQ(entry->text(), "Disable Auto Protect");
  EXPECT_TRUE(window.autoProtect().enabled());

  entry->trigger();
  EXPECT_EQ(entry->text(), "Enable Auto Protect");
  EXPECT_FALSE(window.autoProtect().enabled());
  EXPECT_EQ(window.trayIcon()->area().icon(), "quorvane-off");
  testing::SleepingChild child(program);
  child.waitForExec(program);
  QTest::qWait(1000); // four ticks and more
  EXPECT_TRUE(child.running()) << "switched off, a new threat is left alone";

  // Created before switching on, so the alert raised by that switch is not missed.
  QSignalSpy shown(&window, &MainWindow::alertShown);
  entry->trigger();
  EXPECT_EQ(entry->text(), "Disable Auto Protect");
  EXPECT_EQ(window.trayIcon()->area().icon(), "quorvane");
  ASSERT_TRUE(shown.wait(10000)) << "switched on again, the program that started meanwhile is checked";
  EXPECT_TRUE(child.ended());
}

// Each case stores four settings and an autorun policy number, builds a new window and checks the
// three boxes and the one marked option. threatfound n marks option n − 1: "2" marks index 1, "3"
// marks index 2, and with no value none is marked (-1). The autorun box follows the policy alone:
// 255 checks it even with usbautorun "0", and 145 leaves it clear even with "1".
TEST_F(MainWindowTest, TheSettingsPageShowsTheStoredValuesAndItsSwitchesAct) {
  app::SettingsStore settings(p);
  struct Case {
    std::map<std::string, std::string> stored;
    bool policy255;
    bool startWithSystem, contextMenu, autorun;
    int action; ///< the option marked, -1 none
  } cases[] = {
      {{}, false, false, false, false, -1},
      // The system's policy decides the autorun box, whatever "usbautorun" says.
      {{{"start Quorvane Antimalware", "1"}, {"threatfound", "2"}, {"usbautorun", "1"}, {"addmenu", "1"}},
       false, true, true, false, 1},
      {{{"usbautorun", "0"}, {"threatfound", "3"}}, true, false, false, true, 2},
  };
  for (const Case& c : cases) {
    // Every case writes all four names, with an empty string for those it lacks, so values from
    // the case before do not carry over.
    for (const char* name : {"start Quorvane Antimalware", "threatfound", "usbautorun", "addmenu"})
      settings.setSetting(name, c.stored.count(name) ? c.stored.at(name) : "");
    settings.regWriteText(platform::Hive::LocalMachine,
                          "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer", "x",
                          "");
    // Written through a full key path, unlike the hive-and-key form of the text write above.
    settings.regWriteNumber(
        "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer",
        "NoDriveTypeAutoRun", c.policy255 ? 255 : 145);
    MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
    window.showSettingsPage();
    QWidget* page = window.page(MainWindow::Settings);
    EXPECT_EQ(window.currentPage(), MainWindow::Settings);
    EXPECT_EQ(page->findChild<QCheckBox*>("startWithSystem")->isChecked(), c.startWithSystem);
    EXPECT_EQ(page->findChild<QCheckBox*>("contextMenu")->isChecked(), c.contextMenu);
    EXPECT_EQ(page->findChild<QCheckBox*>("autorun")->isChecked(), c.autorun);
    // The options are taken in findChildren order, and exactly three are expected.
    auto options = page->findChildren<QRadioButton*>();
    ASSERT_EQ(options.size(), 3);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(options[i]->isChecked(), c.action == i) << i;
  }
  // Reading the settings into the page, as done in the loop, must not queue any integration task.
  EXPECT_TRUE(integration.tasks.empty()) << "filling the page changes nothing";
  // Set back to 145 so that the autorun box starts clear and the click below checks it.
  settings.regWriteNumber(
      "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer",
      "NoDriveTypeAutoRun", 145);

  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  window.showSettingsPage();
  QWidget* page = window.page(MainWindow::Settings);
  // Each click saves at once, with no Save button: the start setting becomes "1" and exactly one
  // integration task is added.
  page->findChild<QCheckBox*>("startWithSystem")->click();
  EXPECT_EQ(settings.setting("start Quorvane Antimalware"), "1");
  EXPECT_EQ(integration.tasks.size(), 1u);
  // The first option stores threatfound "1", in line with the n − 1 rule of the cases above.
  page->findChildren<QRadioButton*>()[0]->click();
  EXPECT_EQ(settings.setting("threatfound"), "1");
  // Checking autorun both stores usbautorun "1" and writes 255 as the policy number, which is read
  // back as text.
  page->findChild<QCheckBox*>("autorun")->click();
  EXPECT_EQ(settings.setting("usbautorun"), "1");
  EXPECT_EQ(
      settings.regReadNumber(
          "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer",
          "NoDriveTypeAutoRun"),
      "255");
}

// The list starts with two stored entries, one of them bytes that are not UTF-8. An entry typed
// with spaces around it is trimmed and appended. Text refused as an expression keeps its field and
// leaves the list unchanged while a message says why. Removing goes by the selected row.
TEST_F(MainWindowTest, TheSettingsPagesExclusionsRowAddsRemovesAndTellsWhatItRefuses) {
  std::string problem;
  ASSERT_EQ(scan::addStoredExclusion(p, "^/one$", problem), scan::ExclusionEdit::Done);
  ASSERT_EQ(scan::addStoredExclusion(p, "caf\xE9", problem), scan::ExclusionEdit::Done)
      << "not UTF-8: shown as best it can be, removed by its bytes";
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  window.showSettingsPage();
  QWidget* page = window.page(MainWindow::Settings);
  auto* list = page->findChild<QListWidget*>("exclusions");
  auto* typed = page->findChild<QLineEdit*>("newExclusion");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(typed, nullptr);
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text(), "^/one$");

  // Stored as "/two$" after trimming, at the end of the list, and the field is cleared.
  typed->setText(" /two$ ");
  page->findChild<QPushButton*>("Add")->click();
  EXPECT_EQ(scan::storedExclusions(p).value(),
            (std::vector<std::string>{"^/one$", "caf\xE9", "/two$"}));
  EXPECT_EQ(list->count(), 3);
  EXPECT_TRUE(typed->text().isEmpty());

  // An unbalanced parenthesis, refused with a message.
  typed->setText("(two");
  page->findChild<QPushButton*>("Add")->click();
  EXPECT_THAT(notifier.messages,
              Contains(::testing::HasSubstr("Not an expression a scan can use")));
  EXPECT_EQ(typed->text(), "(two") << "kept to be mended";
  EXPECT_EQ(list->count(), 3);

  // Row 1, the non-UTF-8 entry, goes first so that row 0 still names "^/one$". In the reverse
  // order the second entry would shift into row 0 before its removal.
  list->setCurrentRow(1);
  page->findChild<QPushButton*>("Remove")->click();
  list->setCurrentRow(0);
  page->findChild<QPushButton*>("Remove")->click();
  EXPECT_EQ(scan::storedExclusions(p).value(), (std::vector<std::string>{"/two$"}));
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), "/two$");
}

// A policy value is planted first. The restore runs in the background, so the test waits for
// restoreFinished, then expects the value gone (the pair's first member false) and the done
// message shown.
TEST_F(MainWindowTest, RestoringTheDefaultsRunsInTheBackgroundAndSaysSoWhenDone) {
  app::SettingsStore settings(p);
  const char* policies = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
  settings.regWriteText(platform::Hive::CurrentUser, policies, "DisableTaskMgr", "1");
  MainWindow window(p, home.path(), signatures, app::StartMode::Normal);
  QSignalSpy done(&window, &MainWindow::restoreFinished);
  window.showSettingsPage();
  window.page(MainWindow::Settings)->findChild<QPushButton*>("Restore System Default Settings")->click();
  ASSERT_TRUE(done.wait(20000));
  EXPECT_FALSE(settings.regReadText(platform::Hive::CurrentUser, policies, "DisableTaskMgr").first);
  EXPECT_THAT(notifier.messages, Contains("Finished restoring your system default settings"));
}

} // namespace
} // namespace quorvane::ui
