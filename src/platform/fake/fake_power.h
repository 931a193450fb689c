// Power actions for tests: counted, never done.
#pragma once

#include "platform/power.h"

namespace quorvane::platform::fake {

/// Counts power actions; never acts on the machine.
class FakePower final : public Power {
public:
  int restarts = 0, shutdowns = 0, logOffs = 0, powerOffs = 0;
  std::error_code logOff() override {
    ++logOffs;
    return {};
  }
  std::error_code powerOff() override {
    ++powerOffs;
    return {};
  }
  std::error_code restart() override {
    ++restarts;
    return {};
  }
  std::error_code shutdown() override {
    ++shutdowns;
    return {};
  }
};

} // namespace quorvane::platform::fake
