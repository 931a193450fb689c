// SPDX-License-Identifier: Apache-2.0
// A shell for tests: launches are recorded, never made.
#pragma once

#include "platform/shell.h"

#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace quorvane::platform::fake {

/// Records launches and the web pages opened; programs listed as missing cannot be started, and
/// pages cannot be opened while `noBrowser` is set.
class FakeShell final : public Shell {
public:
  std::vector<LaunchRequest> launches;
  std::vector<std::string> openedPages;
  std::set<std::string> missing;
  bool noBrowser = false;
  std::error_code openWebPage(const std::string& address) override {
    if (!isWebAddress(address))
      return std::make_error_code(std::errc::invalid_argument);
    if (noBrowser)
      return std::make_error_code(std::errc::no_such_file_or_directory);
    openedPages.push_back(address);
    return {};
  }
  std::error_code launch(const LaunchRequest& request) override {
    if (missing.count(request.program))
      return std::make_error_code(std::errc::no_such_file_or_directory);
    launches.push_back(request);
    return {};
  }
};

} // namespace quorvane::platform::fake
