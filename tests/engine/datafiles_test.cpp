// SPDX-License-Identifier: Apache-2.0
// The folder-scan hand-over line and the safe record.
#include "engine/datafiles.h"
#include "engine/safelist.h"

#include "platform/fake/fakes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvane::engine {
namespace {

// One input line for firstDelimitedField and the field it must yield; the case is streamed on
// failure so the failing input is named.
struct FieldCase {
  std::string line;
  std::string field;
};

class FirstFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FirstFieldTest, ReadsTheFirstDelimitedField) {
  EXPECT_EQ(firstDelimitedField(GetParam().line), GetParam().field) << GetParam().line;
}

// The cases cover several rules. Quotes are stripped and keep a comma inside the field, while an
// unquoted comma ends it. Spaces around the field go, but inner spaces stay. An unterminated quote
// runs to the end. Only the first of several lines counts. Empty, blank or comma-led input gives
// an empty field.
INSTANTIATE_TEST_SUITE_P(
    Lines, FirstFieldTest,
    ::testing::Values(FieldCase{R"("C:\My Files\new")", R"(C:\My Files\new)"},
                      FieldCase{R"(D:\Data,old)", R"(D:\Data)"},
                      FieldCase{R"("D:\Data,old")", R"(D:\Data,old)"},
                      FieldCase{"   /home/a b  ", "/home/a b"},
                      FieldCase{"  \"/x y\" , z", "/x y"},
                      FieldCase{"\"/unterminated", "/unterminated"},
                      FieldCase{"/first\r\n/second", "/first"}, FieldCase{"", ""},
                      FieldCase{"   ", ""}, FieldCase{",rest", ""}));

TEST(SafeRecordTest, AppendsOneLinePerMarking) {
  platform::fake::MemoryFileSystem files;
  // These calls report an error through a truthy result, so success is asserted with FALSE.
  EXPECT_FALSE(files.createDirectory("/app"));
  // Each call appends one line: its digests joined without separator, upper-cased and ended by CR
  // LF, so {"abc123", "DEF456"} becomes "ABC123DEF456\r\n".
  ASSERT_FALSE(appendSafeRecord(files, "/app/safe.sig", {"abc123", "DEF456"}));
  ASSERT_FALSE(appendSafeRecord(files, "/app/safe.sig", {"0f"}));
  ASSERT_FALSE(appendSafeRecord(files, "/app/safe.sig", {})); // nothing ticked, nothing written
  EXPECT_EQ(files.content("/app/safe.sig"), "ABC123DEF456\r\n0F\r\n");
}

TEST(SafeRecordTest, ALastLineWithoutItsEndDoesNotSwallowTheNewDigest) {
  platform::fake::MemoryFileSystem files;
  EXPECT_FALSE(files.createDirectory("/app"));
  // The existing record ends without a line end; the append must first close that line, or the
  // digest would be glued onto it and parseSafeList would not see it as its own entry.
  files.put("/app/safe.sig", "# reviewed, ticket 1a2b");
  const std::string digest = "44d88612fea8a8f36de82e1278abb02f";
  ASSERT_FALSE(appendSafeRecord(files, "/app/safe.sig", {digest}));
  EXPECT_EQ(files.content("/app/safe.sig"),
            "# reviewed, ticket 1a2b\r\n44D88612FEA8A8F36DE82E1278ABB02F\r\n");
  auto listed = parseSafeList(files.content("/app/safe.sig"));
  // The digest was written in upper case, yet the lower-case form is found among the parsed
  // entries.
  EXPECT_NE(std::find(listed.begin(), listed.end(), digest), listed.end());
}

} // namespace
} // namespace quorvane::engine
