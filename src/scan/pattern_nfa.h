// SPDX-License-Identifier: Apache-2.0
// A search engine of our own for the exclusion expressions: a Thompson automaton run as a Pike
// machine, so that searching a path takes time proportional to the path's length times the
// expression's size, whatever both hold, and never recurses.
#pragma once

#include "scan/pattern_syntax.h"

#include <bitset>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace quorvane::scan {

class NfaSearch {
public:
  /// The automaton of a read expression.
  explicit NfaSearch(const PatternNode& tree);
  /// Whether the expression matches anywhere in the text (as a search, not a whole match); with
  /// `alsoEndsAt`, also whether it matches anywhere in a part of the text from its start to a
  /// position that accepts (`$` holding there), all in one pass.
  bool foundIn(std::string_view text,
               const std::function<bool(std::size_t)>& alsoEndsAt = nullptr) const;

private:
  struct Step {
    enum class Op { Byte, Split, Jump, Assert, Match };
    Op op = Op::Match;
    int next = -1;  ///< Split: the first way; Jump: the target
    int other = -1; ///< Split: the second way
    int bytes = -1; ///< Byte: the index of its set
    PatternNode::Kind assertion = PatternNode::Kind::TextStart;
  };
  int emit(Step step);
  void compile(const PatternNode& node);

  std::vector<Step> steps_;
  std::vector<std::bitset<256>> sets_;
};

} // namespace quorvane::scan
