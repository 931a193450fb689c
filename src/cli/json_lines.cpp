// SPDX-License-Identifier: Apache-2.0
// JSON Lines output.
#include "cli/json_lines.h"

#include "app/text.h"
#include "cli/context.h"

namespace quorvane::cli {

void putText(Json& object, const std::string& key, std::string_view text) {
  Json value = std::string(text);
  try {
    (void)value.dump(); // the library's own rule of what UTF-8 it writes
    object[key] = std::move(value);
  } catch (const Json::type_error&) {
    object[key] = printable(text); // always UTF-8 the library writes
    object[key + "_base64"] = app::base64Encode(text);
  }
}

void writeJsonLine(std::ostream& out, const Json& object) {
  std::string line;
  try {
    line = object.dump();
  } catch (const Json::type_error&) {
    // A text set without putText: the line still goes out whole, the bad bytes as U+FFFD,
    // rather than the command ending half-way.
    line = object.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  out << line << std::endl;
}

} // namespace quorvane::cli
