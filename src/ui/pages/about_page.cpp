// SPDX-License-Identifier: Apache-2.0
// The about page.
#include "ui/pages/about_page.h"

#include "desktop/about_page.h"
#include "desktop/settings_page.h"
#include "ui/qt_text.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QSysInfo>
#include <QUrl>
#include <QVBoxLayout>

namespace quorvane::ui {

// The page is built once from the fixed program texts, the current local year and the name of the
// operating system. Nothing on it changes afterwards, so a new language only shows when the page
// is built again.
AboutPage::AboutPage(const PageServices& services, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  // The name and the summary are escaped before they are wrapped in HTML, so a "<" or "&" in them
  // appears as written.
  auto* heading = markupLabel("<h2>" + escapedText(qText(desktop::kProgramName)) + "</h2><p>" +
                                  escapedText(qText(desktop::kProgramSummary)) + "</p>",
                              this);
  heading->setWordWrap(true); // one line would set the window's least width
  layout->addWidget(heading);
  // The year comes from the platform clock's local time. The version is a literal that is joined
  // to the neighbouring text at compile time.
  auto* year = plainLabel(qText(desktop::copyrightNotice(services.platform.clock.localNow().year)) +
                              ". Version " QUORVANE_VERSION ".",
                          this);
  year->setObjectName("year");
  layout->addWidget(year);
  auto* system = plainLabel("Running on " + QSysInfo::prettyProductName(), this);
  system->setObjectName("system");
  layout->addWidget(system);
  auto* row = new QHBoxLayout();
  row->addWidget(plainLabel(services.text(desktop::kLanguageCaption), this));
  // A stretch factor of 1 gives the chooser all the spare width of the row, beside its caption.
  row->addWidget(languageChooser(services, this, [this] { Q_EMIT languageChosen(); }), 1);
  layout->addLayout(row);
  QPushButton* translate = captionedButton(qText(desktop::kTranslateCaption), this);
  const app::Language& language = services.language;
  // The Language is captured by reference, so the services that hold it must outlive this page.
  // The click opens the default language file with the system's handler for local files.
  connect(translate, &QPushButton::clicked, this, [&language] {
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QString::fromStdString(language.pathOf(app::kDefaultLanguageFile))));
  });
  layout->addWidget(translate);
  layout->addStretch();
}

} // namespace quorvane::ui
