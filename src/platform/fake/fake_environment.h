// SPDX-License-Identifier: Apache-2.0
// An environment for tests: the user, machine, folders and variables are fields a test sets.
#pragma once

#include "platform/environment.h"

#include <map>
#include <optional>
#include <string>

namespace quorvane::platform::fake {

class FakeEnvironment final : public Environment {
public:
  // Variables a test sets. variable() reads only this map, so a name missing here is unset, which
  // is not the same as a name set to an empty string.
  std::map<std::string, std::string> variables;
  std::string user = "alice";
  std::string computer = "testbox";
  std::string machine = "0123456789abcdef0123456789abcdef";
  // Account names mapped to identifiers. accountIdentifier() gives nothing for a name that is not
  // listed here.
  std::map<std::string, std::string> accounts{{"alice", "S-1-22-1-1000"}};
  std::string executable = "/opt/quorvane/quorvane";

  std::string machineIdentity() override { return machine; }
  std::optional<std::string> variable(const std::string& name) override {
    auto it = variables.find(name);
    return it == variables.end() ? std::nullopt : std::optional(it->second);
  }
  std::string userName() override {
    // A non-empty "UserName" variable wins over `user`. When it is unset or empty, the `user`
    // field is returned.
    auto it = variables.find("UserName");
    return it != variables.end() && !it->second.empty() ? it->second : user;
  }
  std::string computerName() override { return computer; }
  std::optional<std::string> accountIdentifier(const std::string& account) override {
    auto it = accounts.find(account);
    return it == accounts.end() ? std::nullopt : std::optional(it->second);
  }
  std::string executablePath() override { return executable; }
  std::string cwd = "/home/alice";
  std::string currentDirectory() override { return cwd; }
  bool terminal = false;
  bool errorIsTerminal() override { return terminal; }
  std::string systemFolderPath = "/usr";
  std::string systemFolder() override { return systemFolderPath; }
  // Both folders start empty, so the user folder queries give nothing until a test sets them.
  std::optional<std::string> startupFolder;
  std::optional<std::string> userStartupFolder() override { return startupFolder; }
  std::optional<std::string> dataFolder;
  std::optional<std::string> userDataFolder() override { return dataFolder; }
};

} // namespace quorvane::platform::fake
