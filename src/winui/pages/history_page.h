// SPDX-License-Identifier: Apache-2.0
// The recent-scan history: every threat the log holds, and "Clear Scan History".
#pragma once

#include "winui/page.h"
#include "winui/pages/page_support.h"

namespace quorvane::winui {

class HistoryPage : public Page {
public:
  explicit HistoryPage(const PageServices& services);

  /// Reads the threat log again.
  void refresh() override;

protected:
  void build() override;
  void layout(int width, int height) override;
  bool command(int id, int code, HWND control) override;

private:
  HWND title_ = nullptr;
  RecordList list_;
  HWND clear_ = nullptr;
};

} // namespace quorvane::winui
