// SPDX-License-Identifier: Apache-2.0
// In-process components: the file each class registered under HKEY_CLASSES_ROOT\CLSID loads.
#include "scan/startup.h"

#include "app/settings.h"
#include "app/text.h"
#include "threats/process_helpers.h"

namespace quorvane::scan {

std::vector<StartupCandidate> StartupCollector::registeredComponents() {
  notices.clear();
  std::vector<StartupCandidate> out;
  constexpr platform::Hive kClasses = platform::Hive::ClassesRoot;
  auto classes = readSubkeyNames(kClasses, "CLSID", true);
  if (!classes)
    return out;
  for (const std::string& id : *classes) {
    // A class without an in-process server is plain absence; one that cannot be read is not
    // checked.
    std::string server = "CLSID\\" + id + "\\InprocServer32";
    auto value = p_.registry.queryValue(kClasses, server, "");
    if (!value) {
      if (value.error() != std::errc::no_such_file_or_directory)
        noteUnreadableKey(kClasses, server, value.error());
      continue;
    }
    app::RegistryData data = app::registryData(*value, std::string());
    auto* text = std::get_if<std::string>(&data);
    if (!text || app::trimSpace(*text).empty())
      continue;
    std::string path = programOf(*text);
    if (!path.empty() && threats::fileExists(p_, path))
      out.push_back({path, "HKCR|CLSID\\" + id});
  }
  return out;
}

} // namespace quorvane::scan
