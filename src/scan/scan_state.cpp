// SPDX-License-Identifier: Apache-2.0
// What a run's state tells the pages: the end-of-scan notice, and whether the results open.
#include "scan/scan_state.h"

namespace quorvane::scan {

// Custom, and any kind without a case of its own, gives the custom folder area.
std::vector<ScanArea> areasOf(ScanKind kind) {
  switch (kind) {
  case ScanKind::Quick:
    return {ScanArea::Memory};
  case ScanKind::Smart:
    return {ScanArea::Memory, ScanArea::SystemFolder, ScanArea::Registry};
  case ScanKind::Custom:
    break;
  }
  return {ScanArea::CustomFolder};
}

std::string_view endOfScanNotice(const ScanState& state) {
  // Decided from the four per-step threat counts alone; areaCounts is not consulted.
  bool found = state.memoryThreats > 0 || state.folderThreats > 0 || state.startupThreats > 0 ||
               state.componentThreats > 0;
  return found ? kThreatsFoundNotice : kNoThreatNotice;
}

// True only when some area in kAreaOrder has a positive count and holdFlag is 1, as after a
// finished run. The pending deletions are loaded whenever a threat was counted, even when false is
// then returned.
bool openResultsFromAreaCount(const ScanState& state,
                              const std::function<void()>& loadPendingDeletions) {
  bool anyThreats = false;
  for (ScanArea area : kAreaOrder) {
    auto count = state.areaCounts.find(area);
    anyThreats = anyThreats || (count != state.areaCounts.end() && count->second > 0);
  }
  if (!anyThreats)
    return false;
  if (loadPendingDeletions)
    loadPendingDeletions();
  return state.holdFlag == 1;
}

} // namespace quorvane::scan
