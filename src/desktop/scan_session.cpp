// SPDX-License-Identifier: Apache-2.0
// The desktop programs' runs of the scanner.
#include "desktop/scan_session.h"

#include "app/text.h"

namespace quorvane::desktop {

bool ScanSession::begin(scan::ScanKind kind, const std::string& path) {
  if (running_ || (kind == scan::ScanKind::Custom && app::trimSpace(path).empty()))
    return false;
  runner_.results().clear();
  running_ = true;
  return true;
}

int ScanSession::carryOut(scan::ScanKind kind, const std::string& path) {
  // Loaded for each run, on the worker's thread: what other scans and the guard stored since,
  // and the setting as it is now.
  runner_.useAppFolderFileKeys();
  switch (kind) {
  case scan::ScanKind::Quick:
    return runner_.startQuickScan();
  case scan::ScanKind::Smart:
    return runner_.startSmartScan();
  case scan::ScanKind::Custom:
    break;
  }
  return runner_.startCustomScan({path});
}

std::optional<bool> ScanSession::togglePause() {
  if (!running_)
    return std::nullopt;
  return runner_.togglePause();
}

bool ScanSession::cancel() {
  if (!running_)
    return false;
  runner_.cancelScan();
  return true;
}

std::optional<std::string> ScanSession::takeFolderRequest() {
  if (running_)
    return std::nullopt; // a request waits for the running scan
  std::optional<std::string> request = runner_.pollFolderScanRequest();
  if (!request)
    return std::nullopt;
  std::string path = scan::requestedFolderPath(*request);
  if (path.empty())
    return std::nullopt;
  return path;
}

} // namespace quorvane::desktop
