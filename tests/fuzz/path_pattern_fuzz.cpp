// SPDX-License-Identifier: Apache-2.0
// The exclusion expressions: whatever the expression and the path, the reader either refuses the
// expression or the build's engine accepts it too, and it finds in the path what our own
// automaton (the Windows build's engine) finds.
#include "fuzz_support.h"

#include "scan/path_pattern.h"
#include "scan/pattern_nfa.h"
#include "scan/pattern_syntax.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  std::vector<std::string> parts = fuzz::splitInput(fuzz::asText(data, size), 2);
  scan::PatternReading reading = scan::readPattern(parts[0]);
  std::string problem;
  auto pattern = scan::PathPattern::compile(parts[0], problem);
  FUZZ_EXPECT(static_cast<bool>(pattern) == reading.tree.has_value());
  if (!pattern)
    return 0;
  FUZZ_EXPECT(pattern->foundIn(parts[1]) == scan::NfaSearch(*reading.tree).foundIn(parts[1]));
  return 0;
}
