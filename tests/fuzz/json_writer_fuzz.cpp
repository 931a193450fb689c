// SPDX-License-Identifier: Apache-2.0
// The JSON Lines writer with names of any bytes: every line it writes is one JSON object that
// parses back, and the name comes back exactly, as text or through its "_base64" bytes.
#include "fuzz_support.h"

#include "app/text.h"
#include "cli/json_lines.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  std::vector<std::string> parts = fuzz::splitInput(fuzz::asText(data, size), 2);
  const std::string& name = parts[0];
  cli::Json line;
  line["event"] = "found";
  cli::putText(line, "path", name);
  cli::putText(line, "reason", parts[1]);
  line["size"] = size;
  std::ostringstream out;
  cli::writeJsonLine(out, line);
  std::string written = out.str();
  FUZZ_EXPECT(!written.empty() && written.back() == '\n');
  FUZZ_EXPECT(written.find('\n') == written.size() - 1); // one line, whatever the name holds
  cli::Json back = cli::Json::parse(written, nullptr, false);
  FUZZ_EXPECT(back.is_object());
  for (const auto& [key, text] : {std::pair<std::string, std::string>{"path", parts[0]},
                                  std::pair<std::string, std::string>{"reason", parts[1]}}) {
    FUZZ_EXPECT(back[key].is_string());
    if (back.contains(key + "_base64"))
      FUZZ_EXPECT(app::base64Decode(back[key + "_base64"].get<std::string>()) == text);
    else
      FUZZ_EXPECT(back[key].get<std::string>() == text);
  }
  return 0;
}
