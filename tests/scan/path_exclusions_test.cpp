// SPDX-License-Identifier: Apache-2.0
// The exclusions that last: what they leave alone, how they are stored and edited, and how a
// long-running holder takes up a change.
#include "scan/path_exclusions.h"

#include "app/settings.h"
#include "platform/fake/fakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvane::scan {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One table row: the stored expressions, a path, and the answers expected from foundIn and
// leavesAlone.
struct LeaveAloneCase {
  const char* what;
  std::vector<std::string> expressions;
  std::string path;
  bool foundInPath; ///< a walk's answer for this very path
  bool leftAlone;   ///< a guard's: the path or a folder above it
};

// Expressions search anywhere in the text. leavesAlone also tries each folder above the path:
// /opt/tools/bin/x is not found itself, but its folder /opt/tools matches ^/opt/tools$. The folder
// /opt/toolsx fails the $ anchor.
const LeaveAloneCase kLeaveAloneCases[] = {
    {"none stored", {}, "/a/b", false, false},
    {"the folder itself", {"^/opt/tools$"}, "/opt/tools", true, true},
    {"a file two folders below", {"^/opt/tools$"}, "/opt/tools/bin/x", false, true},
    {"a sibling that starts alike", {"^/opt/tools$"}, "/opt/toolsx/y", false, false},
    {"a folder named like a file kind", {"\\.log$"}, "/var/x.log/evil", false, true},
    {"the kind in the file's own name", {"\\.log$"}, "/var/x.log", true, true},
    {"neither", {"\\.log$"}, "/var/log/x", false, false},
    {"the root is never a folder asked of", {"^/$"}, "/bin/sh", false, false},
    {"a doubled separator is no empty folder", {"^/a/$"}, "/a//b", false, false},
    {"anywhere, as grep", {"node_modules"}, "/w/node_modules/x/y.so", true, true},
    {"the second of two", {"^/nope", "cache"}, "/home/u/.cache/x", true, true},
    {"a relative path's folders", {"^build$"}, "build/out/app", false, true},
    {"bytes past ASCII", {"caf\xC3\xA9"}, "/home/caf\xC3\xA9/x", true, true},
    {"a line end in a name", {"^/t/a\nb$"}, "/t/a\nb/c", false, true},
};

// No expression in the table may be refused, or the answers would not test the expressions at all.
TEST(PathExclusionsTest, LeavesAloneWhatAWalkWouldNeverReach) {
  for (const LeaveAloneCase& c : kLeaveAloneCases) {
    PathExclusions exclusions(c.expressions);
    EXPECT_THAT(exclusions.refused(), IsEmpty()) << c.what;
    EXPECT_EQ(exclusions.foundIn(c.path), c.foundInPath) << c.what;
    EXPECT_EQ(exclusions.leavesAlone(c.path), c.leftAlone) << c.what;
  }
}

/// What leavesAlone answers in one pass, asked the slow way: the path, then each folder above it.
bool leftAloneFolderByFolder(const PathExclusions& exclusions, const std::string& path) {
  // The full path is asked first, as foundIn alone would answer.
  if (exclusions.foundIn(path))
    return true;
  // Cuts start past the root and at index 1 at least, so "/" is never asked. A cut is taken only
  // at a separator that does not follow another: "/a//b" yields only "/a", and "build/out/app"
  // yields "build" and "build/out".
  for (std::size_t cut = std::max<std::size_t>(platform::pathRootLength(path), 1);
       cut < path.size(); ++cut)
    if (platform::isPathSeparator(path[cut]) && !platform::isPathSeparator(path[cut - 1]) &&
        exclusions.foundIn(path.substr(0, cut)))
      return true;
  // Neither the path nor any folder above it matched.
  return false;
}

// The one-pass leavesAlone must agree with the slow helper on every path of up to seven characters
// from this alphabet: 1+4+…+4^7 = 21845 paths.
TEST(PathExclusionsTest, OnePassAnswersAsEveryFolderAskedInTurn) {
  // Every path of up to seven bytes out of these, against expressions that test the end of the
  // text in every way the syntax allows.
  const std::string alphabet = "a/b.";
  std::vector<std::string> paths = {""};
  // from..to marks the previous round's paths; each round appends each of the four characters to
  // them, and seven rounds reach length 7.
  for (std::size_t length = 0, from = 0; length < 7; ++length) {
    std::size_t to = paths.size();
    for (std::size_t i = from; i < to; ++i)
      for (char c : alphabet)
        paths.push_back(paths[i] + c);
    from = to;
  }
  // Anchors, word boundaries, alternation and repetition make matching a folder prefix differ from
  // matching the whole path.
  for (const char* expression :
       {"a$", "^/a$", "b\\b$", "a\\B$", "a$|^b", "(a$|b)\\.", "a$b", "$", "^$", "/$", "a$$",
        "(?:a|b$)+", "\\.$|^a/", "a\\b", "^a/b", "a{2}$"}) {
    // Any refused expression would make the comparison meaningless, and the first disagreement
    // stops the loop, naming the expression and the path.
    PathExclusions exclusions({expression});
    ASSERT_THAT(exclusions.refused(), IsEmpty()) << expression;
    for (const std::string& path : paths)
      ASSERT_EQ(exclusions.leavesAlone(path), leftAloneFolderByFolder(exclusions, path))
          << expression << " in " << path;
  }
}

