// SPDX-License-Identifier: Apache-2.0
// quorvane cache: what the file-key cache holds, and emptying it.
#include "cli/context.h"
#include "engine/file_key_cache.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace quorvane::cli {

void addCacheCommand(CLI::App& app, Context& context, int& status) {
  auto* cmd = app.add_subcommand(
      "cache", "The file-key cache: what was computed of each unchanged file, kept for the next run");
  // Exactly one of stats or clear must follow `cache`, or the command line is rejected.
  cmd->require_subcommand(1);
  auto* stats = cmd->add_subcommand(
      "stats", "Entries, stored size and the look-ups of the last run that saved the cache");
  stats->callback([&context] {
    platform::Platform& p = context.platform();
    engine::FileKeyCache cache(p, context.appFolder());
    // The entry count comes from the loaded cache, while the stored size is read separately from
    // the cache file's status in the app folder.
    cache.load();
    std::size_t entries = cache.stats().entries;
    auto stored = p.files.status(
        platform::joinPath(context.appFolder(), std::string(engine::kFileKeyCacheName)));
    // A missing file, or a path that is not a regular file, counts as 0 bytes rather than failing
    // the command.
    std::uint64_t bytes = stored && stored->kind == platform::FileKind::Regular ? stored->size : 0;
    std::cout << "entries: " << entries << "\n";
    std::cout << "size: " << bytes << " bytes";
    // Guards the division against an empty cache; integer division, so 1000 bytes over 3 entries
    // prints 333.
    if (entries > 0)
      std::cout << " (" << bytes / entries << " bytes a file)";
    std::cout << "\n";
    if (auto run = cache.lastRun()) {
      std::uint64_t asked = run->first + run->second;
      std::cout << "last run: " << run->first << " of " << asked
                << " files answered without reading";
      if (asked > 0)
        std::cout << " (" << (run->first * 100 + asked / 2) / asked << "%)";
      std::cout << "\n";
    } else {
      std::cout << "last run: none\n";
    }
  });
  auto* clear = cmd->add_subcommand("clear", "Forget every entry: the next run reads every file");
  clear->callback([&context, &status] {
    engine::FileKeyCache cache(context.platform(), context.appFolder());
    // A failed removal is reported on standard error and sets the error status; nothing is thrown,
    // so the command still ends normally.
    if (std::error_code error = cache.clear()) {
      std::cerr << "quorvane: the file-key cache could not be removed: " << error.message() << "\n";
      status = kExitError;
      return;
    }
    std::cout << "The file-key cache is empty.\n";
  });
}

} // namespace quorvane::cli
