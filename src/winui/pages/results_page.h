// SPDX-License-Identifier: Apache-2.0
// The detected-threat list of the last run and its commands: select all, delete, quarantine,
// mark as safe, remove from memory.
#pragma once

#include "desktop/results_page.h"
#include "scan/scan_runs.h"
#include "winui/page.h"

#include <functional>

namespace quorvane::winui {

class ResultsPage : public Page {
public:
  /// Shows `runner`'s list; `scanRunning` says when its commands must wait.
  ResultsPage(const PageServices& services, scan::ScanRunner& runner,
              std::function<bool()> scanRunning);

  /// Reads the list again.
  void refresh() override;
  /// A command works on the list in the background: no scan may start meanwhile.
  bool busy() const { return commands_.busy(); }

  /// A command has done its work in the background.
  std::function<void()> listsChanged;

protected:
  void build() override;
  void layout(int width, int height) override;
  bool command(int id, int code, HWND control) override;
  bool notify(const NMHDR& header, LRESULT& result) override;

private:
  /// Runs `command` on a copy of the list in the background; the list takes the copy over when
  /// it is done.
  void runInBackground(desktop::ResultsCommand command);

  scan::ScanRunner& runner_;
  std::function<bool()> scanRunning_;
  HWND listLabel_ = nullptr;
  HWND list_ = nullptr;
  HWND buttons_[5] = {};
  HWND status_ = nullptr;
  desktop::SelectAllButton selectAllButton_;
  desktop::ResultsCommandRun commands_;
  bool filling_ = false; ///< ticks set by the page itself are not the user's
};

} // namespace quorvane::winui
