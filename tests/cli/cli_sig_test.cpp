// SPDX-License-Identifier: Apache-2.0
#include "support/run_cli.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvane::testing {
namespace {

using ::testing::HasSubstr;

TEST(CliSigTest, AddBuildVerify) {
  TempDir home, work;
  work.write("eicar.com", eicarText());
  // The first line is in upper case with a name field, the second is already in key form, and both
  // end in CRLF.
  work.write("list.txt", "44D88612FEA8A8F36DE82E1278ABB02F:68:Eicar\r\n"
                         "10000000000000000000000000000000.5\r\n");
  CliResult built = runCli({"sig", "build", "list.txt"}, "", work.path());
  EXPECT_EQ(built.status, 0) << built.err;
  // The output is sorted, puts each key in key form, and ends every line with CRLF whatever the
  // input's line ends were.
  EXPECT_EQ(built.out, "10000000000000000000000000000000.5\r\n"
                       "44588612762828736568261278233027.68\r\n");
  EXPECT_EQ(runCli({"sig", "build", "list.txt", "-o", "vir.sig"}, "", work.path()).status, 0);
  // The count comes from the file just written with -o.
  EXPECT_EQ(runCli({"sig", "verify", "vir.sig"}, "", work.path()).out, "2 keys, 0 problems\n");

  // The second line, "12", has no dot, so it is not a key.
  work.write("bad.sig", "44588612762828736568261278233027.68\r\n12\r\n");
  CliResult bad = runCli({"sig", "verify", "bad.sig"}, "", work.path());
  EXPECT_EQ(bad.status, 2);
  // Verify reports problems on stdout as file:line, while build reports them on stderr.
  EXPECT_THAT(bad.out, HasSubstr("bad.sig:2: not a key"));

  // Adding goes to the application's own list, kept sorted and free of repeats; vir.sig (the
  // vendor's) is left as it is, and the scan finds the file.
  home.write("vir.sig", "10000000000000000000000000000000.5\r\n");
  home.write("user.sig", "\xEF\xBB\xBF" "10000000000000000000000000000000.5\r\n");
  // The same file is named twice; the list stays free of repeats.
  EXPECT_EQ(runCli({"--home", home.path(), "sig", "add", "eicar.com", "eicar.com"}, "", work.path())
                .status,
            0);
  // The stored list matches the built output: the three leading bytes are gone, the added key is
  // sorted in, and it appears only once.
  EXPECT_EQ(home.read("user.sig"), built.out);
  EXPECT_EQ(home.read("vir.sig"), "10000000000000000000000000000000.5\r\n");
  EXPECT_EQ(runCli({"--home", home.path(), "scan", "eicar.com"}, "", work.path()).status, 1);
}

TEST(CliSigTest, BuildNamesEveryBadLine) {
  TempDir work;
  work.write("list.txt", "44D88612FEA8A8F36DE82E1278ABB02F:68\n\nnonsense\n"
                         "44D88612FEA8A8F36DE82E1278ABB02F:x\n");
  CliResult result = runCli({"sig", "build", "list.txt"}, "", work.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, HasSubstr("list.txt:3: not a key text"));
  EXPECT_THAT(result.err, HasSubstr("list.txt:4: not a key text"));
}

TEST(CliSigTest, AddLeavesAUserListWithForeignLinesAlone) {
  TempDir home, work;
  work.write("eicar.com", eicarText());
  home.write("user.sig", "10000000000000000000000000000000.5\r\nkept by hand\r\n");
  CliResult result = runCli({"--home", home.path(), "sig", "add", "eicar.com"}, "", work.path());
  // A user list holding a line that is not a key makes add refuse with status 2.
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, HasSubstr("user.sig:2"));
  // The refused add leaves the file byte for byte as it was.
  EXPECT_EQ(home.read("user.sig"), "10000000000000000000000000000000.5\r\nkept by hand\r\n");
}

TEST(CliSigTest, VerifyReportsOrder) {
  TempDir work;
  // Both keys are valid, but the second sorts before the first.
  work.write("v.sig", "44588612762828736568261278233027.68\r\n10000000000000000000000000000000.5\r\n");
  CliResult result = runCli({"sig", "verify", "v.sig"}, "", work.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.out, HasSubstr("v.sig:2: out of order"));
  // The out-of-order line counts as a problem but is still counted among the keys.
  EXPECT_THAT(result.out, HasSubstr("2 keys, 1 problems"));
}

} // namespace
} // namespace quorvane::testing
