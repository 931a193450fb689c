// SPDX-License-Identifier: Apache-2.0
// The detected-threat list's commands.
#include "threats/threat_list.h"

#include "app/appfolder.h"
#include "engine/datafiles.h"
#include "engine/fingerprint.h"

namespace quorvane::threats {

// Sets tickChanged even when the tick keeps its value, so re-ticking a row still counts as a user
// change.
void tickThreatRow(ScanResults& results, std::size_t index, bool ticked) {
  if (index >= results.rows.size())
    return;
  results.rows[index].checked = ticked;
  results.rows[index].tickChanged = true;
}

void tickAllThreats(ScanResults& results, bool ticked) {
  for (std::size_t i = 0; i < results.rows.size(); ++i)
    tickThreatRow(results, i, ticked);
}

std::size_t markSelectedAsSafe(platform::Platform& platform, const std::string& appFolder,
                               ScanResults& results) {
  // Hashes the file that is now at each ticked path rather than reusing the row's stored digest.
  std::vector<std::string> digests;
  for (const ThreatRow& row : results.rows)
    if (row.checked)
      digests.push_back(engine::getFileMD5HashCode(platform, row.fullPath));
  engine::appendSafeRecord(platform.files, platform::joinPath(appFolder, app::kSafeFile), digests);
  return removeCheckedRows(results);
}

std::size_t removeCheckedRows(ScanResults& results) {
  std::size_t removed = 0;
  // Walks backwards so an erase shifts only rows already visited: with rows [A ticked, B, C
  // ticked] it erases C, skips B, erases A and returns 2.
  for (std::size_t i = results.rows.size(); i-- > 0;) {
    if (!results.rows[i].checked)
      continue;
    results.rows.erase(results.rows.begin() + static_cast<std::ptrdiff_t>(i));
    ++removed;
  }
  return removed;
}

} // namespace quorvane::threats