// "(unclosed" is refused with a problem text and not counted in size(); the valid expression stays
// in force.
TEST(PathExclusionsTest, AnExpressionThatCannotBeUsedIsToldAndLeavesNothingAlone) {
  PathExclusions exclusions({"(unclosed", "^/keep$"});
  ASSERT_EQ(exclusions.refused().size(), 1u);
  EXPECT_EQ(exclusions.refused()[0].expression, "(unclosed");
  EXPECT_FALSE(exclusions.refused()[0].problem.empty());
  EXPECT_EQ(exclusions.size(), 1u);
  // The refused text is not used literally either.
  EXPECT_FALSE(exclusions.leavesAlone("/(unclosed/x"));
  EXPECT_TRUE(exclusions.leavesAlone("/keep/x"));
}

class StoredExclusionsTest : public ::testing::Test {
protected:
  platform::fake::FakePlatform fake;
  platform::Platform& p = fake.platform;
  std::string problem;

  // A read that yields no value shows up as the marker entry, so it cannot pass for an empty list.
  std::vector<std::string> stored() {
    return storedExclusions(p).value_or(std::vector<std::string>{"(cannot be read)"});
  }
};

// Additions keep their order, a duplicate is Unchanged, and removal needs an exact match.
TEST_F(StoredExclusionsTest, AddKeepsTheOrderOnceAndRemoveTakesOneOut) {
  EXPECT_EQ(addStoredExclusion(p, "^/b$", problem), ExclusionEdit::Done);
  EXPECT_EQ(addStoredExclusion(p, "a|b", problem), ExclusionEdit::Done) << "a | is no separator";
  EXPECT_EQ(addStoredExclusion(p, "^/b$", problem), ExclusionEdit::Unchanged);
  EXPECT_THAT(stored(), ElementsAre("^/b$", "a|b"));
  EXPECT_EQ(removeStoredExclusion(p, "^/b$"), ExclusionEdit::Done);
  EXPECT_EQ(removeStoredExclusion(p, "^/b$"), ExclusionEdit::Unchanged);
  EXPECT_EQ(removeStoredExclusion(p, "A|B"), ExclusionEdit::Unchanged) << "byte for byte";
  EXPECT_THAT(stored(), ElementsAre("a|b"));
  EXPECT_EQ(removeStoredExclusion(p, "a|b"), ExclusionEdit::Done);
  EXPECT_THAT(stored(), IsEmpty());
}

// The cases are empty text, an unclosed group, an embedded NUL and an oversized repetition count.
// Each is Refused with problem text, and none reaches storage.
TEST_F(StoredExclusionsTest, WhatAScanCouldNotUseIsNeverStored) {
  for (std::string expression :
       {std::string(), std::string("(a"), std::string("a\0b", 3), std::string("a{1,99999}")}) {
    problem.clear();
    EXPECT_EQ(addStoredExclusion(p, expression, problem), ExclusionEdit::Refused) << expression;
    EXPECT_FALSE(problem.empty()) << expression;
  }
  EXPECT_THAT(stored(), IsEmpty());
}

// A string value under the LocalMachine policy key is read as one expression, and adding appends
// after it.
TEST_F(StoredExclusionsTest, AValueWrittenByHandIsRead) {
  // `quorvane reg add "HKLM\...\Quorvane Antimalware" /v exclusions /d ...`
  ASSERT_FALSE(fake.registry.createKey(platform::Hive::LocalMachine, app::kPolicyKey));
  ASSERT_FALSE(fake.registry.setValue(platform::Hive::LocalMachine, app::kPolicyKey,
                                      kExclusionsSetting, platform::ValueType::String,
                                      "^/by/hand$"));
  EXPECT_THAT(stored(), ElementsAre("^/by/hand$"));
  EXPECT_EQ(addStoredExclusion(p, "^/two$", problem), ExclusionEdit::Done);
  EXPECT_THAT(stored(), ElementsAre("^/by/hand$", "^/two$"));
  // A multi-string another tool wrote, with empty strings in it.
  ASSERT_FALSE(fake.registry.setValue(platform::Hive::LocalMachine, app::kPolicyKey,
                                      kExclusionsSetting, platform::ValueType::MultiString,
                                      std::string("\0x\0\0y\0\0", 7)));
  // Empty strings inside the multi-string are dropped.
  EXPECT_THAT(stored(), ElementsAre("x", "y"));
  // Of a type no exclusion is: none.
  ASSERT_FALSE(fake.registry.setValue(platform::Hive::LocalMachine, app::kPolicyKey,
                                      kExclusionsSetting, platform::ValueType::Dword,
                                      std::string(4, '\1')));
  // A DWORD value reads as an empty list, not as the read-failure marker.
  EXPECT_THAT(stored(), IsEmpty());
}

// current() hands out a shared snapshot. refresh() reads storage again and returns true only when
// the list changed, while earlier snapshots keep their answers.
TEST_F(StoredExclusionsTest, AHolderTakesUpAChangeWhenItReadsAgain) {
  StoredExclusions holder(p);
  EXPECT_FALSE(holder.current()->leavesAlone("/srv/x/y"));
  EXPECT_FALSE(holder.refresh()) << "nothing changed";
  std::shared_ptr<const PathExclusions> before = holder.current();
  ASSERT_EQ(addStoredExclusion(p, "^/srv/x$", problem), ExclusionEdit::Done);
  EXPECT_FALSE(holder.current()->leavesAlone("/srv/x/y")) << "only when it reads again";
  EXPECT_TRUE(holder.refresh());
  EXPECT_TRUE(holder.current()->leavesAlone("/srv/x/y"));
  EXPECT_FALSE(before->leavesAlone("/srv/x/y")) << "a reader's copy does not change under it";
  ASSERT_EQ(removeStoredExclusion(p, "^/srv/x$"), ExclusionEdit::Done);
  EXPECT_TRUE(holder.refresh());
  EXPECT_FALSE(holder.current()->leavesAlone("/srv/x/y"));
}

} // namespace
} // namespace quorvane::scan
