// SPDX-License-Identifier: Apache-2.0
// The desktop programs' runs of the scanner, whatever draws them: one run at a time, begun on the
// window's thread and carried out on a worker's, paused, cancelled, and the folder scans other
// programs ask for through the request file.
#pragma once

#include "engine/sigtable.h"
#include "platform/platform.h"
#include "scan/scan_runs.h"
#include "scan/scan_state.h"

#include <atomic>
#include <optional>
#include <string>

namespace quorvane::desktop {

class ScanSession {
public:
  /// `platform` is the one the runs work with (on the worker's thread).
  ScanSession(platform::Platform& platform, const std::string& appFolder,
              engine::SignatureDatabase& signatures)
      : runner_(platform, appFolder, signatures) {}

  scan::ScanRunner& runner() { return runner_; }
  /// From the moment a run is begun until it is finished.
  bool running() const { return running_; }

  /// Begins a run of `kind` (on the window's thread): false, and nothing begins, while a run
  /// goes or for a custom run without a path. The last run's results are dropped.
  bool begin(scan::ScanKind kind, const std::string& path = {});
  /// Carries out the run begun (on the worker's thread); the threats it found.
  int carryOut(scan::ScanKind kind, const std::string& path);
  /// The run has ended and the window has shown it.
  void finish() { running_ = false; }

  /// Pause when running, resume when paused: whether the run is paused now; nothing without a run.
  std::optional<bool> togglePause();
  /// Asks the run to stop; false without a run.
  bool cancel();

  /// The folder another program asked to scan through the request file, once no run goes (the
  /// file is then deleted); nothing otherwise.
  std::optional<std::string> takeFolderRequest();

private:
  scan::ScanRunner runner_;
  std::atomic<bool> running_{false};
};

} // namespace quorvane::desktop
