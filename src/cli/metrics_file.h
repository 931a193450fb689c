// SPDX-License-Identifier: Apache-2.0
// The metrics file a fleet's monitoring reads (--metrics-file): Prometheus's text format, as
// node_exporter's textfile collector takes it. It holds the last scan of each kind (when it
// ended, how long it took, files scanned, threats, files not checked) and, from a running guard,
// its counters. It is written whole beside and renamed into place, so a reader never sees half.
#pragma once

#include "platform/clock.h"
#include "platform/files.h"
#include "scan/scan_state.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvane::cli {

/// The figures of one finished scan.
struct ScanFigures {
  double endTimeSeconds = 0; ///< Unix time
  double durationSeconds = 0;
  long long filesScanned = 0;
  long long threats = 0;
  long long notChecked = 0;
};

/// The figures of a scan that ended now, started at `started` (steady clock).
ScanFigures finishedScanFigures(platform::Clock& clock, const scan::ScanState& state, int threats,
                                std::chrono::steady_clock::time_point started);
/// Now as Unix time in seconds, to the millisecond.
double unixSeconds(platform::Clock& clock);

/// A running guard's counters since it started.
struct GuardFigures {
  double updatedSeconds = 0; ///< Unix time of these figures
  bool blocking = false;     ///< starts are asked about before they run
  std::uint64_t startsChecked = 0;
  std::uint64_t startsRefused = 0;
  std::uint64_t startsLetThrough = 0; ///< let run without a verdict
  std::uint64_t cacheHits = 0;        ///< answered without reading the file
};

class MetricsFile {
public:
  /// Takes the scans of other kinds from the file as it stands (what another run wrote), so
  /// that one file holds the last scan of each kind; anything it does not know is dropped.
  void keepScansFrom(std::string_view text);
  /// `kind`: "custom", "quick", "smart" (lower-case letters, digits and "_").
  void scanFinished(const std::string& kind, const ScanFigures& figures);
  void guard(const GuardFigures& figures) { guard_ = figures; }
  /// The file's text.
  std::string text() const;
  /// Writes the text to `path` as a new file renamed into place, readable by all (a reader may
  /// be another user); never through a link.
  std::error_code write(platform::FileSystem& files, const std::string& path) const;
  /// keepScansFrom the file at `path`, when there is one.
  void keepScansFromFile(platform::FileSystem& files, const std::string& path);

private:
  std::map<std::string, ScanFigures> scans_;
  std::optional<GuardFigures> guard_;
};

} // namespace quorvane::cli
