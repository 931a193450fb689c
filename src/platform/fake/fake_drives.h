// SPDX-License-Identifier: Apache-2.0
// Drives for tests: a list a test fills, and changes it announces.
#pragma once

#include "platform/drives.h"

#include <atomic>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::platform::fake {

/// Drives by root, in the order given; a change is reported once per notice().
class FakeDrives final : public Drives {
public:
  std::vector<std::pair<std::string, DeviceInfo>> drives;
  std::atomic<int> changes{0};
  void notice() { ++changes; }
  std::vector<std::string> roots() override {
    std::vector<std::string> out;
    for (const auto& drive : drives)
      out.push_back(drive.first);
    return out;
  }
  DeviceInfo deviceInfo(const std::string& root) override {
    for (const auto& drive : drives)
      if (drive.first == root)
        return drive.second;
    return {};
  }
  bool waitForChange(std::chrono::milliseconds) override {
    int pending = changes.load();
    while (pending > 0 && !changes.compare_exchange_weak(pending, pending - 1)) {
    }
    return pending > 0;
  }
};

} // namespace quorvane::platform::fake
