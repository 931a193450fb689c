// SPDX-License-Identifier: Apache-2.0
// The exclusion expressions on our own automaton (the Windows build, where no RE2 is packaged).
#include "scan/path_pattern.h"

#include "scan/pattern_nfa.h"
#include "scan/pattern_syntax.h"

namespace quorvane::scan {
namespace {

class NfaPattern final : public PathPattern {
public:
  explicit NfaPattern(const PatternNode& tree) : search_(tree) {}
  bool foundIn(std::string_view path) const override { return search_.foundIn(path); }

private:
  NfaSearch search_;
};

} // namespace

std::unique_ptr<PathPattern> PathPattern::onEngine(std::string_view /*expression*/,
                                                   const PatternNode& tree,
                                                   std::string& /*problem*/) {
  return std::make_unique<NfaPattern>(tree);
}

} // namespace quorvane::scan
