// SPDX-License-Identifier: Apache-2.0
// What a run's state tells the pages.
#include "scan/scan_state.h"

#include <gtest/gtest.h>

namespace quorvane::scan {
namespace {

// Any one of the four threat counters being non-zero switches to the threats notice; here
// componentThreats 1 does it.
TEST(ScanStateTest, EndOfScanNoticeFollowsTheFourCounters) {
  ScanState state;
  EXPECT_EQ(endOfScanNotice(state), kNoThreatNotice);
  state.componentThreats = 1;
  EXPECT_EQ(endOfScanNotice(state), kThreatsFoundNotice);
}

// No threats means no load and no opening. Threats in a running scan load the pending deletions
// but do not open the results. Threats once idle (holdFlag 1) open them.
TEST(ScanStateTest, AreaCountOpensTheResultsOnlyWithThreatsAndWhenIdle) {
  ScanState state;
  int loads = 0;
  auto loadPendingDeletions = [&] { ++loads; };
  state.areaCounts = {{ScanArea::Memory, 0}, {ScanArea::Registry, 0}};
  EXPECT_FALSE(openResultsFromAreaCount(state, loadPendingDeletions));
  EXPECT_EQ(loads, 0);
  state.areaCounts[ScanArea::Registry] = 2;
  state.holdFlag = 0; // running
  EXPECT_FALSE(openResultsFromAreaCount(state, loadPendingDeletions));
  EXPECT_EQ(loads, 1);
  state.holdFlag = 1;
  EXPECT_TRUE(openResultsFromAreaCount(state, loadPendingDeletions));
}

} // namespace
} // namespace quorvane::scan
