// SPDX-License-Identifier: Apache-2.0
// Signature-file tools: key texts, building and verifying.
#include "engine/sigtools.h"

#include "engine/filekey.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvane::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;

// kEicar is a key text: 32 decimal digits, a dot and a size. The tests below show it is what
// keyTextOfListLine gives for the md5:size line with digest 44d88612…02f and size 68, in either
// letter case.
const std::string kEicar = "44588612762828736568261278233027.68";

TEST(SigToolsTest, KeyTextsAndListLines) {
  // A key text is refused if it has no size after the dot, has 31 digits instead of 32, or has hex
  // letters in place of decimal digits.
  EXPECT_TRUE(isKeyText(kEicar));
  EXPECT_FALSE(isKeyText("44588612762828736568261278233027."));
  EXPECT_FALSE(isKeyText("4458861276282873656826127823302.68")); // 31 digits
  EXPECT_FALSE(isKeyText("44d88612fea8a8f36de82e1278abb02f.68"));
  // A list line may end in a CR, be wrapped in spaces, use upper-case hex and carry a name after
  // the size. An empty size, a size that overflows, or text that is no key gives nullopt.
  EXPECT_EQ(keyTextOfListLine(kEicar + "\r"), kEicar);
  EXPECT_EQ(keyTextOfListLine("44D88612FEA8A8F36DE82E1278ABB02F:68:Eicar-Test"), kEicar);
  EXPECT_EQ(keyTextOfListLine(" 44d88612fea8a8f36de82e1278abb02f:68 "), kEicar);
  EXPECT_EQ(keyTextOfListLine("44d88612fea8a8f36de82e1278abb02f:"), std::nullopt);
  EXPECT_EQ(keyTextOfListLine("44d88612fea8a8f36de82e1278abb02f:99999999999999999999999"),
            std::nullopt);
  EXPECT_EQ(keyTextOfListLine("<html>"), std::nullopt);
}

TEST(SigToolsTest, ListKeysComeFromKeyTextsAndMd5LinesOfHashLists) {
  std::string sha256(64, 'a');
  std::string text = "\xEF\xBB\xBF" + kEicar + "\r\n# note\r\n\r\n" + sha256 +
                     ":68:Sha\r44d88612fea8a8f36de82e1278abb02f:68:Eicar:90\n" +
                     "44d88612fea8a8f36de82e1278abb02f:*:Any\n44d88612fea8a8f36de82e1278abb02f:68";
  SignatureListKeys list = keyTextsOfList(text);
  EXPECT_THAT(list.keys, ElementsAre(kEicar, kEicar, kEicar));
  ASSERT_THAT(list.problems, ElementsAre(Field(&SignatureProblem::line, 4u),
                                         Field(&SignatureProblem::line, 6u)));
  EXPECT_EQ(list.problems[0].message,
            "a SHA-256 entry cannot be a vir.sig key (sig import keeps it in user.hsb)");
  EXPECT_EQ(list.problems[1].message, "not a key text or md5:size line: \"*\" (any size) is not "
                                      "supported: give the file's size in bytes");
  // A list rewritten from its keys would lose its comments: they are problems then.
  EXPECT_THAT(keyTextsOfList(text, true).problems,
              ElementsAre(Field(&SignatureProblem::line, 2u), Field(&SignatureProblem::line, 4u),
                          Field(&SignatureProblem::line, 6u)));
}

TEST(SigToolsTest, BuildSortsByValueAndDropsDuplicates) {
  std::string small = "10000000000000000000000000000000.5";
  std::string text = buildSignatureText({kEicar, small, kEicar});
  // The output is sorted by value: "1000…0.5" comes before kEicar. The second kEicar is dropped,
  // and every line ends in CR LF, so the result verifies clean with two keys.
  EXPECT_EQ(text, small + "\r\n" + kEicar + "\r\n");
  EXPECT_TRUE(verifySignatureText(text).problems.empty());
  EXPECT_EQ(verifySignatureText(text).keys, 2u);
}

TEST(SigToolsTest, VerifySaysWhatIsWrongAndWhere) {
  std::string small = "10000000000000000000000000000000.5";
  SignatureReport report = verifySignatureText(kEicar + "\r\n\r\n" + small + "\nnot a key\n");
  EXPECT_EQ(report.keys, 2u);
  EXPECT_THAT(report.problems,
              ElementsAre(Field(&SignatureProblem::line, 2u), Field(&SignatureProblem::line, 3u),
                          Field(&SignatureProblem::line, 4u)));
  EXPECT_EQ(report.problems[1].message, "out of order: below the key before it");
}

TEST(SigToolsTest, VerifyCutsLinesAsTheTableDoesWhateverThePieces) {
  std::string small = "10000000000000000000000000000000.5";
  // A byte-order mark first, a lone CR as a line end, a CR LF cut between two pieces.
  std::string text = "\xEF\xBB\xBF" + small + "\r" + kEicar + "\r\n" + small + "\r\n";
  // With pieces of 2, the CR after kEicar (offset 73) ends one piece and its LF (offset 74) starts
  // the next. The checker must still see one line end, or an extra blank line would add a problem.
  // The byte-order mark is split across pieces too.
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, text.size()}) {
    SignatureTextChecker checker;
    for (std::size_t at = 0; at < text.size(); at += piece)
      checker.feed(std::string_view(text).substr(at, piece));
    SignatureReport report = checker.finish();
    EXPECT_EQ(report.keys, 3u) << piece;
    EXPECT_THAT(report.problems, ElementsAre(Field(&SignatureProblem::line, 3u))) << piece;
  }
}

} // namespace
} // namespace quorvane::engine
