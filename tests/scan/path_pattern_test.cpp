// SPDX-License-Identifier: Apache-2.0
// The exclusion expressions: one table of cases for every engine. This file is built into the
// Linux suite (RE2 behind PathPattern) and into the Windows core suite (our own automaton behind
// it); both also run the automaton itself, so each build checks that its engine and the
// automaton agree.
#include "scan/path_pattern.h"

#include "scan/pattern_nfa.h"
#include "scan/pattern_syntax.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::scan {
namespace {

struct SearchCase {
  std::string expression, path;
  bool found;
};

const SearchCase kSearchCases[] = {
    {"node_modules", "/a/node_modules/b", true},
    {".*/node_modules", "/x/node_modules", true},
    {".*/node_modules", "/x/node-modules", false},
    {"/cache$", "/t/cache", true},
    {"/cache$", "/t/cache/x", false},
    {"^.*/lib$", "/t/lib", true},
    {"^.*/lib$", "/t/lib2", false},
    {"^/t", "/x/t", false},
    {"\\.dll$", "/a/b.dll", true},
    {"\\.dll$", "/a/bxdll", false},
    {"a.c", "abc", true},
    {"a.c", "a\nc", false}, // "." is any byte but a line end
    {"[^/]*\\.tmp$", "/a/b.tmp", true},
    {"(foo|bar)/baz", "/x/bar/baz", true},
    {"(foo|bar)/baz", "/x/qux/baz", false},
    {"(?:ab)+c", "xababc", true},
    {"(?:ab)+c", "xac", false},
    {"colou?r", "/color", true},
    {"a{2,3}b", "aab", true},
    {"a{2,3}b", "ab", false},
    {"^a{3}$", "aa", false},
    {"^a{3}$", "aaa", true},
    {"^a{2,}$", "aaaa", true},
    {"^a*?$", "aaaa", true}, // lazy finds the same
    {"\\bcache\\b", "/x/cache/y", true},
    {"\\bcache\\b", "/x/cachey", false},
    {"\\Bache", "/cache", true},
    {"\\Bache", "/ache", false},
    {"\\d+\\.log$", "/v/app12.log", true},
    {"\\d+\\.log$", "/v/app.log", false},
    {"^\\w\\s\\W$", "a /", true},
    {"^\\S\\D$", "a1", false},
    {"[a-c]x", "bx", true},
    {"[a-c]x", "dx", false},
    {"^[\\]\\-]+$", "]-]", true},
    {"^[a-]$", "-", true},
    {"[\\d_]", "x_y", true},
    {"\\xFF", "/a\xFF", true},
    {"\\xFF", "/a\xC3\xBF", false}, // bytes, not characters
    {"\\B",
     "L\xC0"
     "1",
     false}, // no place between two bytes past ASCII is inside a word
    {"\\xFF\\w|\\xFF\\xFF", "\xFF\xFF", true}, // alternatives that share a byte past ASCII
    {"\xFF"
     "a|\xFF\xFF",
     "x\xFF\xFF", true},
    {"^.\\W\\S[^a]$", "\xFF\xFE\x80\xC3", true},
    {"\xC3\xA9", "/caf\xC3\xA9", true},
    {"\\.exe$", "/x/\xED\xA0\x80.exe", true}, // a path that is not UTF-8 is searched all the same
    {"\\t\\n\\r\\f\\v", "\t\n\r\f\v", true},
    {"^$", "", true},
    {"^$", "x", false},
    {"", "anything", true},
    {"x*", "", true},
    {"a|", "zzz", true},
    {"(a*)*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac", false},
    {"(^)*a", "ba", true},
    {"a{", "a{b", true}, // a "{" that starts no repetition is a "{"
    {"a{,2}", "a{,2}", true},
    {"\\{\\}\\(\\)\\[\\]\\.\\*\\+\\?\\|\\^\\$\\\\\\/", "{}()[].*+?|^$\\/", true},
    {"}", "a}", true},
    {"^((a{10}){10}){10}$", std::string(1000, 'a'), true},
    {"^(a{2,}){500}$", std::string(999, 'a'), false},
};

const std::string kRefused[] = {
    "(",
    ")",
    "a)",
    "[",
    "[a",
    "[]",
    "[^]",
    "a**",
    "a+*",
    "*a",
    "+",
    "?",
    "{2}",
    "\\",
    "\\1",
    "(?=a)",
    "(?!a)",
    "(?<=a)b",
    "(?<!a)b",
    "(?i)a",
    "(?<n>a)",
    "(?P<n>a)",
    "\\p{L}",
    "\\Qa\\E",
    "\\A",
    "\\z",
    "\\cA",
    "\\0",
    "\\x4",
    "\\ ",
    "a{2,1}",
    "a{1001}",
    "[[:alpha:]]",
    "[z-a]",
    "[\\d-z]",
    "[a-\\d]",
    "[\\b]",
    "^*",
    "$+",
    "\\b?",
    "[\xC3\xA9]",
    "((a{1000}){1000}){1000}",
    "(a{46}){46}",
    "(a{2,}){501}",
    "a{00,3}",
    "a{1,03}",
    "((a{10}){10}){11}",
    std::string(101, '(') + std::string(101, ')'),
};

TEST(PathPatternTest, EveryEngineFindsTheSamePaths) {
  for (const SearchCase& c : kSearchCases) {
    std::string problem;
    auto pattern = PathPattern::compile(c.expression, problem);
    ASSERT_TRUE(pattern) << c.expression << ": " << problem;
    EXPECT_EQ(pattern->foundIn(c.path), c.found) << c.expression << " in " << c.path;
    PatternReading reading = readPattern(c.expression);
    ASSERT_TRUE(reading.tree) << c.expression;
    EXPECT_EQ(NfaSearch(*reading.tree).foundIn(c.path), c.found)
        << c.expression << " in " << c.path << " (the automaton)";
  }
}

TEST(PathPatternTest, WhatOneEngineCannotDoEveryEngineRefuses) {
  for (const std::string& expression : kRefused) {
    std::string problem;
    EXPECT_FALSE(PathPattern::compile(expression, problem)) << expression;
    EXPECT_FALSE(problem.empty()) << expression;
    EXPECT_FALSE(readPattern(expression).tree) << expression;
  }
}

TEST(PathPatternTest, AVeryDeepPathIsSearchedWithoutRunningOutOfStack) {
  std::string deep;
  while (deep.size() < 30000)
    deep += "/d";
  for (const std::string& expression :
       {std::string(".*/node_modules"), std::string("(.|/)*x$"), std::string("(d|/d)+/n")}) {
    std::string problem;
    auto pattern = PathPattern::compile(expression, problem);
    ASSERT_TRUE(pattern) << problem;
    PatternReading reading = readPattern(expression);
    NfaSearch automaton(*reading.tree);
    EXPECT_FALSE(pattern->foundIn(deep)) << expression;
    EXPECT_FALSE(automaton.foundIn(deep)) << expression;
    EXPECT_TRUE(pattern->foundIn(deep + "/node_modules/x")) << expression;
    EXPECT_TRUE(automaton.foundIn(deep + "/node_modules/x")) << expression;
  }
}

} // namespace
} // namespace quorvane::scan
