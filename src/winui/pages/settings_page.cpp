// SPDX-License-Identifier: Apache-2.0
// The settings page.
#include "winui/pages/settings_page.h"

#include "repair/restore_defaults.h"
#include "winui/background_jobs.h"
#include "winui/controls.h"

#include <algorithm>

namespace quorvane::winui {

namespace {

// Control identifiers passed to the make* calls and matched again in command(). kThreatAction
// takes three consecutive ids (kThreatAction to kThreatAction + 2), one per radio button, so
// kLanguageLabel starts three past it; command() depends on those three staying consecutive.
enum ControlId {
  kTitle = 100,
  kStartWithSystem,
  kContextMenu,
  kAutorun,
  kActionBox,
  kThreatAction, // three
  kLanguageLabel = kThreatAction + 3,
  kLanguage,
  kRestore,
  kExclusionsLabel,
  kExclusions,
  kNewExclusion,
  kAddExclusion,
  kRemoveExclusion,
};

} // namespace

SettingsPage::SettingsPage(const PageServices& services) : Page(services) {}

void SettingsPage::build() {
  HWND page = window();
  title_ = headingLabel(page, kTitle, services_.text(desktop::kSettingsTitle));
  // The switches act on the user's clicks only: filling the page changes nothing.
  startWithSystem_ =
      makeCheckBox(page, kStartWithSystem, services_.text(desktop::kStartWithSystemCaption));
  contextMenu_ = makeCheckBox(page, kContextMenu, services_.text(desktop::kContextMenuCaption));
  autorun_ = makeCheckBox(page, kAutorun, services_.text(desktop::kAutorunCaption));
  actionBox_ = makeGroupBox(page, kActionBox, services_.text(desktop::kThreatActionTitle));
  // Each option's id is kThreatAction + i, the value command() later turns back into the index 0
  // to 2.
  for (int i = 0; i < 3; ++i)
    threatAction_[i] = makeRadioButton(page, kThreatAction + i,
                                       services_.text(desktop::kThreatActionOptions[i]), i == 0);
  exclusionsLabel_ = makeLabel(page, kExclusionsLabel, services_.text(desktop::kExclusionsCaption));
  exclusions_ = makeListView(page, kExclusions, {{std::string(), 400}});
  newExclusion_ = makeEdit(page, kNewExclusion, "");
  addExclusion_ = makeButton(page, kAddExclusion, services_.text(desktop::kAddExclusionCaption));
  removeExclusion_ =
      makeButton(page, kRemoveExclusion, services_.text(desktop::kRemoveExclusionCaption));
  languageLabel_ = makeLabel(page, kLanguageLabel, services_.text(desktop::kLanguageCaption));
  language_.create(page, kLanguage, services_);
  restore_ = makeButton(page, kRestore, services_.text(desktop::kRestoreDefaultsCaption));
  paintWithinGroupBoxes(page);
  endOptionGroups(page);
  scroll_.attach(page);
  // fill runs last because it ticks the boxes and fills the list, so every handle it touches must
  // already exist.
  fill();
}

void SettingsPage::layout(int width, int height) {
  fitHeading(title_, dpi());
  PageFlow flow(scroll_.width(width, dpi()), dpi(), scroll_.offset());
  flow.text(title_);
  for (HWND box : {startWithSystem_, contextMenu_, autorun_})
    flow.text(box); // wraps on a narrow page rather than running past its edge
  // The top of the first option is recorded so that the group box can be sized around all three
  // options once they are placed.
  int top = flow.top();
  flow.gap(20);
  for (HWND option : threatAction_)
    flow.text(option, scaled(10));
  ::MoveWindow(actionBox_, flow.left(), top, flow.innerWidth(), flow.top() - top, TRUE);
  flow.gap(8);
  flow.text(exclusionsLabel_);
  flow.line(exclusions_, scaled(96));
  ::SendMessageW(exclusions_, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE_USEHEADER);
  flow.gap(4);
  int buttons = buttonWidth(addExclusion_, dpi()) + buttonWidth(removeExclusion_, dpi());
  // The edit takes the inner width minus both buttons and a scaled 16-pixel gap, but never less
  // than scaled(160). With inner width 500, buttons 180 and scaled(n) equal to n, that is 304;
  // with inner width 300 it would be 104, so 160 is used.
  flow.row({{newExclusion_, std::max(scaled(160), flow.innerWidth() - buttons - scaled(16))},
            {addExclusion_, buttonWidth(addExclusion_, dpi())},
            {removeExclusion_, buttonWidth(removeExclusion_, dpi())}},
           scaled(24));
  flow.gap(8);
  flow.row({{languageLabel_, textWidth(languageLabel_) + scaled(6)},
            {language_.window(), scaled(180)}},
           scaled(24));
  flow.gap(4);
  flow.row({{restore_, buttonWidth(restore_, dpi())}}, scaled(28));
  // When scroll_.fit returns true for the content height flow.top(), the page is laid out again at
  // the same size; the recursion ends only once fit returns false.
  if (scroll_.fit(flow.top(), height, dpi()))
    layout(width, height);
}

bool SettingsPage::command(int id, int code, HWND control) {
  // The language combo box reports CBN_SELCHANGE rather than BN_CLICKED, so it is handled before
  // the click filter below.
  if (id == kLanguage && code == CBN_SELCHANGE) {
    language_.choose(services_, languageChosen);
    return true;
  }
  if (code != BN_CLICKED)
    return false;
  switch (id) {
  case kStartWithSystem:
  case kContextMenu: {
    // Read after the click has already toggled the box. If the store fails, the tick is turned
    // back, so the box keeps showing the stored state.
    bool on = buttonTicked(control);
    std::error_code failed = id == kStartWithSystem ? page().setStartWithSystem(on)
                                                    : page().setContextMenu(on);
    if (failed)
      setButtonTicked(control, !on); // the entry could not be changed
    return true;
  }
  case kAutorun:
    // No error is returned by this call, so the box is left as clicked.
    page().setAutorunDisabled(buttonTicked(control));
    return true;
  case kThreatAction:
  case kThreatAction + 1:
  case kThreatAction + 2:
    // Maps the three radio ids to the option indexes 0, 1 and 2.
    page().chooseThreatAction(id - kThreatAction);
    return true;
  case kRestore:
    restoreSystemDefaults();
    return true;
  case kAddExclusion:
    addExclusion();
    return true;
  case kRemoveExclusion:
    removeExclusion();
    return true;
  default:
    return false;
  }
}

void SettingsPage::fill() {
  // The state is read once, and all switches and the list are set from that one snapshot.
  desktop::SettingsPageState state = page().state();
  setButtonTicked(startWithSystem_, state.startWithSystem);
  setButtonTicked(contextMenu_, state.contextMenu);
  setButtonTicked(autorun_, state.autorunDisabled);
  // No option is marked when none was chosen yet.
  for (int i = 0; i < 3; ++i)
    setButtonTicked(threatAction_[i], state.threatAction == i);
  // state is local and not used again, so its vector is moved rather than copied.
  showExclusions(std::move(state.exclusions));
}

void SettingsPage::addExclusion() {
  // An empty string means the exclusion was stored; any other text is the reason it was refused.
  std::string problem = page().addExclusion(windowText(newExclusion_));
  if (problem.empty())
    setWindowText(newExclusion_, ""); // kept to be mended otherwise
  else
    services_.platform.notifier.messageBox(problem);
  // The list is read back from the stored state, not rebuilt from the typed text, so it shows only
  // what was actually kept.
  showExclusions(page().state().exclusions);
}

void SettingsPage::removeExclusion() {
  // With a start of -1 and LVNI_SELECTED, this returns the first selected row's index, or -1 when
  // no row is selected.
  int chosen = static_cast<int>(
      ::SendMessageW(exclusions_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  // Covers both no selection and a row index past the shown list.
  if (chosen < 0 || static_cast<std::size_t>(chosen) >= shownExclusions_.size())
    return;
  // The row's index picks the expression from shownExclusions_, which holds the list's rows in the
  // same order.
  std::string problem = page().removeExclusion(shownExclusions_[static_cast<std::size_t>(chosen)]);
  if (!problem.empty())
    services_.platform.notifier.messageBox(problem);
  showExclusions(page().state().exclusions);
}

// Each expression becomes a one-column row. shownExclusions_ keeps the same order, so a row index
// found later maps back to its expression.
void SettingsPage::showExclusions(std::vector<std::string> exclusions) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& expression : exclusions)
    rows.push_back({expression});
  setListRows(exclusions_, rows);
  shownExclusions_ = std::move(exclusions);
}

void SettingsPage::restoreSystemDefaults() {
  // The flag and the disabled button stop a second restore from starting while one is still
  // running.
  if (restoring_)
    return;
  restoring_ = true;
  ::EnableWindow(restore_, FALSE);
  platform::Platform& background = services_.background;
  // Only the background platform reference is captured for the work itself; the page's own state
  // is touched only in the completion callback.
  services_.jobs.run([&background] { repair::restoreSystemDefaults(background); },
                     [this] {
                       // The completion callback clears the flag, enables the button again and
                       // tells restoreFinished, if one is set.
                       restoring_ = false;
                       ::EnableWindow(restore_, TRUE);
                       if (restoreFinished)
                         restoreFinished();
                     });
}

desktop::SettingsPage SettingsPage::page() const {
  // A new desktop::SettingsPage is built on every call from the platform and app folder, so
  // nothing is held between calls.
  return desktop::SettingsPage(services_.platform, services_.appFolder);
}

} // namespace quorvane::winui
