// SPDX-License-Identifier: Apache-2.0
// The reader of exclusion expressions: a recursive descent over the expression (its depth bounded
// by the nesting of groups, never by the length of anything searched).
#include "scan/pattern_syntax.h"

#include <cstdint>

namespace quorvane::scan {
namespace {

using Bytes = std::bitset<256>;
using Kind = PatternNode::Kind;

// Inclusive at both ends; the counter is unsigned rather than unsigned char, so a range ending at
// 255 stops instead of wrapping to 0 forever.
Bytes rangeOf(unsigned char low, unsigned char high) {
  Bytes bytes;
  for (unsigned c = low; c <= high; ++c)
    bytes.set(c);
  return bytes;
}

Bytes digitBytes() {
  return rangeOf('0', '9');
}
Bytes wordBytes() {
  // ASCII only, the same bytes the automaton's isWordByte() tests, so \w and \b agree on what a
  // word byte is.
  return rangeOf('a', 'z') | rangeOf('A', 'Z') | digitBytes() | rangeOf('_', '_');
}
Bytes spaceBytes() {
  Bytes bytes;
  for (unsigned char c : {' ', '\t', '\n', '\f', '\r'})
    bytes.set(c);
  return bytes;
}

PatternNode bytesNode(const Bytes& bytes) {
  PatternNode node;
  node.kind = Kind::Bytes;
  node.bytes = bytes;
  return node;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// -1 for anything not hexadecimal, including the '\0' that peek() gives past the end.
int hexValue(char c) {
  if (isDigit(c))
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Thrown from any depth of the reader and caught only in readPattern(), carrying the message with
// its offset.
struct Failure {
  std::string why;
};

class Reader {
public:
  explicit Reader(std::string_view text) : text_(text) {}

  PatternNode readWhole() {
    PatternNode tree = readAlternatives(0);
    if (at_ < text_.size()) // only a ")" stops the top level early
      fail("a \")\" without its \"(\"");
    return tree;
  }

private:
  [[noreturn]] void fail(const std::string& why) const {
    throw Failure{why + " at offset " + std::to_string(at_)};
  }
  bool atEnd() const { return at_ >= text_.size(); }
  // Past the end this gives '\0', so comparing it with any syntax character fails there.
  char peek(std::size_t ahead = 0) const {
    return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0';
  }
  bool lookingAt(std::string_view what) const { return text_.substr(at_, what.size()) == what; }

  // A lone branch comes back as it is; otherwise each "|" adds a branch, which may be empty: "a|"
  // gives "a" and an empty sequence, which matches the empty string.
  PatternNode readAlternatives(int depth) {
    PatternNode first = readSequence(depth);
    if (peek() != '|' || atEnd())
      return first;
    PatternNode node;
    node.kind = Kind::Alternatives;
    node.children.push_back(std::move(first));
    while (!atEnd() && peek() == '|') {
      ++at_;
      node.children.push_back(readSequence(depth));
    }
    return node;
  }

  // Stops before "|" or ")" and leaves them to the caller; a sequence of one is unwrapped, and one
  // of none stays an empty Sequence.
  PatternNode readSequence(int depth) {
    PatternNode node;
    node.kind = Kind::Sequence;
    while (!atEnd() && peek() != '|' && peek() != ')')
      node.children.push_back(readRepeated(depth));
    if (node.children.size() == 1)
      return std::move(node.children.front());
    return node;
  }

  /// A counted repetition at the reading point ({n}, {n,}, {n,m}); nothing when the "{" starts
  /// none, and is then a literal "{".
  std::optional<std::pair<int, int>> countedRepeat() {
    // Scans with its own position and moves `at_` only once the closing "}" is found, so a "{"
    // that starts no count, as in "{,3}", stays a literal.
    std::size_t at = at_ + 1;
    bool leadingZero = false;
    auto number = [&]() -> std::optional<long> {
      std::size_t start = at;
      long value = 0;
      // At most nine digits, so the value fits; "{1234567890}" stops at the tenth digit, finds no
      // "}" there and is read as a literal "{".
      while (at < text_.size() && isDigit(text_[at]) && at - start < 9)
        value = value * 10 + (text_[at++] - '0');
      if (at == start)
        return std::nullopt;
      leadingZero |= at - start > 1 && text_[start] == '0';
      return value;
    };
    auto low = number();
    if (!low)
      return std::nullopt;
    long high = *low;
    if (at < text_.size() && text_[at] == ',') {
      ++at;
      auto upper = number();
      high = upper ? *upper : -1;
    }
    if (at >= text_.size() || text_[at] != '}')
      return std::nullopt;
    at_ = at + 1;
    if (leadingZero) // engines differ: a repetition to some, a literal "{" to others
      fail("a repetition count with a leading zero");
    if (*low > kMostRepeats || high > kMostRepeats)
      fail("a repetition of more than " + std::to_string(kMostRepeats));
    if (high >= 0 && high < *low)
      fail("a repetition whose least is above its most");
    return std::pair<int, int>(static_cast<int>(*low), static_cast<int>(high));
  }

  /// The repetition that starts at the reading point, read; nothing when none starts there.
  std::optional<std::pair<int, int>> repetition() {
    switch (peek()) {
    case '*':
      // Each case moves past its character before returning the (least, most) pair, with -1 for no
      // most.
      return ++at_, std::pair(0, -1);
    case '+':
      return ++at_, std::pair(1, -1);
    case '?':
      return ++at_, std::pair(0, 1);
    case '{':
      return countedRepeat();
    default:
      return std::nullopt;
    }
  }

  PatternNode readRepeated(int depth) {
    bool assertion = false;
    PatternNode atom = readAtom(depth, assertion);
    if (atEnd())
      return atom;
    auto repeat = repetition();
    if (!repeat)
      return atom;
    // `assertion` was set by readAtom() for "^", "$", "\b" and "\B", so "^*" is refused here.
    if (assertion)
      fail("a repetition of an anchor");
    // A lazy "?" is read and dropped: a search asks only whether a match exists, not which one.
    if (peek() == '?' && !atEnd())
      ++at_; // lazy: the same paths are found
    // A second quantifier, as in "a**" or "a{2}{3}", is refused; otherwise `at_` goes back to
    // where it was.
    std::size_t after = at_;
    if (!atEnd() && repetition())
      fail("a repetition of a repetition");
    at_ = after;
    PatternNode node;
    node.kind = Kind::Repeat;
    node.min = repeat->first;
    node.max = repeat->second;
    node.children.push_back(std::move(atom));
    return node;
  }

  PatternNode readAtom(int depth, bool& assertion) {
    char c = peek();
    switch (c) {
    case '(': {
      if (depth >= kDeepestGroups)
        fail("groups nested more than " + std::to_string(kDeepestGroups) + " deep");
      ++at_;
      // "(?:" is read like "(": no group captures anything, so the two differ in nothing here.
      if (peek() == '?') {
        if (!lookingAt("?:"))
          fail("\"(?\" other than \"(?:\" (look-arounds, flags and named groups are not "
               "supported)");
        at_ += 2;
      }
      // The group adds no node of its own; its inside takes its place, so "(a)*" repeats the byte
      // node directly.
      PatternNode inside = readAlternatives(depth + 1);
      if (peek() != ')' || atEnd())
        fail("a \"(\" without its \")\"");
      ++at_;
      return inside;
    }
    case '[':
      return readClass();
    case '.':
      ++at_;
      return bytesNode(~rangeOf('\n', '\n'));
    case '^':
    case '$': {
      ++at_;
      assertion = true;
      PatternNode node;
      node.kind = c == '^' ? Kind::TextStart : Kind::TextEnd;
      return node;
    }
    case '\\':
      return readEscape(assertion);
    case '*':
    case '+':
    case '?':
      fail("nothing before the repetition");
    case '{': {
      std::size_t start = at_;
      // A count with nothing before it, as "{2}" at the start, is refused with the offset of its
      // "{"; any other "{" is a literal byte.
      if (countedRepeat())
        at_ = start, fail("nothing before the repetition");
      ++at_;
      return bytesNode(rangeOf('{', '{'));
    }
    default:
      ++at_;
      // Any other byte stands for itself, including "]", "}" and bytes past ASCII; ")" and "|"
      // never reach here, as readSequence() stops before them.
      return bytesNode(rangeOf(static_cast<unsigned char>(c), static_cast<unsigned char>(c)));
    }
  }

  /// The byte set of a class escape (\d \w \s \D \W \S), when `c` names one.
  static std::optional<Bytes> classEscape(char c) {
    switch (c) {
    case 'd':
      return digitBytes();
    case 'D':
      return ~digitBytes();
    case 'w':
      return wordBytes();
    case 'W':
      return ~wordBytes();
    case 's':
      return spaceBytes();
    case 'S':
      return ~spaceBytes();
    default:
      return std::nullopt;
    }
  }

  /// The byte of a one-byte escape after the backslash (\n, \xHH, \.), reading it.
  std::optional<unsigned char> byteEscape() {
    char c = peek();
    switch (c) {
    case 'n':
      return ++at_, '\n';
    case 't':
      return ++at_, '\t';
    case 'r':
      return ++at_, '\r';
    case 'f':
      return ++at_, '\f';
    case 'v':
      return ++at_, '\v';
    case 'x': {
      // Past the end peek() gives '\0', which hexValue() refuses, so a short "\x4" fails instead
      // of reading beyond the text.
      int high = hexValue(peek(1)), low = hexValue(peek(2));
      if (high < 0 || low < 0)
        fail("\\x without two hexadecimal digits");
      at_ += 3;
      return static_cast<unsigned char>(high * 16 + low);
    }
    default:
      break;
    }
    auto byte = static_cast<unsigned char>(c);
    // Printable ASCII that is neither digit nor letter (`| 0x20` folds upper case to lower); "\1"
    // or "\q" gives nothing and the caller refuses it.
    if (byte > 0x20 && byte < 0x7F && !isDigit(c) && !((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))
      return ++at_, byte; // escaped punctuation stands for itself
    return std::nullopt;
  }

  PatternNode readEscape(bool& assertion) {
    ++at_; // the backslash
    if (atEnd())
      fail("a \"\\\" at the end");
    char c = peek();
    if (auto bytes = classEscape(c))
      return ++at_, bytesNode(*bytes);
    if (c == 'b' || c == 'B') {
      ++at_;
      assertion = true;
      PatternNode node;
      node.kind = c == 'b' ? Kind::WordEdge : Kind::NotWordEdge;
      return node;
    }
    if (auto byte = byteEscape())
      return bytesNode(rangeOf(*byte, *byte));
    fail(std::string("the escape \\") + c +
         " (back references and other escapes are not "
         "supported)");
  }

  /// One member of a class: a byte, or a class escape's set (`single` false).
  Bytes classMember(bool& single, unsigned char& byte) {
    single = true;
    char c = peek();
    // Refused because a class tests one byte at a time.
    if (static_cast<unsigned char>(c) >= 0x80)
      fail("a byte past ASCII inside [...] (a class holds single bytes)");
    if (c == '[' && peek(1) == ':')
      fail("\"[:\" inside [...] (named classes are not supported)");
    if (c != '\\') {
      ++at_;
      byte = static_cast<unsigned char>(c);
      return rangeOf(byte, byte);
    }
    ++at_;
    if (atEnd())
      fail("a \"\\\" at the end");
    if (auto bytes = classEscape(peek())) {
      ++at_;
      single = false;
      return *bytes;
    }
    if (peek() == 'b' || peek() == 'B')
      fail("\\b inside [...]");
    auto escaped = byteEscape();
    if (!escaped)
      fail(std::string("the escape \\") + peek() + " inside [...]");
    byte = *escaped;
    return rangeOf(byte, byte);
  }

  PatternNode readClass() {
    ++at_; // [
    // "[]" and "[^]" are refused: a "]" right after the opening is never a member.
    bool negated = peek() == '^' && !atEnd();
    if (negated)
      ++at_;
    if (peek() == ']')
      fail("an empty class");
    Bytes bytes;
    while (true) {
      if (atEnd())
        fail("a \"[\" without its \"]\"");
      if (peek() == ']') {
        ++at_;
        break;
      }
      bool single = false;
      unsigned char low = 0;
      Bytes member = classMember(single, low);
      // A range needs a single byte on both sides and a "-" that is not last: "[a-c]" sets a, b
      // and c, while "[a-]" keeps "-" as a member.
      if (single && peek() == '-' && peek(1) != ']' && at_ + 1 < text_.size()) {
        ++at_; // -
        bool highSingle = false;
        unsigned char high = 0;
        classMember(highSingle, high);
        if (!highSingle)
          fail("a range that ends in a class escape");
        if (high < low)
          fail("a range whose start is above its end");
        member = rangeOf(low, high);
      } else if (!single && peek() == '-' && peek(1) != ']') {
        fail("a range that starts with a class escape");
      }
      bytes |= member;
    }
    // Negation is over all 256 bytes, so "[^a]" also matches newline and bytes past ASCII.
    return bytesNode(negated ? ~bytes : bytes);
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

/// How many byte tests the tree spells out with its counted repetitions written out (stops
/// counting past the limit).
std::size_t spelledBytes(const PatternNode& node) {
  // Stops adding once past the limit; the caller needs only to know that the limit was passed.
  std::size_t total = 0;
  for (const PatternNode& child : node.children) {
    total += spelledBytes(child);
    if (total > kMostPatternBytes)
      return total;
  }
  switch (node.kind) {
  case Kind::Bytes:
    return 1;
  case Kind::Repeat:
    // Multiplied by the larger count, at least 1: "(ab){3,5}" gives 2 × 5 = 10, and "a*" or "a+"
    // gives 1.
    return total * static_cast<std::size_t>(std::max(1, std::max(node.min, node.max)));
  default:
    return total;
  }
}

/// Whether the counted repetitions nested in one another ask for at most kMostRepeats in all
/// along every chain ("(a{10}){100}" does, "(a{46}){46}" does not); `budget` is what is left.
bool nestedRepeatsWithinLimit(const PatternNode& node, int budget) {
  if (node.kind == Kind::Repeat) {
    // "*" and "{0}" give 0 and divide nothing; a budget B passes "(a{10}){100}" as B/100, then
    // B/100/10, and the expression is refused once integer division leaves 0.
    int times = node.max >= 0 ? node.max : node.min; // "*" and "+" count as nothing more
    if (times > 0)
      budget /= times;
    if (budget == 0)
      return false;
  }
  for (const PatternNode& child : node.children)
    if (!nestedRepeatsWithinLimit(child, budget))
      return false;
  return true;
}

} // namespace

PatternReading readPattern(std::string_view text) {
  PatternReading reading;
  try {
    PatternNode tree = Reader(text).readWhole();
    // The nesting test runs first; the tree is kept only when both tests pass, and `problem` stays
    // empty then.
    if (!nestedRepeatsWithinLimit(tree, kMostRepeats))
      reading.problem = "repetitions nested in one another ask for more than " +
                        std::to_string(kMostRepeats) + " in all";
    else if (spelledBytes(tree) > kMostPatternBytes)
      reading.problem = "the expression is too large (more than " +
                        std::to_string(kMostPatternBytes) + " bytes to test once written out)";
    else
      reading.tree = std::move(tree);
  } catch (const Failure& failure) {
    reading.problem = failure.why;
  }
  return reading;
}

} // namespace quorvane::scan
