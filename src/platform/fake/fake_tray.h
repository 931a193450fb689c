// SPDX-License-Identifier: Apache-2.0
// A notification area for tests: the calls are recorded and the icons shown kept as a set.
#pragma once

#include "platform/tray.h"

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace quorvane::platform::fake {

/// Records the notification-area calls; an icon must be added before it can be changed.
class FakeTray final : public Tray {
public:
  bool present = true;
  std::vector<std::pair<TrayCall, TrayIconRecord>> calls;
  std::set<std::uint32_t> shown; ///< identifiers of the icons present
  bool available() override { return present; }
  bool notify(TrayCall call, const TrayIconRecord& record) override {
    calls.emplace_back(call, record);
    if (!present)
      return false;
    switch (call) {
    case TrayCall::Add: return shown.insert(record.identifier).second;
    case TrayCall::Modify: return shown.count(record.identifier) > 0;
    case TrayCall::Delete: return shown.erase(record.identifier) > 0;
    }
    return false;
  }
};

} // namespace quorvane::platform::fake
