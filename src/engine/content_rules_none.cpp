// SPDX-License-Identifier: Apache-2.0
// Content rules in a build without the rule library: every set is empty, and a rule file is a
// problem of its own, named, rather than a silent miss.
#include "engine/content_rules.h"

namespace quorvane::engine {
namespace {

class NoRules final : public RuleSet {
public:
  std::size_t ruleCount() const override { return 0; }
  RuleMatch match(std::span<const std::uint8_t>, int) const override { return {}; }
  std::vector<std::string> allMatches(std::span<const std::uint8_t>, int) const override {
    return {};
  }
};

} // namespace

bool contentRulesBuiltIn() {
  return false;
}

std::shared_ptr<const RuleSet> emptyRuleSet() {
  static const std::shared_ptr<const RuleSet> empty = std::make_shared<NoRules>();
  return empty;
}

CompiledRules compileRuleFiles(const std::vector<std::pair<std::string, std::string>>& texts) {
  CompiledRules compiled{emptyRuleSet(), {}};
  for (const auto& [name, text] : texts)
    compiled.problems.push_back({name, 0, "this build has no rule engine: the file is not used"});
  return compiled;
}

} // namespace quorvane::engine
