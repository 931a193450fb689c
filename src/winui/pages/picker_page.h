// SPDX-License-Identifier: Apache-2.0
// The custom scan's folder picker: a drive, a folder chosen with the system's folder dialog or
// typed, and "Start Scanning".
#pragma once

#include "winui/page.h"
#include "winui/pages/page_support.h"

#include <functional>
#include <string>
#include <vector>

namespace quorvane::winui {

class PickerPage : public Page {
public:
  explicit PickerPage(const PageServices& services);

  /// No folder picked: "Start Scanning" waits for one.
  void reset();
  void refresh() override;

  std::function<void(const std::string& path)> scanRequested;

protected:
  void build() override;
  void layout(int width, int height) override;
  bool command(int id, int code, HWND control) override;

private:
  /// Shows `path` as the one picked (or none when empty).
  void pick(const std::string& path);
  void browse();

  HWND title_ = nullptr;
  HWND drivesLabel_ = nullptr;
  HWND drives_ = nullptr;
  std::vector<std::string> driveRoots_;
  HWND pathLabel_ = nullptr;
  HWND path_ = nullptr;
  HWND browse_ = nullptr;
  HWND pickedPath_ = nullptr;
  HWND startScanning_ = nullptr;
  bool filling_ = false;
  PageScroll scroll_;
};

} // namespace quorvane::winui
