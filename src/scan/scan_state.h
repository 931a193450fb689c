// SPDX-License-Identifier: Apache-2.0
// The state one scan run shares between its steps: its areas, counters, flags, the results list
// and the observer that front ends (command line, desktop window, tests) watch a run through.
#pragma once

#include "engine/run_control.h"
#include "platform/files.h"
#include "threats/threat_list.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::scan {

/// The parts of the system a run checks, each with a threat count of its own.
enum class ScanArea { Memory, SystemFolder, Registry, CustomFolder };

/// The areas in the order a run goes through them (and the scan page shows them).
inline constexpr ScanArea kAreaOrder[] = {ScanArea::Memory, ScanArea::SystemFolder,
                                          ScanArea::Registry, ScanArea::CustomFolder};

/// The kinds of run: the memory alone, the memory with the system folder and the registry, or
/// the folders and files the user names.
enum class ScanKind { Quick = 1, Smart = 2, Custom = 3 };
/// The areas a run of this kind goes through, in order.
std::vector<ScanArea> areasOf(ScanKind kind);

/// Which threat counter a check's detections set.
enum class ThreatCounter { Memory, Folder, Startup, Component };

/// What a run tells the one watching it. Called on the thread that runs the scan.
class ScanObserver {
public:
  virtual ~ScanObserver() = default;
  /// A file is about to be checked; `filesScanned` counts the files before it.
  virtual void checking(const std::string& /*path*/, long long /*filesScanned*/) {}
  /// A file was found to be a threat and recorded.
  virtual void detected(const threats::ThreatRow& /*row*/, const std::string& /*digest*/) {}
  /// A file could not be checked or acted on as asked (it changed after it was checked, it could
  /// not be deleted, ...); `what` says so in a few words.
  virtual void problem(const std::string& /*path*/, const std::string& /*what*/) {}
  /// A file or folder the run was asked to scan is left alone: a stored exclusion names it (or a
  /// folder above it).
  virtual void excluded(const std::string& /*path*/) {}
  /// A registry value (or, `subkey`, a key) under `key` whose name holds a NUL, hidden from the
  /// system's own tools, was met; what it names is checked like any other entry.
  virtual void hiddenRegistryName(const std::string& /*key*/, const std::string& /*name*/,
                                  bool /*subkey*/) {}
  /// A step whose length is known beforehand (a list of candidates) reached `done` of `total`.
  virtual void progress(long long /*done*/, long long /*total*/) {}
  /// An area's step ended with this many threats in its count.
  virtual void areaFinished(ScanArea /*area*/, int /*count*/) {}
  /// A Quick or Smart run ended; its summary is filled in.
  virtual void runFinished(const struct ScanSummary& /*summary*/) {}
};

/// The summary box of a finished Quick or Smart scan.
struct ScanSummary {
  long long totalFiles = 0;
  long long safeFiles = 0;
  int threats = 0;
  int unknownFiles = 0;
};

/// Counters and flags of the current scan.
struct ScanState {
  long long filesScanned = 0;
  long long filesNotChecked = 0; ///< meant to be checked and could not be (reported each)
  int memoryThreats = 0;
  int folderThreats = 0;
  int startupThreats = 0;
  int componentThreats = 0;
  int unknownFiles[4] = {};
  ScanArea area = ScanArea::CustomFolder; ///< the area being checked
  ThreatCounter counter = ThreatCounter::Folder;
  std::vector<ScanArea> runAreas;     ///< the areas of this run, in order
  std::map<ScanArea, int> areaCounts; ///< threats found in each area of the run
  std::set<ScanArea> finishedAreas;   ///< the areas whose step has ended
  std::atomic<int> holdFlag{1};       ///< 0 while a scan runs, 1 when paused or idle
  std::atomic<int> cancelFlag{0};
  std::string lastKeyText; ///< the last key looked up
  std::string status; ///< "Scan in progress, ..." / "Finished scanning"
  ScanSummary summary;

  int& counterFor(ThreatCounter which) {
    switch (which) {
    case ThreatCounter::Memory:
      return memoryThreats;
    case ThreatCounter::Startup:
      return startupThreats;
    case ThreatCounter::Component:
      return componentThreats;
    case ThreatCounter::Folder:
      break;
    }
    return folderThreats;
  }
};

inline constexpr std::string_view kThreatsFoundNotice = "Finished scanning,Threats found.";
inline constexpr std::string_view kNoThreatNotice = "Finished scanning, No threat found.";

/// Which of the two end-of-scan notices shows.
std::string_view endOfScanNotice(const ScanState& state);

/// A click on an area count: when any area shows threats, runs `loadPendingDeletions`; true when
/// the results page may then be shown (no scan running, or the scan is paused).
bool openResultsFromAreaCount(const ScanState& state,
                              const std::function<void()>& loadPendingDeletions);

} // namespace quorvane::scan
