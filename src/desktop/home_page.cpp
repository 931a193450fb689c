// SPDX-License-Identifier: Apache-2.0
// What the main page shows and offers.
#include "desktop/home_page.h"

#include "app/appfolder.h"
#include "app/settings.h"
#include "app/text.h"

namespace quorvane::desktop {

using app::kVirSigFile;
using app::leadingInteger;
using app::SettingsStore;
using app::trimBlanks;

// Every call reads the settings afresh. Each value that is blank after trimBlanks is replaced by
// its default text.
HomePageInfo homePageStatus(platform::Platform& platform, const std::string& appFolder,
                            const app::Language& language) {
  SettingsStore settings(platform);
  HomePageInfo info;
  info.lastScan = settings.setting("last scan");
  if (trimBlanks(info.lastScan).empty())
    info.lastScan = kFirstTimeScan;
  // Only leadingInteger of the "threats" setting is shown, not the stored text as it stands.
  info.threats = "Threats Found  " + std::to_string(leadingInteger(settings.setting("threats")));
  info.lastUpdate = settings.setting("last update");
  if (trimBlanks(info.lastUpdate).empty())
    info.lastUpdate = "-";
  info.database = language.readLanguageText("012", "Database version: ");
  // When vir.sig's status cannot be read, the database line is left as the language text alone,
  // with no date.
  auto status = platform.files.status(platform::joinPath(appFolder, kVirSigFile));
  if (status) {
    // modifiedNs counts nanoseconds, so whole seconds come from dividing by 10^9. For example,
    // 1700000000500000000 ns becomes 1700000000 s, and the fraction is dropped.
    std::int64_t seconds = status->modifiedNs / 1000000000;
    info.database += platform.clock.generalDate(platform.clock.localTimeOf(seconds));
  }
  return info;
}

ProtectionOverview protectionOverview(platform::Platform& platform, const std::string& appFolder,
                                      bool protectionOn, std::int64_t keyCount) {
  SettingsStore settings(platform);
  ProtectionOverview overview;
  overview.protection =
      protectionOn ? StatusLine{StatusLevel::Good, "Real-time protection: on",
                                "New programs and USB drives are checked."}
                   : StatusLine{StatusLevel::Problem, "Real-time protection: off",
                                "Programs that start are not checked. Turn it on with the switch."};
  // The rule is kMissingDatabaseKeys, which is 2. A keyCount of 2 reads "No malware database yet",
  // and a keyCount of 3 reads "Malware database: 3 signatures".
  if (keyCount <= kMissingDatabaseKeys) {
    // A blank "update server" setting is worded as "the default server" rather than left empty.
    std::string server(trimBlanks(settings.setting("update server")));
    overview.database = {
        StatusLevel::Problem, "No malware database yet",
        "Nothing can be detected yet. Press \"Check update Now\" (updates come from " +
            (server.empty() ? std::string("the default server") : server) +
            "; the setting \"update server\" names a mirror), or build one with quorvane sig "
            "build."};
  } else {
    // dated stays empty when vir.sig cannot be statted, so the detail reads just "Installed.".
    std::string dated;
    if (auto status = platform.files.status(platform::joinPath(appFolder, kVirSigFile)))
      dated = ", from " + platform.clock.generalDate(
                              platform.clock.localTimeOf(status->modifiedNs / 1000000000));
    overview.database = {StatusLevel::Good,
                         "Malware database: " + std::to_string(keyCount) + " signatures",
                         "Installed" + dated + "."};
  }
  // A blank "last scan" is shown at the Attention level, not as a Problem.
  std::string last(trimBlanks(settings.setting("last scan")));
  overview.lastScan =
      last.empty()
          ? StatusLine{StatusLevel::Attention, "No scan yet",
                       "Run a Smart Scan to check the programs on this computer."}
          : StatusLine{StatusLevel::Good, "Last scan: " + last,
                       "Threats found so far: " +
                           std::to_string(leadingInteger(settings.setting("threats"))) + "."};
  return overview;
}

// Good breaks out of the switch to the final return, which also answers any value outside the
// enum.
StatusLook statusLook(StatusLevel level) {
  switch (level) {
  case StatusLevel::Good:
    break;
  case StatusLevel::Attention:
    return {"!", "#b26a00", "attention"};
  case StatusLevel::Problem:
    return {"\u2716", "#c62828", "problem"};
  }
  return {"\u2714", "#2e7d32", "good"};
}

std::string signaturesInstalledLine(std::size_t count) {
  return "New signatures installed: " + std::to_string(count) + " signatures in use.";
}

// Failed falls through to the last line. A failure of "timeout" gives "Update failed: timeout.".
std::string manualUpdateOutcomeText(update::UpdateOutcome outcome, const std::string& failure) {
  switch (outcome) {
  case update::UpdateOutcome::Updated:
    return "Updated: the new signatures are in use.";
  case update::UpdateOutcome::UpToDate:
    return "Up to date.";
  case update::UpdateOutcome::Declined:
    return "Nothing was changed.";
  case update::UpdateOutcome::Failed:
    break;
  }
  return "Update failed: " + failure + ".";
}

} // namespace quorvane::desktop
