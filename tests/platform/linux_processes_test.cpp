// SPDX-License-Identifier: Apache-2.0
// The pure parts of the Linux process facility: which mappings a process runs code from, and
// which script an interpreter was started on.
#include "platform/linux/linux_platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/sysmacros.h>

namespace quorvane::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Expects one entry per file, keyed by device and inode, holding the range of its first r-xp line;
// read-only, data-only, [vdso] and unparsable lines drop out.
TEST(ExecutableMappingsTest, EachExecutableFileOnceByIdentityWithTheAddressesOfItsCode) {
  std::string maps = "7f00-7f01 r--p 00000000 fd:01 100 /lib64/ld-linux-x86-64.so.2\n"
                     "7f01-7f02 r-xp 00001000 fd:01 100 /lib64/ld-linux-x86-64.so.2\n"
                     "5500-5501 r--p 00000000 08:02 77 /tmp/listed\n"
                     "5501-5502 r-xp 00001000 08:02 77 /tmp/listed\n"
                     "5503-5504 r-xp 00003000 08:02 77 /tmp/listed\n"
                     "6600-6601 rw-p 00000000 08:02 78 /tmp/data-only\n"
                     "6700-6701 r-xp 00000000 00:01 2049 /memfd:a|b (deleted)\n"
                     "6800-6801 r-xp 00000000 00:00 0 [vdso]\n"
                     "zz-6901 r-xp 00000000 08:02 79 /tmp/not-a-mapping\n";
  // The memfd name loses its " (deleted)" suffix and gets the flag set; the maps field fd:01 is
  // hexadecimal, hence makedev(0xfd, 1).
  EXPECT_THAT(
      parseExecutableMappings(maps),
      ElementsAre(ExecutableMapping{{"/lib64/ld-linux-x86-64.so.2", "7f01-7f02", false},
                                    {makedev(0xfd, 1), 100}},
                  ExecutableMapping{{"/tmp/listed", "5501-5502", false}, {makedev(8, 2), 77}},
                  ExecutableMapping{{"/memfd:a|b", "6700-6701", true}, {makedev(0, 1), 2049}}));
  // Empty text yields no mappings rather than an error.
  EXPECT_THAT(parseExecutableMappings(""), IsEmpty());
}

TEST(ScriptOfCommandLineTest, TheScriptAKnownInterpreterRunsAndNoneForInlineCode) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string script;
  };
  // The program may carry a version suffix; the script is the first operand after options, options
  // taking a value (-o, -W) consume it, -- ends options, and inline code, standard input or an
  // unknown program yield an empty string.
  const Case cases[] = {
      {"sh", {"sh", "listed.sh"}, "listed.sh"},
      {"bash", {"bash", "-x", "-o", "errexit", "/tmp/a b.sh", "arg"}, "/tmp/a b.sh"},
      {"dash", {"sh", "--", "-named.sh"}, "-named.sh"},
      {"dash", {"sh", "-c", "sleep 1", "x.sh"}, ""},
      {"bash", {"bash", "-ec", "true"}, ""},
      {"bash", {"bash"}, ""},
      {"sh", {"sh", "-"}, ""},
      {"python3.11", {"python3", "-u", "-W", "ignore", "listed.py"}, "listed.py"},
      {"python3", {"python3", "-c", "print(1)"}, ""},
      {"python3", {"python3", "-m", "http.server"}, ""},
      {"perl", {"perl", "-w", "listed.pl"}, "listed.pl"},
      {"perl", {"perl", "-e", "1", "x.pl"}, ""},
      {"ruby3.1", {"ruby", "x.rb"}, "x.rb"},
      {"sleep", {"sleep", "60"}, ""},
      {"pythonista", {"pythonista", "x.py"}, ""},
  };
  // The message names the program and argument count, since the cases carry no names.
  for (const Case& c : cases)
    EXPECT_EQ(scriptOfCommandLine(c.program, c.args), c.script)
        << c.program << " " << c.args.size();
}

TEST(ScriptOfCommandLineTest, CommandLinesSplitOnTheirNuls) {
  // An explicit length of 9 keeps the NULs; the trailing one adds no empty argument, and | or a
  // newline stay inside the argument.
  EXPECT_THAT(splitCommandLine(std::string("sh\0a|b\nc\0", 9)), ElementsAre("sh", "a|b\nc"));
  EXPECT_THAT(splitCommandLine(""), IsEmpty());
}

// Both the /memfd: prefix and the " (deleted)" suffix are required.
TEST(InMemoryFileNameTest, OnlyTheKernelsNameOfAnInMemoryFile) {
  EXPECT_TRUE(isInMemoryFileName("/memfd:passwd|1 (deleted)"));
  EXPECT_FALSE(isInMemoryFileName("/memfd:passwd"));
  EXPECT_FALSE(isInMemoryFileName("/usr/bin/memfd:x (deleted)"));
}

} // namespace
} // namespace quorvane::platform
