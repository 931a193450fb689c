// SPDX-License-Identifier: Apache-2.0
// A clock for tests: it stands still unless a test moves it.
#pragma once

#include "platform/clock.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace quorvane::platform::fake {

/// A clock that stands still unless told to move; each tick-count read can advance it.
class FakeClock final : public Clock {
public:
  std::atomic<std::uint64_t> ticks{1000};
  std::atomic<std::uint64_t> ticksPerRead{0}; ///< added after every tickCount() call
  LocalDateTime now{2026, 12, 9, 14, 30, 5, 3};

  std::uint64_t tickCount() override {
    return ticks.fetch_add(ticksPerRead);
  }
  std::atomic<std::uint64_t> resumes{0}; ///< raised by tests as a Ctrl-Z and fg would
  std::atomic<std::uint64_t> resumesPerRead{0}; ///< added after every resumeCount() call
  std::uint64_t resumeCount() override { return resumes.fetch_add(resumesPerRead); }
  LocalDateTime localNow() override { return now; }
  std::atomic<std::int64_t> epochNs{1765000000LL * 1000000000}; ///< the wall clock, set by tests
  std::int64_t epochNanoseconds() override { return epochNs; }
  /// The moment in UTC, as if the local zone were UTC.
  LocalDateTime localTimeOf(std::int64_t epochSeconds) override;
  /// dd/mm/yyyy
  std::string shortDate(const LocalDateTime& when) override;
  /// hh:mm:ss
  std::string longTime(const LocalDateTime& when) override;
};

} // namespace quorvane::platform::fake
