// SPDX-License-Identifier: Apache-2.0
// Exclusions that last: expressions stored in the settings that every scan, the scheduled scan
// and the guards honour, searched in paths as --exclude searches (scan/path_pattern.h). A walk asks
// of each folder and each file it meets; a file met without a walk (one named alone, a running
// program's, a start the gate holds) is left alone when it or a folder above it is, so that a
// guard leaves alone exactly what a walk never reaches.
#pragma once

#include "platform/platform.h"
#include "scan/path_pattern.h"
#include "scan/pattern_nfa.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::scan {

/// The value (a multi-string) of the exclusions that last, under app::kPolicyKey: only an
/// administrator may change them on Windows, where every user may write the settings key.
inline constexpr std::string_view kExclusionsSetting = "exclusions";
/// The most exclusions used: every program start may ask each of them.
inline constexpr std::size_t kMostExclusions = 256;

class PathExclusions {
public:
  /// An expression that could not be used, and why.
  struct Refused {
    std::string expression;
    std::string problem;
  };

  PathExclusions() = default;
  /// Every expression compiled; one that is refused (also each past kMostExclusions) leaves
  /// nothing alone and is kept in refused().
  explicit PathExclusions(const std::vector<std::string>& expressions);

  bool empty() const { return patterns_.empty(); }
  /// The expressions in use (the refused ones aside).
  std::size_t size() const { return patterns_.size(); }
  /// Whether an expression is found in the path itself (a walk's question, for a folder without
  /// its final separator or for a file).
  bool foundIn(std::string_view path) const;
  /// Whether an expression is found in the path or in the path of a folder above it (the root
  /// itself aside, as a walk never asks of it), in one pass over the path.
  bool leavesAlone(std::string_view path) const;
  const std::vector<Refused>& refused() const { return refused_; }

private:
  struct Compiled {
    std::shared_ptr<const PathPattern> pattern;
    /// For an expression with a `$`, which may hold where a folder's path ends inside a longer
    /// path: the automaton that also asks there. Without one, a match in a folder's path is a
    /// match in every path below it, and the path alone is asked.
    std::shared_ptr<const NfaSearch> atFolderEnds;
  };
  std::vector<Compiled> patterns_;
  std::vector<Refused> refused_;
};

/// The expressions stored, in the order they were added; nothing when they are there but cannot
/// be read.
std::optional<std::vector<std::string>> storedExclusions(platform::Platform& platform);

/// What an edit of the stored exclusions came to.
enum class ExclusionEdit {
  Done,      ///< added, or removed
  Unchanged, ///< already there (add), or not there (remove)
  Refused,   ///< not an expression a scan can use (add): the reason is given
  NotStored, ///< the settings could not be written (on Windows: not an administrator)
};
/// Adds an expression (compiled first: one a scan could not use is refused with `problem`).
ExclusionEdit addStoredExclusion(platform::Platform& platform, std::string_view expression,
                                 std::string& problem);
/// Removes an expression, as it was added (byte for byte).
ExclusionEdit removeStoredExclusion(platform::Platform& platform, std::string_view expression);

/// The stored exclusions as a long-running guard holds them: read at construction and again on
/// refresh(), compiled only when the stored expressions changed; a read that fails keeps what
/// was read before. current() is safe from any thread; refresh() from one at a time.
class StoredExclusions {
public:
  explicit StoredExclusions(platform::Platform& platform);
  /// Reads the settings again; true when the exclusions changed.
  bool refresh();
  std::shared_ptr<const PathExclusions> current() const;

private:
  platform::Platform& p_;
  std::vector<std::string> expressions_; ///< refresh()'s thread only
  mutable std::mutex mutex_;
  std::shared_ptr<const PathExclusions> current_;
};

} // namespace quorvane::scan
