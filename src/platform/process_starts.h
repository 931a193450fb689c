// SPDX-License-Identifier: Apache-2.0
// Process starts as the kernel tells of them: the id of every process that starts a program,
// the moment it does, so that real-time protection need not wait for its next look at the
// process table.
#pragma once

#include "platform/error.h"
#include "platform/processes.h"

#include <chrono>
#include <memory>
#include <vector>

namespace quorvane::platform {

class ProcessStartWatch {
public:
  virtual ~ProcessStartWatch() = default;
  /// Waits up to `timeout` for starts; the processes that started a program since the last call,
  /// in the order told (empty when none came). When the kernel dropped news (too many at once),
  /// `missed` is set: the caller must look at the whole process table.
  virtual std::vector<ProcessId> waitForStarts(std::chrono::milliseconds timeout, bool& missed) = 0;
};

/// Opens the system's news of process starts. Fails where there is none or the caller lacks the
/// privilege (on Linux the process-event connector, which needs root).
ErrorOr<std::unique_ptr<ProcessStartWatch>> openProcessStartWatch();

} // namespace quorvane::platform
