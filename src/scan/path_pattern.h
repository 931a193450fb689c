// SPDX-License-Identifier: Apache-2.0
// An --exclude or --exclude-dir expression, searched for in paths. Every build accepts the same
// expressions (scan/pattern_syntax.h) and finds the same paths; the engine behind them is chosen
// by the build (RE2 on Linux, the automaton of scan/pattern_nfa.h where RE2 is not packaged).
// Either way a search takes time that grows linearly with the path and never recurses per byte.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quorvane::scan {

struct PatternNode;

class PathPattern {
public:
  virtual ~PathPattern() = default;
  /// The expression ready to search with, or null with the reason it is refused in `problem`.
  static std::unique_ptr<PathPattern> compile(std::string_view expression, std::string& problem);
  /// Whether the expression matches anywhere in the path.
  virtual bool foundIn(std::string_view path) const = 0;

private:
  /// The build's engine for an expression the reader accepted (each build has its body).
  static std::unique_ptr<PathPattern> onEngine(std::string_view expression, const PatternNode& tree,
                                               std::string& problem);
};

} // namespace quorvane::scan
