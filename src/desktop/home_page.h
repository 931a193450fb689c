// SPDX-License-Identifier: Apache-2.0
// What the main page shows and offers, whatever draws it: the three scans it starts, its status
// lines, the protection overview and how each of its lines looks, and what a manual update
// came to.
#pragma once

#include "app/language.h"
#include "platform/platform.h"
#include "scan/scan_state.h"
#include "update/manual_update.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane::desktop {

inline constexpr std::string_view kFirstTimeScan = "First Time Scan";

struct HomePageInfo {
  std::string lastScan;   ///< "last scan", or "First Time Scan" when blank
  std::string threats;    ///< "Threats Found " + " " + the number in "threats"
  std::string lastUpdate; ///< "last update", or "-" when blank
  std::string database;   ///< language text "012" + vir.sig's modification time
};

/// The main page's status lines from the settings and vir.sig.
HomePageInfo homePageStatus(platform::Platform& platform, const std::string& appFolder,
                            const app::Language& language);

/// A scan the main page starts: its button and what it says of the scan, each a language text's
/// key and its built-in text.
struct ScanChoiceText {
  scan::ScanKind scan;
  const char* captionKey;
  const char* caption;
  const char* descriptionKey;
  const char* description;
};
inline constexpr ScanChoiceText kScanChoices[] = {
    {scan::ScanKind::Quick, "004", "Quick Scan", "007", "Scans Memory Area Only (Fast scan)"},
    {scan::ScanKind::Smart, "005", "Smart Scan", "009",
     "Scans Memory, windows and programs (slightly slow)"},
    {scan::ScanKind::Custom, "006", "Custom Scan", "030", "Select Folder Or Drive To Scan (Slow)"},
};

/// How a line of the protection overview reads: all is well, worth a look, or needs action.
enum class StatusLevel { Good, Attention, Problem };

struct StatusLine {
  StatusLevel level = StatusLevel::Good;
  std::string title;  ///< short, on its own says the state ("Real-time protection: on")
  std::string detail; ///< what it means or what to do
};

/// How a line of each level is drawn: never by colour alone, so a sign and a word say it too.
struct StatusLook {
  const char* sign;   ///< UTF-8
  const char* colour; ///< "#rrggbb"
  const char* word;   ///< for screen readers and tests
};
StatusLook statusLook(StatusLevel level);

/// The main page's protection overview: the guard, the malware database and the last scan.
struct ProtectionOverview {
  StatusLine protection;
  StatusLine database;
  StatusLine lastScan;
};

/// A malware database of this many keys or fewer is missing (the engine check's rule).
inline constexpr std::int64_t kMissingDatabaseKeys = 2;

ProtectionOverview protectionOverview(platform::Platform& platform, const std::string& appFolder,
                                      bool protectionOn, std::int64_t keyCount);

/// What the status line says when new signatures were taken up, and when the live updater started.
std::string signaturesInstalledLine(std::size_t count);
inline constexpr std::string_view kLiveUpdateStartedLine =
    "Live update started: newer signatures are installed in the background and the main page "
    "shows their date.";
/// How long the status line shows such news.
inline constexpr int kStatusNewsMs = 15000;

/// What the main page says while a manual update runs, and when it ended.
inline constexpr std::string_view kCheckingForUpdates = "Checking for updates...";
std::string manualUpdateOutcomeText(update::UpdateOutcome outcome, const std::string& failure);

} // namespace quorvane::desktop
