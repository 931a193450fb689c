// SPDX-License-Identifier: Apache-2.0
// The settings page: start with the system, the file manager's scan entry, drive AutoRun, the
// action on a threat, the exclusions that last, the language, and "Restore System Default
// Settings".
#pragma once

#include "desktop/settings_page.h"
#include "winui/page.h"
#include "winui/pages/page_support.h"

#include <functional>
#include <string>
#include <vector>

namespace quorvane::winui {

class SettingsPage : public Page {
public:
  explicit SettingsPage(const PageServices& services);

  /// Shows the stored values; filling the page changes nothing.
  void fill();
  void refresh() override { fill(); }
  /// "Restore System Default Settings", in the background.
  void restoreSystemDefaults();
  /// The row of exclusions: the text typed is added; the row chosen in the list is removed. The
  /// list then shows what is stored; a refusal is told in a message box.
  void addExclusion();
  void removeExclusion();
  /// The exclusions the list shows, in its order.
  const std::vector<std::string>& shownExclusions() const { return shownExclusions_; }

  std::function<void()> restoreFinished;
  /// Another language file was chosen and stored.
  std::function<void()> languageChosen;

protected:
  void build() override;
  void layout(int width, int height) override;
  bool command(int id, int code, HWND control) override;

private:
  /// What the switches act on.
  desktop::SettingsPage page() const;
  void showExclusions(std::vector<std::string> exclusions);

  HWND title_ = nullptr;
  HWND startWithSystem_ = nullptr;
  HWND contextMenu_ = nullptr;
  HWND autorun_ = nullptr;
  HWND actionBox_ = nullptr;
  HWND threatAction_[3] = {};
  HWND exclusionsLabel_ = nullptr;
  HWND exclusions_ = nullptr;
  HWND newExclusion_ = nullptr;
  HWND addExclusion_ = nullptr;
  HWND removeExclusion_ = nullptr;
  std::vector<std::string> shownExclusions_;
  HWND languageLabel_ = nullptr;
  LanguageChooser language_;
  HWND restore_ = nullptr;
  bool restoring_ = false;
  PageScroll scroll_;
};

} // namespace quorvane::winui
