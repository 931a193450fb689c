// SPDX-License-Identifier: Apache-2.0
// Rule texts compiled, and the rules matched against content: the input is a rule text, a NUL,
// and the content to match.
#include "engine/content_rules.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  // parts[0] is the rule text and parts[1] is the content, split at the first NUL.
  std::vector<std::string> parts = fuzz::splitInput(fuzz::asText(data, size), 2);
  engine::CompiledRules compiled = engine::compileRuleFiles({{"fuzz.yar", parts[0]}});
  // A rules object exists even when compiling fails.
  FUZZ_EXPECT(compiled.rules != nullptr);
  for (const engine::RuleFileProblem& problem : compiled.problems)
    FUZZ_EXPECT(problem.file == "fuzz.yar" && !problem.message.empty() && problem.line >= 0);
  // Any compile problem leaves no rules at all, never a partial set.
  FUZZ_EXPECT(compiled.problems.empty() || compiled.rules->ruleCount() == 0);
  std::span<const std::uint8_t> content(reinterpret_cast<const std::uint8_t*>(parts[1].data()),
                                        parts[1].size());
  engine::RuleMatch first = compiled.rules->match(content, 1);
  std::vector<std::string> all = compiled.rules->allMatches(content, 1);
  // A match must name its rule, and when allMatches lists any rules, the first one must be the
  // same rule.
  if (first.kind == engine::RuleMatch::Kind::Matched)
    FUZZ_EXPECT(!first.rule.empty() && (all.empty() || all.front() == first.rule));
  if (first.kind == engine::RuleMatch::Kind::NoMatch)
    FUZZ_EXPECT(all.empty());
  // A result that was not checked must give its reason.
  if (first.kind == engine::RuleMatch::Kind::NotChecked)
    FUZZ_EXPECT(!first.why.empty());
  return 0;
}
