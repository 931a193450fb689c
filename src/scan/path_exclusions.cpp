// SPDX-License-Identifier: Apache-2.0
// The exclusions that last: compiled, searched, stored and edited.
#include "scan/path_exclusions.h"

#include "app/settings.h"
#include "scan/pattern_syntax.h"

#include <algorithm>

namespace quorvane::scan {

namespace {

// True when a `$` sits anywhere in the tree, at any depth; only such an expression can match a
// folder's path and still miss the longer paths below it.
bool holdsTextEnd(const PatternNode& node) {
  return node.kind == PatternNode::Kind::TextEnd ||
         std::any_of(node.children.begin(), node.children.end(), holdsTextEnd);
}

} // namespace

PathExclusions::PathExclusions(const std::vector<std::string>& expressions) {
  for (const std::string& expression : expressions) {
    // Counts compiled patterns, so a refused expression takes no place; once kMostExclusions are
    // compiled, each later one is refused, valid or not.
    if (patterns_.size() == kMostExclusions) {
      refused_.push_back({expression, "more than " + std::to_string(kMostExclusions) +
                                          " exclusions: the first ones are used"});
      continue;
    }
    // The tree is read here for the `$` test and read again by compile(); when the reader refuses,
    // `problem` holds its reason, and when the engine refuses, compile() sets it.
    PatternReading reading = readPattern(expression);
    std::string problem = reading.problem;
    std::shared_ptr<const PathPattern> pattern =
        reading.tree ? PathPattern::compile(expression, problem) : nullptr;
    if (!pattern) {
      refused_.push_back({expression, std::move(problem)});
      continue;
    }
    // Null without `$`: a match in a folder's path then lies in every path below it too, so the
    // whole path is asked once.
    std::shared_ptr<const NfaSearch> atFolderEnds;
    if (holdsTextEnd(*reading.tree))
      atFolderEnds = std::make_shared<const NfaSearch>(*reading.tree);
    patterns_.push_back({std::move(pattern), std::move(atFolderEnds)});
  }
}

bool PathExclusions::foundIn(std::string_view path) const {
  return std::any_of(patterns_.begin(), patterns_.end(),
                     [&](const Compiled& compiled) { return compiled.pattern->foundIn(path); });
}

bool PathExclusions::leavesAlone(std::string_view path) const {
  // Where each folder above ends, as a walk would have met it: before a separator that follows
  // a name, past the root.
  std::size_t lowest = std::max<std::size_t>(platform::pathRootLength(path), 1);
  auto folderEndsAt = [&](std::size_t at) {
    return at >= lowest && platform::isPathSeparator(path[at]) &&
           !platform::isPathSeparator(path[at - 1]);
  };
  return std::any_of(patterns_.begin(), patterns_.end(), [&](const Compiled& compiled) {
    return compiled.atFolderEnds ? compiled.atFolderEnds->foundIn(path, folderEndsAt)
                                 : compiled.pattern->foundIn(path);
  });
}

std::optional<std::vector<std::string>> storedExclusions(platform::Platform& platform) {
  return app::SettingsStore(platform).valueStrings(app::kPolicyKey, kExclusionsSetting);
}

ExclusionEdit addStoredExclusion(platform::Platform& platform, std::string_view expression,
                                 std::string& problem) {
  if (expression.empty()) {
    problem = "an empty expression would leave every file alone";
    return ExclusionEdit::Refused;
  }
  if (expression.find('\0') != std::string_view::npos) {
    problem = "an expression cannot hold a NUL";
    return ExclusionEdit::Refused;
  }
  // The compiled pattern is dropped; only whether this build's engine accepts the expression
  // matters.
  if (!PathPattern::compile(expression, problem))
    return ExclusionEdit::Refused;
  bool added = false;
  // The callback returns the list to write, or nothing to leave it alone; `added` tells a write
  // that appended apart from one that met a duplicate.
  bool written = app::SettingsStore(platform).changeValueStrings(
      app::kPolicyKey, kExclusionsSetting,
      [&](const std::vector<std::string>& stored) -> std::optional<std::vector<std::string>> {
        if (std::find(stored.begin(), stored.end(), expression) != stored.end())
          return std::nullopt;
        added = true;
        std::vector<std::string> changed = stored;
        changed.emplace_back(expression);
        return changed;
      });
  if (!written)
    return ExclusionEdit::NotStored;
  return added ? ExclusionEdit::Done : ExclusionEdit::Unchanged;
}

ExclusionEdit removeStoredExclusion(platform::Platform& platform, std::string_view expression) {
  app::SettingsStore settings(platform);
  // Read first so that removing an absent expression writes nothing; when the read fails, the
  // change is still attempted and its callback decides.
  std::optional<std::vector<std::string>> stored = storedExclusions(platform);
  if (stored && std::find(stored->begin(), stored->end(), expression) == stored->end())
    return ExclusionEdit::Unchanged; // nothing written for what is not there
  bool removed = false;
  bool written = settings.changeValueStrings(
      app::kPolicyKey, kExclusionsSetting,
      [&](const std::vector<std::string>& current) -> std::optional<std::vector<std::string>> {
        std::vector<std::string> changed = current;
        removed = std::erase(changed, std::string(expression)) > 0;
        if (!removed)
          return std::nullopt;
        return changed;
      });
  if (!written)
    return ExclusionEdit::NotStored;
  return removed ? ExclusionEdit::Done : ExclusionEdit::Unchanged;
}

StoredExclusions::StoredExclusions(platform::Platform& platform)
    : p_(platform), current_(std::make_shared<const PathExclusions>()) {
  refresh();
}

bool StoredExclusions::refresh() {
  std::optional<std::vector<std::string>> expressions = storedExclusions(p_);
  if (!expressions || *expressions == expressions_)
    return false; // unreadable for now: what was read before holds
  // Compiled before the lock is taken, so current() waits only for the swap; a caller still
  // holding the previous exclusions keeps them alive.
  auto compiled = std::make_shared<const PathExclusions>(*expressions);
  expressions_ = std::move(*expressions);
  std::lock_guard lock(mutex_);
  current_ = std::move(compiled);
  return true;
}

std::shared_ptr<const PathExclusions> StoredExclusions::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

} // namespace quorvane::scan
