// A shell for tests: launches are recorded, never made.
#pragma once

#include "platform/shell.h"

#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace quorvane::platform::fake {

/// Records launches; programs listed as missing cannot be started.
class FakeShell final : public Shell {
public:
  std::vector<LaunchRequest> launches;
  std::set<std::string> missing;
  std::error_code launch(const LaunchRequest& request) override {
    if (missing.count(request.program))
      return std::make_error_code(std::errc::no_such_file_or_directory);
    launches.push_back(request);
    return {};
  }
};

} // namespace quorvane::platform::fake
