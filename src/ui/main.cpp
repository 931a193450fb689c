// SPDX-License-Identifier: Apache-2.0
// `quorvaneam`: the desktop program.
#include "app/appfolder.h"
#include "app/fatal_errors.h"
#include "app/settings.h"
#include "app/startup.h"
#include "desktop/program_start.h"
#include "engine/datafiles.h"
#include "engine/sigtable.h"
#include "platform/linux/linux_platform.h"
#include "platform/stop_request.h"
#include "ui/dialog_notifier.h"
#include "ui/engine_check_window.h"
#include "ui/main_window.h"
#include "ui/qt_text.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <clocale>
#include <iostream>

namespace {

/// A start-up problem, told on standard error and in a message box (the program may have been
/// started from a menu, with no terminal to read).
void tellStartupProblem(int& argc, char** argv, const std::string& text, bool fatal) {
  std::cerr << "quorvaneam: " << text << '\n';
  std::unique_ptr<QApplication> own;
  if (!QApplication::instance())
    own = std::make_unique<QApplication>(argc, argv);
  quorvane::ui::plainMessageBox(fatal ? QMessageBox::Critical : QMessageBox::Warning,
                                "Quorvane Antimalware", quorvane::ui::qText(text))
      ->exec();
}

} // namespace

int main(int argc, char** argv) {
  using namespace quorvane;
  app::endUnhandledErrorsWithAMessage("quorvaneam");
  std::string arguments = app::argumentText(argc, argv);
  desktop::ProgramStart program =
      desktop::startProgram(arguments, [&](const std::string& text, bool fatal) {
        tellStartupProblem(argc, argv, text, fatal);
      });
  if (!program.system)
    return 2;
  if (program.startup.anotherInstance)
    return 0; // the running instance picks up the request
  const std::string& folder = program.folder;
  app::StartupResult& start = program.startup;

  QApplication application(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  // Hidden in the notification area the program has no window open; it ends through "Exit" or
  // by closing the main window.
  application.setQuitOnLastWindowClosed(false);
  // A stop from the session or the service manager (SIGTERM, SIGINT) ends the program the way
  // "Exit" does: the window goes, then the program, with exit status 0.
  platform::catchStopRequests();
  QTimer stopWatch;
  QObject::connect(&stopWatch, &QTimer::timeout, [] {
    if (!platform::stopRequested())
      return;
    // A message box open at that moment (one shown while the window is made, before the
    // program's own loop runs) is closed first, so the stop is not lost in it.
    if (QWidget* modal = QApplication::activeModalWidget())
      modal->close();
    QApplication::quit();
  });
  stopWatch.start(200);
  ui::DialogNotifier notifier;
  platform::Platform p = platform::withNotifier(program.system->get(), notifier);
  engine::SignatureDatabase signatures(p.files, platform::joinPath(folder, app::kVirSigFile));
  std::unique_ptr<ui::MainWindow> window;
  if (start.mode == app::StartMode::Silent) {
    signatures.loadSignatureTable();
    window = ui::openMainWindow(p, folder, signatures, start.mode);
    int status = platform::stopRequested() ? 0 : application.exec();
    window.reset();
    return status;
  }
  // A normal start checks the engine first, in its "Please Wait" window.
  ui::EngineCheckWindow check(p, folder, signatures);
  QObject::connect(&check, &ui::EngineCheckWindow::finished, [&] {
    window = ui::openMainWindow(p, folder, signatures, start.mode);
    if (window && check.settingsWanted())
      window->showPage(ui::MainWindow::Settings);
  });
  check.start();
  int status = application.exec();
  window.reset();
  return status;
}
