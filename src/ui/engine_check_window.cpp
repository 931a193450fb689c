// SPDX-License-Identifier: Apache-2.0
// The engine check window.
#include "ui/engine_check_window.h"

#include "app/language.h"
#include "desktop/about_page.h"
#include "ui/pictures.h"
#include "ui/qt_text.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace quorvane::ui {

// notifier_ wraps the platform's notifier. background_ is the platform with that notifier, and
// jobs_ reports through it, so the check running off the window's thread raises its questions
// through notifier_.
EngineCheckWindow::EngineCheckWindow(platform::Platform& platform, std::string appFolder,
                                     engine::SignatureDatabase& signatures, QWidget* parent)
    : QWidget(parent), p_(platform), folder_(std::move(appFolder)), signatures_(signatures),
      notifier_(new UiNotifier(platform.notifier, this)),
      background_(platform::withNotifier(platform, *notifier_)),
      jobs_(new BackgroundJobs(*notifier_, this)) {
  // A language is loaded here only to caption the window, with "Please Wait" as the fallback text.
  app::Language language(platform, folder_);
  language.loadLanguage();
  setWindowTitle(QString::fromStdString(language.readLanguageText("011", "Please Wait")));
  setWindowIcon(QIcon(shieldPicture(true)));
  auto* layout = new QVBoxLayout(this);
  auto* logo = plainLabel(this);
  logo->setPixmap(shieldPicture(true, 64));
  logo->setAlignment(Qt::AlignCenter);
  layout->addWidget(logo);
  auto* title = markupLabel("<h3>Quorvane Antimalware</h3>", this);
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);
  int year = p_.clock.localNow().year;
  auto* notice = plainLabel(qText(desktop::copyrightNotice(year)), this);
  notice->setObjectName("notice");
  notice->setAlignment(Qt::AlignCenter);
  layout->addWidget(notice);
  auto* version = plainLabel(QString("VERSION ") + QUORVANE_VERSION, this);
  version->setObjectName("version");
  version->setAlignment(Qt::AlignCenter);
  layout->addWidget(version);
  bar_ = new QProgressBar(this);
  bar_->setTextVisible(false);
  layout->addWidget(bar_);
  setFixedSize(360, 220);

  // The bar follows the clock, one step a second, 100 steps short of full at the start.
  clock_.setInterval(50);
  // Until a download reports progress, the bar's value is the seconds since midnight, so it creeps
  // up one step a second.
  connect(&clock_, &QTimer::timeout, this, [this] {
    if (!downloading_)
      bar_->setValue(p_.clock.secondsSinceMidnight());
  });
}

// jobs_ is a child widget and would otherwise be deleted only after the members it uses are
// destroyed. Deleting it first keeps those members alive until the check ends.
EngineCheckWindow::~EngineCheckWindow() {
  delete jobs_; // waits for the check, which uses this window's members
}

void EngineCheckWindow::start() {
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  // While disabled, the window takes no input during the wait.
  setEnabled(false);
  int now = p_.clock.secondsSinceMidnight();
  // Example: started 36000 seconds after midnight, the range is 0 to 36100 and the bar starts at
  // 36000, so it reaches full after 100 seconds if no download begins.
  bar_->setRange(0, now + 100);
  bar_->setValue(now);
  show();
  clock_.start();
  // Called on the check's thread. The change is queued to the window's thread, and downloading_
  // stops the clock from overwriting the percentage.
  auto progress = [this](int percent) {
    QMetaObject::invokeMethod(this, [this, percent] {
      downloading_ = true;
      bar_->setRange(0, 100);
      bar_->setValue(percent);
    });
  };
  jobs_->run(
      [this, progress] {
        result_ = update::runEngineCheck(background_, folder_, signatures_, progress, false);
      },
      [this] {
        // Runs once the check has ended. finished() is emitted only after any question is
        // answered, so settingsWanted() is already set when listeners read it.
        clock_.stop();
        hide();
        // One message that says what to do, with the way to the settings.
        if (!result_.download)
          settingsWanted_ = p_.notifier.ask(
              update::missingDatabaseAdvice(p_, result_) + "\r\rOpen the settings now?",
              {std::string(update::kNoEngineTitle), platform::MessageIcon::Critical});
        Q_EMIT finished();
      });
}

} // namespace quorvane::ui
