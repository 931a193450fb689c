// SPDX-License-Identifier: Apache-2.0
// Power facility: restarting, shutting down and logging off the machine.
#pragma once

#include <system_error>

namespace quorvane::platform {

class Power {
public:
  virtual ~Power() = default;
  [[nodiscard]] virtual std::error_code restart() = 0;
  [[nodiscard]] virtual std::error_code shutdown() = 0;
  /// Ends the user's session.
  [[nodiscard]] virtual std::error_code logOff() = 0;
  /// Shuts down and switches the power off.
  [[nodiscard]] virtual std::error_code powerOff() = 0;
};

} // namespace quorvane::platform
