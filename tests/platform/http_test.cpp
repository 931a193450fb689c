// SPDX-License-Identifier: Apache-2.0
// The portable part of the HTTP facility: the pace a transfer must keep.
#include "platform/http.h"

#include <gtest/gtest.h>

namespace quorvane::platform {
namespace {

using std::chrono::milliseconds;

TEST(TransferPaceTest, EachWindowMustBringTheMinimumAndTheDeadlineEndsAll) {
  HttpRequest request;
  request.deadline = milliseconds(10000);
  request.rateWindow = milliseconds(1000);
  request.minimumBytes = 100;
  TransferPace::Clock::time_point start{};
  TransferPace pace(request, start);
  auto at = [&](int ms) { return start + milliseconds(ms); };
  EXPECT_EQ(pace.check(0, at(999)), std::nullopt);      // the first window is not over
  EXPECT_EQ(pace.check(150, at(1000)), std::nullopt);   // 150 in the first window
  EXPECT_EQ(pace.check(240, at(1999)), std::nullopt);   // the second is still open
  EXPECT_EQ(pace.check(249, at(2000)), HttpError::TooSlow); // 99 in the second
  TransferPace steady(request, start);
  for (int ms = 1000; ms < 10000; ms += 1000)
    EXPECT_EQ(steady.check(static_cast<std::uint64_t>(ms), at(ms)), std::nullopt) << ms;
  EXPECT_EQ(steady.check(20000, at(10000)), HttpError::TimedOut);
  EXPECT_EQ(steady.remaining(at(9000)), milliseconds(1000));
  EXPECT_EQ(steady.remaining(at(12000)), milliseconds(0));
}

TEST(TransferPaceTest, AZeroWindowChecksOnlyTheDeadline) {
  HttpRequest request;
  request.deadline = milliseconds(500);
  request.rateWindow = milliseconds(0);
  TransferPace::Clock::time_point start{};
  TransferPace pace(request, start);
  EXPECT_EQ(pace.check(0, start + milliseconds(499)), std::nullopt);
  EXPECT_EQ(pace.check(0, start + milliseconds(500)), HttpError::TimedOut);
}

} // namespace
} // namespace quorvane::platform
