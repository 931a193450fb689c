// SPDX-License-Identifier: Apache-2.0
// The exclusions that last: compiled, searched, stored and edited.
#include "scan/path_exclusions.h"

#include "app/settings.h"

#include <algorithm>

namespace quorvane::scan {

PathExclusions::PathExclusions(const std::vector<std::string>& expressions) {
  for (const std::string& expression : expressions) {
    std::string problem;
    std::shared_ptr<const PathPattern> pattern = PathPattern::compile(expression, problem);
    if (pattern)
      patterns_.push_back(std::move(pattern));
    else
      refused_.push_back({expression, std::move(problem)});
  }
}

bool PathExclusions::foundIn(std::string_view path) const {
  return std::any_of(patterns_.begin(), patterns_.end(),
                     [&](const auto& pattern) { return pattern->foundIn(path); });
}

bool PathExclusions::leavesAlone(std::string_view path) const {
  if (patterns_.empty())
    return false;
  if (foundIn(path))
    return true;
  // Each folder above, as a walk would have met it: without its final separator.
  std::size_t lowest = std::max<std::size_t>(platform::pathRootLength(path), 1);
  for (std::size_t cut = path.size(); cut-- > lowest;)
    if (platform::isPathSeparator(path[cut]) && !platform::isPathSeparator(path[cut - 1]) &&
        foundIn(path.substr(0, cut)))
      return true;
  return false;
}

std::vector<std::string> storedExclusions(platform::Platform& platform) {
  return app::SettingsStore(platform).settingStrings(kExclusionsSetting);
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
  if (!PathPattern::compile(expression, problem))
    return ExclusionEdit::Refused;
  bool added = false;
  bool written = app::SettingsStore(platform).changeSettingStrings(
      kExclusionsSetting,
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
  std::vector<std::string> stored = settings.settingStrings(kExclusionsSetting);
  if (std::find(stored.begin(), stored.end(), expression) == stored.end())
    return ExclusionEdit::Unchanged; // nothing written for what is not there
  bool removed = false;
  bool written = settings.changeSettingStrings(
      kExclusionsSetting,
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
  std::vector<std::string> expressions = storedExclusions(p_);
  if (expressions == expressions_)
    return false;
  auto compiled = std::make_shared<const PathExclusions>(expressions);
  expressions_ = std::move(expressions);
  std::lock_guard lock(mutex_);
  current_ = std::move(compiled);
  return true;
}

std::shared_ptr<const PathExclusions> StoredExclusions::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

} // namespace quorvane::scan
