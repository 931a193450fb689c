// SPDX-License-Identifier: Apache-2.0
// Searching a path with an exclusion expression: the time per path grows linearly with the
// path's length, for the build's engine (RE2 here) and for our own automaton (the Windows
// build's engine). So does asking whether a stored exclusion leaves alone a path or any folder
// above it, which a guard asks of every program it does not know: one pass, whatever the depth.
// Run: build/release/bin/bench_exclusion
#include "scan/path_exclusions.h"
#include "scan/path_pattern.h"
#include "scan/pattern_nfa.h"
#include "scan/pattern_syntax.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace quorvane;

constexpr const char* kExpression = ".*/node_modules";

/// A path of `length` bytes made of short folder names, the expression nowhere in it.
std::string deepPath(std::size_t length) {
  std::string path;
  while (path.size() < length)
    path += "/d";
  return path;
}

void BM_BuildEngine(benchmark::State& state) {
  std::string problem;
  auto pattern = scan::PathPattern::compile(kExpression, problem);
  std::string path = deepPath(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(pattern->foundIn(path));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BuildEngine)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity();

void BM_OwnAutomaton(benchmark::State& state) {
  scan::NfaSearch search(*scan::readPattern(kExpression).tree);
  std::string path = deepPath(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(search.foundIn(path));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_OwnAutomaton)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity();

/// A guard's question about a path of `length` bytes, `/d` folders deep, against an expression
/// with `$` (asked where each folder ends) and one without.
void BM_StoredExclusionsAtEveryFolder(benchmark::State& state) {
  scan::PathExclusions exclusions({"^/opt/tools$", "/node_modules/"});
  std::string path = deepPath(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(exclusions.leavesAlone(path));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StoredExclusionsAtEveryFolder)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity();

} // namespace

BENCHMARK_MAIN();
