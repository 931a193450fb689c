// SPDX-License-Identifier: Apache-2.0
// The about page: what the program is, its version, the system it runs on, and the language.
#pragma once

#include "winui/page.h"
#include "winui/pages/page_support.h"

#include <functional>
#include <vector>

namespace quorvane::winui {

class AboutPage : public Page {
public:
  explicit AboutPage(const PageServices& services);

  /// Another language file was chosen and stored.
  std::function<void()> languageChosen;

protected:
  void build() override;
  void layout(int width, int height) override;
  bool command(int id, int code, HWND control) override;

private:
  HWND name_ = nullptr;
  std::vector<HWND> lines_;
  HWND translate_ = nullptr;
  HWND languageLabel_ = nullptr;
  LanguageChooser language_;
  PageScroll scroll_;
};

} // namespace quorvane::winui
