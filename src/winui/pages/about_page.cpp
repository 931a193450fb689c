// SPDX-License-Identifier: Apache-2.0
// The about page.
#include "winui/pages/about_page.h"

#include "desktop/about_page.h"
#include "desktop/settings_page.h"

#include <shellapi.h>

#include <algorithm>

namespace quorvane::winui {

namespace {
// The ids count up from 100 in order, so kSummary is 101 and kTranslate is 106.
enum ControlId { kName = 100, kSummary, kYear, kSystem, kLanguageLabel, kLanguage, kTranslate };
} // namespace

AboutPage::AboutPage(const PageServices& services) : Page(services) {}

void AboutPage::build() {
  HWND page = window();
  name_ = headingLabel(page, kName, std::string(desktop::kProgramName));
  lines_.push_back(makeLabel(page, kSummary, desktop::kProgramSummary));
  lines_.push_back(makeLabel(
      page, kYear,
      desktop::copyrightNotice(services_.platform.clock.localNow().year) +
          ". Version " QUORVANE_VERSION "."));
  lines_.push_back(makeLabel(page, kSystem, "Running on Microsoft Windows"));
  languageLabel_ = makeLabel(page, kLanguageLabel, services_.text(desktop::kLanguageCaption));
  language_.create(page, kLanguage, services_);
  translate_ = makeButton(page, kTranslate, std::string(desktop::kTranslateCaption));
  // Attached after every control exists, so scrolling covers them all.
  scroll_.attach(page);
}

void AboutPage::layout(int width, int height) {
  fitHeading(name_, dpi());
  // The scroll_ gives the usable width and the current scroll offset, so the controls are laid out
  // shifted by how far the page has been scrolled.
  PageFlow flow(scroll_.width(width, dpi()), dpi(), scroll_.offset());
  flow.text(name_);
  for (HWND line : lines_)
    flow.text(line);
  flow.gap(6);
  int boxHeight = scaled(24);
  flow.row({{languageLabel_, textWidth(languageLabel_) + scaled(4)},
            {language_.window(), scaled(180)}},
           boxHeight);
  flow.row({{translate_, buttonWidth(translate_, dpi())}}, scaled(28));
  // When fit reports that it changed something, layout runs once more at the same size so the
  // controls follow that change. The recursion stops on the first pass where fit returns false.
  if (scroll_.fit(flow.top(), height, dpi()))
    layout(width, height);
}

bool AboutPage::command(int id, int code, HWND) {
  if (id == kLanguage && code == CBN_SELCHANGE) {
    // The chooser stores the choice and calls languageChosen, which may be empty.
    language_.choose(services_, languageChosen);
    return true;
  }
  // Any other notification from these controls is left to the default handling.
  if (id == kTranslate && code == BN_CLICKED) {
    // The English file, opened with what the system opens such files with.
    std::wstring file = wideText(services_.language.pathOf(app::kDefaultLanguageFile));
    ::ShellExecuteW(window(), L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return true;
  }
  return false;
}

} // namespace quorvane::winui
