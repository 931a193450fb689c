// SPDX-License-Identifier: Apache-2.0
// What every shell shares: which addresses may be opened as web pages.
#include "platform/shell.h"

#include <string_view>

namespace quorvane::platform {

bool isWebAddress(const std::string& address) {
  std::string_view rest(address);
  if (rest.substr(0, 7) == "http://")
    rest.remove_prefix(7);
  else if (rest.substr(0, 8) == "https://")
    rest.remove_prefix(8);
  else
    return false;
  if (rest.empty() || rest.front() == '/')
    return false; // no host
  for (char c : address)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return false;
  return true;
}

} // namespace quorvane::platform
