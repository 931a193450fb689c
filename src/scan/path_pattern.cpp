// SPDX-License-Identifier: Apache-2.0
// The exclusion expressions: what every build shares.
#include "scan/path_pattern.h"

#include "scan/pattern_syntax.h"

namespace quorvane::scan {

std::unique_ptr<PathPattern> PathPattern::compile(std::string_view expression,
                                                  std::string& problem) {
  PatternReading reading = readPattern(expression);
  if (!reading.tree) {
    problem = reading.problem;
    return nullptr;
  }
  return onEngine(expression, *reading.tree, problem);
}

} // namespace quorvane::scan
