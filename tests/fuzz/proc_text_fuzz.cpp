// SPDX-License-Identifier: Apache-2.0
// What the kernel's /proc texts hold is partly chosen by other users (file and mount point
// names, command lines): /proc/PID/maps, mountinfo and cmdline.
#include "fuzz_support.h"
#include "platform/linux/linux_platform.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  if (size == 0)
    return 0;
  std::string_view text = fuzz::asText(data + 1, size - 1);
  if (data[0] % 3 == 0) {
    for (const platform::MappedFile& file : platform::parseProcMaps(text)) {
      FUZZ_EXPECT(!file.path.empty() && file.path.front() == '/');
      FUZZ_EXPECT(file.addresses.find('/') == std::string::npos);
    }
    for (const platform::ExecutableMapping& mapping : platform::parseExecutableMappings(text))
      FUZZ_EXPECT(!mapping.file.path.empty() && mapping.file.path.front() == '/');
  } else if (data[0] % 3 == 1) {
    std::vector<std::string> args = platform::splitCommandLine(text);
    std::string script = platform::scriptOfCommandLine(args.empty() ? "sh" : args[0], args);
    FUZZ_EXPECT(script.empty() || std::find(args.begin(), args.end(), script) != args.end());
  } else {
    for (const platform::MountEntry& entry : platform::parseMountInfo(text))
      FUZZ_EXPECT(!entry.mountPoint.empty());
  }
  return 0;
}
