// SPDX-License-Identifier: Apache-2.0
// The quarantine: the files it holds, restored or deleted in the background.
#pragma once

#include "desktop/record_pages.h"
#include "threats/quarantine.h"
#include "winui/page.h"
#include "winui/pages/page_support.h"

#include <functional>
#include <vector>

namespace quorvane::winui {

class QuarantinePage : public Page {
public:
  explicit QuarantinePage(const PageServices& services);

  /// Reads the quarantine's index again.
  void refresh() override;

  /// A restore or deletion has done its work in the background.
  std::function<void()> listsChanged;

protected:
  void build() override;
  void layout(int width, int height) override;
  bool command(int id, int code, HWND control) override;
  bool notify(const NMHDR& header, LRESULT& result) override;

private:
  using Command = void (desktop::QuarantinePage::*)(const std::vector<threats::QuarantineRow>&);
  /// Runs a command of the page on the rows ticked, in the background.
  void runInBackground(Command command);

  HWND title_ = nullptr;
  RecordList list_;
  HWND restore_ = nullptr;
  HWND delete_ = nullptr;
};

} // namespace quorvane::winui
