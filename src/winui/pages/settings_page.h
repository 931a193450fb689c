// SPDX-License-Identifier: Apache-2.0
// The settings page: start with the system, the file manager's scan entry, drive AutoRun, the
// action on a threat, the language, and "Restore System Default Settings".
#pragma once

#include "desktop/settings_page.h"
#include "winui/page.h"
#include "winui/pages/page_support.h"

#include <functional>

namespace quorvane::winui {

class SettingsPage : public Page {
public:
  explicit SettingsPage(const PageServices& services);

  /// Shows the stored values; filling the page changes nothing.
  void fill();
  void refresh() override { fill(); }
  /// "Restore System Default Settings", in the background.
  void restoreSystemDefaults();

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

  HWND title_ = nullptr;
  HWND startWithSystem_ = nullptr;
  HWND contextMenu_ = nullptr;
  HWND autorun_ = nullptr;
  HWND actionBox_ = nullptr;
  HWND threatAction_[3] = {};
  HWND languageLabel_ = nullptr;
  LanguageChooser language_;
  HWND restore_ = nullptr;
  bool restoring_ = false;
  PageScroll scroll_;
};

} // namespace quorvane::winui
