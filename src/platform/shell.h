// SPDX-License-Identifier: Apache-2.0
// Shell facility: starting another program, detached from ours, and opening a web page in the
// user's browser.
#pragma once

#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace quorvane::platform {

struct LaunchRequest {
  std::string program;                ///< full path
  std::vector<std::string> arguments; ///< after the program
  std::string workingFolder;          ///< empty: ours
  bool hidden = false;                ///< no window; standard streams go nowhere
  /// Environment variables set for the program on top of ours.
  std::vector<std::pair<std::string, std::string>> environment;
};

class Shell {
public:
  virtual ~Shell() = default;
  /// Starts the program without waiting for it; an error when it could not be started (a
  /// missing or non-executable file above all).
  [[nodiscard]] virtual std::error_code launch(const LaunchRequest& request) = 0;
  /// Opens `address` in the user's browser, without waiting for it. Only an "http://" or
  /// "https://" address is opened (anything else is std::errc::invalid_argument: no file or
  /// program is ever started this way); an error when no browser could be started.
  [[nodiscard]] virtual std::error_code openWebPage(const std::string& address) = 0;
};

/// Whether `address` is one openWebPage opens: "http://" or "https://", then a host, and no
/// control character anywhere.
bool isWebAddress(const std::string& address);

} // namespace quorvane::platform
