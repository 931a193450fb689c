// SPDX-License-Identifier: Apache-2.0
// System integration for tests: log-on tasks and folder actions kept in memory.
#pragma once

#include "platform/integration.h"

#include <map>
#include <string>
#include <system_error>

namespace quorvane::platform::fake {

/// Keeps log-on tasks and folder actions in memory.
class FakeIntegration final : public Integration {
public:
  std::map<std::string, LogonTask> tasks;
  std::map<std::string, FolderAction> actions;
  bool failing = false; ///< every call fails as an unwritable folder would
  std::error_code createLogonTask(const LogonTask& task) override {
    return unlessFailing([&] { tasks[task.name] = task; });
  }
  std::error_code deleteLogonTask(const std::string& name) override {
    return unlessFailing([&] { tasks.erase(name); });
  }
  std::error_code installFolderAction(const FolderAction& action) override {
    return unlessFailing([&] { actions[action.name] = action; });
  }
  std::error_code removeFolderAction(const std::string& name) override {
    return unlessFailing([&] { actions.erase(name); });
  }

private:
  /// Makes the change, or fails as an unwritable folder would while `failing`.
  template <typename Change> std::error_code unlessFailing(Change&& change) {
    if (failing)
      return std::make_error_code(std::errc::permission_denied);
    change();
    return {};
  }
};

} // namespace quorvane::platform::fake
