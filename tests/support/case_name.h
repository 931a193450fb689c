// SPDX-License-Identifier: Apache-2.0
// The name a parameterised test's case shows: its description with everything but letters and
// digits left out.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace quorvane::testing {

inline std::string caseName(std::string_view description) {
  std::string name;
  for (char c : description)
    if (std::isalnum(static_cast<unsigned char>(c)))
      name += c;
  return name;
}

} // namespace quorvane::testing
