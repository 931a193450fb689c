// SPDX-License-Identifier: Apache-2.0
// What the threat alert shows and what its links do.
#include "desktop/alert.h"

#include "engine/content_check.h"
#include "threats/threat_response.h"

namespace quorvane::desktop {

// detectionNameOr supplies a name when the record carries none, and oneLineText then flattens it
// so it fits on the single line beside the heading.
std::string alertThreatText(const threats::AlertRecord& record) {
  return oneLineText(engine::detectionNameOr(record.threatName));
}

// A stored "threatfound" action means the guard already acted. So decided gives {notice on,
// choices hidden, safe link shown}. Undecided with safeLinkAsked false gives {notice off, choices
// shown, safe link hidden}.
AlertParts alertParts(platform::Platform& platform, bool safeLinkAsked) {
  bool decided = threats::threatActionSetting(platform).has_value();
  return {decided, !decided, decided || safeLinkAsked};
}

// Each lambda copies appFolder and record by value and builds its own ThreatAlert on the platform
// it is handed. The work can then run on another thread after the alert is gone.
AlertWork alertWork(AlertChoice choice, const std::string& appFolder,
                    const threats::AlertRecord& record) {
  switch (choice) {
  case AlertChoice::Delete:
    // What became of the file is not shown: the alert goes either way.
    return [appFolder, record](platform::Platform& platform) {
      static_cast<void>(threats::ThreatAlert(platform, appFolder).deleteThisFile(record));
    };
  case AlertChoice::Quarantine:
    return [appFolder, record](platform::Platform& platform) {
      static_cast<void>(threats::ThreatAlert(platform, appFolder).quarantineThisFile(record));
    };
  case AlertChoice::MarkSafe:
    return [appFolder, record](platform::Platform& platform) {
      threats::ThreatAlert(platform, appFolder).markSafe(record);
    };
  case AlertChoice::Leave:
  case AlertChoice::ReadMore:
    break;
  }
  // Leave and ReadMore reach this empty function, so a caller must test the AlertWork before
  // calling it. Calling an empty std::function throws.
  return {};
}

void openReadMorePage(platform::Platform& platform, const std::string& appFolder,
                      const threats::AlertRecord& record) {
  std::string address = threats::ThreatAlert(platform, appFolder).readMoreUrl(record);
  // The message box repeats the address beside the error text, so the page can still be found by
  // hand.
  if (std::error_code error = platform.shell.openWebPage(address))
    platform.notifier.messageBox(address + ": the browser could not be started (" +
                                     error.message() + ").",
                                 {std::string(), platform::MessageIcon::Warning});
}

} // namespace quorvane::desktop
