// SPDX-License-Identifier: Apache-2.0
// The detected-threat list a scan fills and the user works on: its rows, ticking rows, marking
// rows as safe and dropping the ticked rows.
#pragma once

#include "engine/content_check.h"
#include "platform/platform.h"
#include "threats/threat_response.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::threats {

/// A row of the detected-threat list.
struct ThreatRow {
  std::string fileName;  ///< the text after the last separator of the path
  std::string fullPath;  ///< the path as it was checked
  bool checked = false;  ///< ticked: the commands on the ticked rows take it
  bool selected = false; ///< highlighted (for "Remove Threat from memory")
  /// The file that was checked; its removal acts on that file only (unknown: the file at the
  /// path must still have the row's digest).
  platform::FileIdentity identity;
  std::uint64_t size = 0; ///< the bytes hashed
  std::string digest{};   ///< lower-case MD5 of what was checked
  /// What the scan did with it at once (Failed: the scan's observer was told why); shown by its
  /// name (outcomeName).
  ResponseOutcome action = ResponseOutcome::Left;
  /// The user has ticked or unticked it (its tick is shown in colour from then on).
  bool tickChanged = false;
  std::string threatName = std::string(engine::kUnnamedThreat); ///< what was found
  engine::MatchEngine engine = engine::MatchEngine::Md5;         ///< what found it
  /// Found inside an archive: the member's path below the file ("" = the file itself).
  std::string member = {};
};

/// The detected-threat list, and the current area's threat list.
struct ScanResults {
  std::vector<ThreatRow> rows;
  std::vector<std::string> areaThreats; ///< digest|file name|1, one per detection of the area

  void clear() {
    rows.clear();
    areaThreats.clear();
  }
};

/// Ticks (or unticks) row `index` (from 0) as the user did; nothing for no such row.
void tickThreatRow(ScanResults& results, std::size_t index, bool ticked);
/// Ticks (or unticks) every row as the user did.
void tickAllThreats(ScanResults& results, bool ticked);

/// "Mark Selected as safe": fingerprints every ticked row's file again, appends their digests as
/// one line to safe.sig, then removes the ticked rows. Returns the rows removed.
std::size_t markSelectedAsSafe(platform::Platform& platform, const std::string& appFolder,
                               ScanResults& results);

/// Removes every ticked row, from the last row to the first; returns how many.
std::size_t removeCheckedRows(ScanResults& results);

} // namespace quorvane::threats
