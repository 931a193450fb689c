// SPDX-License-Identifier: Apache-2.0
// Work the window hands to threads of its own (downloads, hashing, registry passes): what the
// work returns comes back to the window's thread.
#pragma once

#include "winui/window_calls.h"

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace quorvane::winui {

class BackgroundJobs {
public:
  /// `calls` carries each job's end back to the window's thread.
  explicit BackgroundJobs(WindowCalls& calls) : calls_(calls) {}
  BackgroundJobs(const BackgroundJobs&) = delete;
  BackgroundJobs& operator=(const BackgroundJobs&) = delete;
  /// Waits for every job still running.
  ~BackgroundJobs();

  /// Runs `work` on a thread of its own; `done` runs afterwards on the window's thread.
  void run(std::function<void()> work, std::function<void()> done = {});
  /// True while any work runs (or its `done` has not yet run).
  bool busy() const { return running_ > 0; }

private:
  WindowCalls& calls_;
  std::vector<std::thread> threads_;
  int running_ = 0; ///< read and written on the window's thread only
};

} // namespace quorvane::winui
