// SPDX-License-Identifier: Apache-2.0
// Threads of the window's background work.
#include "winui/background_jobs.h"

namespace quorvane::winui {

BackgroundJobs::~BackgroundJobs() {
  for (std::thread& thread : threads_)
    if (thread.joinable())
      thread.join();
}

void BackgroundJobs::run(std::function<void()> work, std::function<void()> done) {
  ++running_;
  threads_.emplace_back([this, work = std::move(work), done = std::move(done)]() mutable {
    work();
    // On the window's thread; once the window's calls are closed (it is going) nothing runs and
    // the count no longer matters.
    static_cast<void>(calls_.post([this, done = std::move(done)] {
      --running_;
      if (done)
        done();
    }));
  });
}

} // namespace quorvane::winui
