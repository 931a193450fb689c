// SPDX-License-Identifier: Apache-2.0
// Power actions for tests: counted, never done.
#pragma once

#include "platform/power.h"

namespace quorvane::platform::fake {

/// Counts power actions; never acts on the machine.
class FakePower final : public Power {
public:
  int restarts = 0, shutdowns = 0, logOffs = 0, powerOffs = 0;
  std::error_code logOff() override { return counted(logOffs); }
  std::error_code powerOff() override { return counted(powerOffs); }
  std::error_code restart() override { return counted(restarts); }
  std::error_code shutdown() override { return counted(shutdowns); }

private:
  /// Counts the call in `calls`; it succeeds.
  static std::error_code counted(int& calls) {
    ++calls;
    return {};
  }
};

} // namespace quorvane::platform::fake
