// SPDX-License-Identifier: Apache-2.0
// The syntax of the --exclude and --exclude-dir expressions, read into a tree: one portable reader
// decides which expressions are accepted, whichever engine then searches paths with them.
#pragma once

#include <bitset>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::scan {

/// One part of a read expression. Expressions work on bytes: a path is a string of bytes, which
/// need not be UTF-8.
struct PatternNode {
  enum class Kind {
    Bytes,        ///< one byte out of `bytes`
    Sequence,     ///< the children one after the other (none: the empty text)
    Alternatives, ///< any one of the children
    Repeat,       ///< the one child, `min` to `max` times (max -1: no limit)
    TextStart,    ///< ^
    TextEnd,      ///< $
    WordEdge,     ///< \b (ASCII letters, digits and _ are word bytes)
    NotWordEdge,  ///< \B
  };
  Kind kind = Kind::Sequence;
  std::bitset<256> bytes;
  std::vector<PatternNode> children;
  int min = 0;
  int max = -1;
};

/// The most a counted repetition ({n}, {n,}, {n,m}) may ask for, also counting those it is
/// nested in: "(a{10}){100}" is as far as it goes.
inline constexpr int kMostRepeats = 1000;
/// The most byte tests an expression may spell out once its counted repetitions are written out.
inline constexpr std::size_t kMostPatternBytes = 20000;
/// The deepest nesting of groups.
inline constexpr int kDeepestGroups = 100;

struct PatternReading {
  std::optional<PatternNode> tree;
  std::string problem; ///< why the expression is refused, when it is
};

/// Reads an expression of the supported syntax, the part of the ECMAScript syntax that every
/// engine searches alike: literal bytes, `.` (any byte but a line end), `[...]` and `[^...]` with
/// ranges, `\d \w \s \D \W \S` (ASCII), `\b \B`, `\n \t \r \f \v \xHH`, a backslash before any
/// other ASCII punctuation, `^ $`, groups `( )` and `(?: )`, `|`, and `* + ? {n} {n,} {n,m}`
/// (each also lazy with a `?`, which does not change what is found). Anything else (back
/// references, look-arounds, flags, named groups, Unicode classes) is refused with the reason.
PatternReading readPattern(std::string_view text);

} // namespace quorvane::scan
