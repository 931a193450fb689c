// SPDX-License-Identifier: Apache-2.0
// The metrics file's text, read back as a collector reads it.
#include "cli/metrics_file.h"

#include "support/prometheus_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvane::testing {
namespace {

// Each scanFinished tuple is read back in this order: end time, duration, files scanned, threats,
// not checked. Only the last call for a kind is kept.
TEST(MetricsFileTest, TheLastScanOfEachKindAndTheGuardsCountersReadBack) {
  cli::MetricsFile metrics;
  metrics.scanFinished("custom", {1765000000.5, 12.25, 1000, 3, 2});
  metrics.scanFinished("quick", {1765000100, 1.5, 40, 0, 0});
  // This replaces the earlier quick scan, so files scanned reads 41, not 40.
  metrics.scanFinished("quick", {1765000200, 2.5, 41, 1, 0}); // the later one stays
  // Blocking true comes back as 1, and the four counters follow in the order read below.
  metrics.guard({1765000300, true, 500, 2, 1, 480});
  // The text is parsed into a map keyed by metric name plus labels, the way a collector reads it.
  auto samples = prometheusSamples(metrics.text());
  EXPECT_EQ(samples.at("quorvane_scan_last_end_time_seconds{kind=\"custom\"}"), 1765000000.5);
  EXPECT_EQ(samples.at("quorvane_scan_last_duration_seconds{kind=\"custom\"}"), 12.25);
  EXPECT_EQ(samples.at("quorvane_scan_last_files_scanned{kind=\"custom\"}"), 1000);
  EXPECT_EQ(samples.at("quorvane_scan_last_threats{kind=\"custom\"}"), 3);
  EXPECT_EQ(samples.at("quorvane_scan_last_not_checked{kind=\"custom\"}"), 2);
  EXPECT_EQ(samples.at("quorvane_scan_last_files_scanned{kind=\"quick\"}"), 41);
  EXPECT_EQ(samples.at("quorvane_guard_blocking"), 1);
  EXPECT_EQ(samples.at("quorvane_guard_starts_checked_total"), 500);
  EXPECT_EQ(samples.at("quorvane_guard_starts_refused_total"), 2);
  EXPECT_EQ(samples.at("quorvane_guard_starts_let_through_total"), 1);
  EXPECT_EQ(samples.at("quorvane_guard_cache_hits_total"), 480);
  // Two kinds give five samples each, and the guard adds six, for sixteen in all.
  EXPECT_EQ(samples.size(), 2u * 5 + 6);
}

TEST(MetricsFileTest, AnotherRunsScansAreKeptAndWhatCouldForgeALineIsNot) {
  cli::MetricsFile earlier;
  earlier.scanFinished("smart", {1765000000, 60, 90000, 0, 5});
  // This appends lines with an escaped quote and newline in a label, a value out of range, an
  // upper-case kind, a trailing token, and a foreign metric. None of them may survive.
  std::string previous = earlier.text() +
                         // Lines another writer (or an attacker) left: none may pass through.
                         "quorvane_scan_last_threats{kind=\"x\\\"} 1\\nfake 2\"} 7\n"
                         "quorvane_scan_last_threats{kind=\"evil\"} 1e999\n"
                         "quorvane_scan_last_threats{kind=\"Upper\"} 4\n"
                         "quorvane_scan_last_threats{kind=\"junk\"} 4 extra\n"
                         "some_other_metric 5\n";
  cli::MetricsFile metrics;
  metrics.scanFinished("custom", {1765000500, 3, 10, 1, 0});
  // keepScansFrom runs after scanFinished. Kinds already set in this process keep their values,
  // and only new kinds are taken from the older text.
  metrics.keepScansFrom(previous);
  auto samples = prometheusSamples(metrics.text());
  EXPECT_EQ(samples.at("quorvane_scan_last_not_checked{kind=\"smart\"}"), 5);
  EXPECT_EQ(samples.at("quorvane_scan_last_threats{kind=\"custom\"}"), 1);
  // Ten samples means smart's five from the file plus custom's five, and nothing from the added
  // lines.
  EXPECT_EQ(samples.size(), 2u * 5) << metrics.text();
  // The kind this process set is not replaced by an older one in the file.
  cli::MetricsFile again;
  // smart is set here with one file scanned, so the file's 90000 must not replace it.
  again.scanFinished("smart", {1765009999, 1, 1, 0, 0});
  again.keepScansFrom(previous);
  EXPECT_EQ(prometheusSamples(again.text()).at("quorvane_scan_last_files_scanned{kind=\"smart\"}"),
            1);
}

} // namespace
} // namespace quorvane::testing
