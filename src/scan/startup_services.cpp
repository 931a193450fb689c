// SPDX-License-Identifier: Apache-2.0
// Services registered in the registry (HKLM\SYSTEM\CurrentControlSet\Services) and the
// programs their path names start.
#include "scan/startup.h"

#include "app/settings.h"
#include "app/text.h"

namespace quorvane::scan {

std::string serviceProgramPath(std::string_view imagePath) {
  std::string p = app::toLower(app::trimSpace(imagePath));
  if (p.find(".exe") == std::string::npos)
    return {};
  for (std::size_t at = p.find("\\systemroot"); at != std::string::npos;
       at = p.find("\\systemroot", at + 8))
    p.replace(at, 11, "%windir%");
  p = withoutQuotes(p);
  if (p.starts_with("system32\\"))
    p = "%windir%\\" + p;
  p = cutAfterExe(p);
  if (p.find('\\') == std::string::npos)
    p = "%windir%\\system32\\" + p;
  return p;
}

/// The programs of the services registered in the registry that have a display name.
std::vector<std::string> StartupCollector::registeredServicePaths() {
  std::vector<std::string> out;
  constexpr platform::Hive kMachine = platform::Hive::LocalMachine;
  auto services = readSubkeyNames(kMachine, servicesKey, true);
  if (!services)
    return out;
  for (const std::string& service : *services) {
    // A service listed and then not readable (shut, or gone meanwhile) is not checked.
    auto values = readKeyValues(kMachine, servicesKey + "\\" + service, false);
    if (!values)
      continue;
    auto text = [&](std::string_view name) {
      std::string folded = platform::foldRegistryName(name);
      for (const platform::RegistryValue& value : *values)
        if (platform::foldRegistryName(value.name) == folded) {
          app::RegistryData data = app::registryData(value, std::string());
          auto* found = std::get_if<std::string>(&data);
          return found ? *found : std::string();
        }
      return std::string();
    };
    std::string image = text("ImagePath");
    if (app::trimBlanks(text("DisplayName")).empty() || app::trimBlanks(image).empty())
      continue;
    if (std::string program = serviceProgramPath(image); !program.empty())
      out.push_back(expandVariables(program, variables())); // missing: counted, not looked up
  }
  return out;
}

} // namespace quorvane::scan
