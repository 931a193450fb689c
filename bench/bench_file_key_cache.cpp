// SPDX-License-Identifier: Apache-2.0
// The file-key cache's own costs, apart from any reading: remembering what a first scan read
// (from one and from two threads, as a scan's readers do), looking files up, and saving and
// loading a cache of many files. Run: build/release/bin/bench_file_key_cache
#include "engine/file_key_cache.h"
#include "platform/fake/fakes.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace quorvane;

constexpr std::int64_t kReadAt = 1765000000LL * 1000000000;

platform::FileVersion versionOf(std::uint64_t inode) {
  return {2049, inode, 1000 + inode % 5000, kReadAt - 86'400'000'000'000,
          kReadAt - 86'400'000'000'000 + static_cast<std::int64_t>(inode)};
}

engine::CachedFile computedOf(std::uint64_t inode) {
  engine::CachedFile what;
  platform::Md5Digest md5{};
  md5[0] = static_cast<std::uint8_t>(inode);
  what.md5 = md5;
  what.head = engine::FileHead{inode % 3 == 0, false, true};
  return what;
}

/// Every thread remembers its share of state.range(0) new files each iteration, as a first
/// scan's readers do.
void BM_RememberNewFiles(benchmark::State& state) {
  static std::unique_ptr<platform::fake::FakePlatform> fake;
  static std::unique_ptr<engine::FileKeyCache> cache;
  if (state.thread_index() == 0) { // the threads wait for each other before the loop and after
    fake = std::make_unique<platform::fake::FakePlatform>();
    cache = std::make_unique<engine::FileKeyCache>(fake->platform, "/app");
  }
  const auto files = static_cast<std::uint64_t>(state.range(0));
  std::uint64_t first = 0;
  for (auto _ : state) {
    for (std::uint64_t inode = first + static_cast<std::uint64_t>(state.thread_index());
         inode < first + files; inode += static_cast<std::uint64_t>(state.threads()))
      cache->remember(versionOf(inode), computedOf(inode), {}, kReadAt);
    first += files;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files) / state.threads());
  if (state.thread_index() == 0) {
    cache.reset();
    fake.reset();
  }
}
BENCHMARK(BM_RememberNewFiles)->Arg(125'000)->Iterations(8)->Threads(1)->Threads(2)->UseRealTime();

/// A second scan's look-ups: every file known.
void BM_FindKnownFiles(benchmark::State& state) {
  platform::fake::FakePlatform fake;
  engine::FileKeyCache cache(fake.platform, "/app");
  const auto files = static_cast<std::uint64_t>(state.range(0));
  for (std::uint64_t inode = 0; inode < files; ++inode)
    cache.remember(versionOf(inode), computedOf(inode), {}, kReadAt);
  std::uint64_t inode = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.find(versionOf(inode), {}));
    inode = (inode + 7919) % files;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindKnownFiles)->Arg(125'000);

/// Saving what a first scan of state.range(0) files read, then loading it in another process.
void BM_SaveAndLoad(benchmark::State& state) {
  const auto files = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    platform::fake::FakePlatform fake;
    (void)fake.files.createDirectory("/app");
    engine::FileKeyCache cache(fake.platform, "/app");
    for (std::uint64_t inode = 0; inode < files; ++inode)
      cache.remember(versionOf(inode), computedOf(inode), {}, kReadAt);
    state.ResumeTiming();
    if (cache.save())
      state.SkipWithError("not saved");
    engine::FileKeyCache loaded(fake.platform, "/app");
    loaded.load();
    benchmark::DoNotOptimize(loaded.stats());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files));
}
BENCHMARK(BM_SaveAndLoad)->Arg(125'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
