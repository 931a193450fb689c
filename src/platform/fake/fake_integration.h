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
    if (failing)
      return std::make_error_code(std::errc::permission_denied);
    tasks[task.name] = task;
    return {};
  }
  std::error_code deleteLogonTask(const std::string& name) override {
    if (failing)
      return std::make_error_code(std::errc::permission_denied);
    tasks.erase(name);
    return {};
  }
  std::error_code installFolderAction(const FolderAction& action) override {
    if (failing)
      return std::make_error_code(std::errc::permission_denied);
    actions[action.name] = action;
    return {};
  }
  std::error_code removeFolderAction(const std::string& name) override {
    if (failing)
      return std::make_error_code(std::errc::permission_denied);
    actions.erase(name);
    return {};
  }
};

} // namespace quorvane::platform::fake
