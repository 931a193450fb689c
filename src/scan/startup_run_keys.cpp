// SPDX-License-Identifier: Apache-2.0
// The Run-type registry keys and the programs their values start.
#include "scan/startup.h"

#include "app/settings.h"
#include "app/text.h"
#include "threats/threatlog.h"

namespace quorvane::scan {

const std::vector<std::pair<std::string, std::string>>& runKeys() {
  static const std::vector<std::pair<std::string, std::string>> keys = {
      {"HKLM", "Software\\Microsoft\\windows\\currentversion\\run"},
      {"HKLM", "Software\\Microsoft\\windows\\currentversion\\RunOnce"},
      {"HKLM", "Software\\Microsoft\\windows\\currentversion\\RunServicesOnce"},
      {"HKLM", "Software\\Microsoft\\windows\\currentversion\\RunOnceEx"},
      {"HKCU", "Software\\Microsoft\\windows\\currentversion\\run"},
      {"HKCU", "Software\\Microsoft\\windows\\currentversion\\RunOnce"},
      {"HKCU", "Software\\Microsoft\\windows\\currentversion\\RunServicesOnce"},
      {"HKCU", "Software\\Microsoft\\windows\\currentversion\\RunOnceEx"},
  };
  return keys;
}

std::vector<StartupCandidate> StartupCollector::runKeyEntries() {
  std::vector<StartupCandidate> out;
  for (const auto& [root, key] : runKeys()) {
    platform::Hive hive =
        root == "HKLM" ? platform::Hive::LocalMachine : platform::Hive::CurrentUser;
    // Each value as listed, with the data read in the same listing: no name is looked up again
    // (a name a lookup would read otherwise, one holding a NUL, is checked like any other).
    auto values = readKeyValues(hive, key, true);
    if (!values)
      continue;
    for (const platform::RegistryValue& value : *values) {
      app::RegistryData data = app::registryData(value, std::string());
      auto* text = std::get_if<std::string>(&data);
      if (!text || app::trimSpace(*text).empty())
        continue;
      std::string path = programOf(*text);
      auto status = p_.files.status(path);
      if (path.empty() || !status || status->kind != platform::FileKind::Regular ||
          status->size == 0)
        continue;
      out.push_back({path, threats::encodeRecordField(root) + "|" +
                               threats::encodeRecordField(key) + "|" +
                               threats::encodeRecordField(value.name) + "|" +
                               threats::encodeRecordField(path)});
    }
  }
  return out;
}

} // namespace quorvane::scan
