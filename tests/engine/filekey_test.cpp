// SPDX-License-Identifier: Apache-2.0
// The detection key: text-to-number conversion, digit mapping and the key of a file.
#include "engine/filekey.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace quorvane::engine {
namespace {

// One list line and the exact double keyTextToNumber must give for it.
struct NumberCase {
  std::string text;
  double value;
};

class KeyTextToNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(KeyTextToNumberTest, ReadsTheLeadingDecimalNumber) {
  // Exact equality: only an unsigned decimal after leading blanks is read, up to the first
  // character that cannot continue it, so "1.2.3" gives 1.2, "12,5" gives 12 and "1e5" gives 1; a
  // sign, "inf", "nan" or "0x10" gives 0, and an embedded NUL ends the number.
  EXPECT_EQ(keyTextToNumber(GetParam().text), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, KeyTextToNumberTest,
    ::testing::Values(NumberCase{"1", 1.0}, NumberCase{"12.5abc", 12.5}, NumberCase{"abc", 0.0},
                      NumberCase{"", 0.0}, NumberCase{"   7.25", 7.25}, NumberCase{"\t3", 3.0},
                      NumberCase{"-5", 0.0}, NumberCase{"+5", 0.0}, NumberCase{"1e5", 1.0},
                      NumberCase{"1.2.3", 1.2}, NumberCase{".5", 0.5}, NumberCase{"7.", 7.0},
                      NumberCase{".", 0.0}, NumberCase{"inf", 0.0}, NumberCase{"nan", 0.0},
                      NumberCase{"0x10", 0.0}, NumberCase{std::string("42\0tail", 7), 42.0},
                      NumberCase{"12,5", 12.0}));

TEST(KeyTextToNumberTest, HugeAndTinyNumbersSaturate) {
  // About 1e400 is past the largest double, near 1.8e308, so the result saturates to infinity; the
  // 1e-401 below lies under the smallest subnormal and reads as 0.
  EXPECT_TRUE(std::isinf(keyTextToNumber(std::string(400, '9'))));
  EXPECT_EQ(keyTextToNumber("0." + std::string(400, '0') + "1"), 0.0);
  EXPECT_EQ(keyTextToNumber(std::string(1 << 20, '0') + "1"), 1.0); // a 1 MB line
}

TEST(KeyTextToNumberTest, IgnoresTheLocaleDecimalSeparator) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = old ? old : "C";
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
    GTEST_SKIP() << "no locale with a decimal comma installed";
  // Under a decimal-comma locale, a locale-aware reader would stop at the point and give 12.
  EXPECT_EQ(keyTextToNumber("12.5"), 12.5);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(FileKeyTest, MapsDigestLettersToDigits) {
  // Digits stay and a to f become 2 to 7, in either case, so "abcdef" gives "234567"; the trailing
  // point is where the file length goes.
  EXPECT_EQ(mapDigestDigits("0123456789abcdef0123456789abcdef"),
            "01234567892345670123456789234567.");
  EXPECT_EQ(fileKeyText("0123456789abcdef0123456789abcdef", 1234),
            "01234567892345670123456789234567.1234");
  EXPECT_EQ(fileKeyText("0123456789ABCDEF0123456789ABCDEF", 1234),
            fileKeyText("0123456789abcdef0123456789abcdef", 1234));
}

TEST(FileKeyTest, KeyEqualsTheLoadedLineBitForBit) {
  // The EICAR test file: what vir.sig lists and what a scan computes must be the same double.
  std::string digest = "44D88612FEA8A8F36DE82E1278ABB02F";
  // Traced: D becomes 5, F 7, E 6, A 2 and B 3; the CR on the next line shows that a loaded line's
  // end leaves the number unchanged.
  EXPECT_EQ(fileKeyText(digest, 68), "44588612762828736568261278233027.68");
  EXPECT_EQ(fileKey(digest, 68), keyTextToNumber("44588612762828736568261278233027.68\r"));
  EXPECT_EQ(fileKey(digest, 68), 44588612762828736568261278233027.68);
}

TEST(FileKeyTest, LengthMattersOnlyBehindLeadingZeros) {
  // 32 digits: the length after the point is far below a double's precision...
  EXPECT_EQ(fileKey("44d88612fea8a8f36de82e1278abb02f", 68),
            fileKey("44d88612fea8a8f36de82e1278abb02f", 69));
  // ...unless the digits are all zeros, as in a digest cut off by the time limit.
  EXPECT_NE(fileKey(std::string(32, '0'), 68), fileKey(std::string(32, '0'), 69));
  // All zeros give the key 0.68, so the length alone decides it and the key stays below 1.
  EXPECT_LT(fileKey(std::string(32, '0'), 68), 1.0);
}

TEST(FileKeyTest, TheKeyOfADigestAsComputedIsTheKeyOfItsText) {
  // A fixed seed keeps runs repeatable. Besides the all-zero and all-FF digests, every fifth
  // digest starts with four zero bytes, and the lengths include 0 and the uint64 maximum.
  std::mt19937_64 random(7);
  std::vector<platform::Md5Digest> digests{platform::Md5Digest{}};
  digests.push_back(platform::Md5Digest{});
  digests.back().fill(0xFF);
  for (int i = 0; i < 2000; ++i) {
    platform::Md5Digest& digest = digests.emplace_back();
    for (std::uint8_t& byte : digest) // leading zero bytes now and then
      byte = i % 5 == 0 && &byte < &digest[4] ? 0 : static_cast<std::uint8_t>(random());
  }
  for (const platform::Md5Digest& digest : digests)
    for (std::uint64_t length : {std::uint64_t{0}, std::uint64_t{68}, random() % 5242880,
                                 std::numeric_limits<std::uint64_t>::max()}) {
      std::string text;
      for (std::uint8_t byte : digest)
        text += "0123456789ABCDEF"[byte >> 4], text += "0123456789ABCDEF"[byte & 0x0F];
      EXPECT_EQ(fileKeyText(digest, length), fileKeyText(text, length));
      double fromText = fileKey(text, length), fromDigest = fileKey(digest, length);
      // memcmp compares bits, so the two paths must give the same double even where == would not
      // tell them apart, as with 0.0 and -0.0.
      EXPECT_EQ(std::memcmp(&fromText, &fromDigest, sizeof(double)), 0) << text << " " << length;
    }
}

} // namespace
} // namespace quorvane::engine
