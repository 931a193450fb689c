// The rule library: the set of the rules folder, rebuilt when its files change.
// Groundwork: the folder is not read yet; the set stays empty.
#include "engine/content_rules.h"

#include <atomic>

namespace quorvane::engine {

RuleSet::RuleSet() {
  static std::atomic<std::uint64_t> nextGeneration{1};
  generation_ = nextGeneration++;
}

RuleLibrary::RuleLibrary(platform::FileSystem& files, std::string rulesFolder)
    : files_(files), folder_(std::move(rulesFolder)), rules_(emptyRuleSet()) {}

void RuleLibrary::loadRules() {}

bool RuleLibrary::reloadRulesTick() {
  return false;
}

std::shared_ptr<const RuleSet> RuleLibrary::current() const {
  std::lock_guard lock(mutex_);
  return rules_;
}

std::vector<RuleFileProblem> RuleLibrary::problems() const {
  std::lock_guard lock(mutex_);
  return problems_;
}

} // namespace quorvane::engine
