// SPDX-License-Identifier: Apache-2.0
// What the two record pages show and do, whatever draws them: the scan history (every threat the
// log holds, and "Clear Scan History") and the quarantine (its copies, restored or deleted).
#pragma once

#include "desktop/texts.h"
#include "platform/platform.h"
#include "threats/quarantine.h"
#include "threats/threatlog.h"

#include <array>
#include <string>
#include <vector>

namespace quorvane::desktop {

inline constexpr LanguageText kNameHeading{"167", "Name"};
inline constexpr LanguageText kDateHeading{"168", "Date"};
inline constexpr LanguageText kOriginalPathHeading{"172", "Original path"};
inline constexpr LanguageText kClearHistoryCaption{"170", "Clear Scan History"};
inline constexpr LanguageText kRestoreCaption{"171", "Restore"};

/// The history's columns: a record's name, date and path.
inline constexpr std::array<LanguageText, 3> kHistoryHeadings = {kNameHeading, kDateHeading,
                                                                 kPathHeading};
/// The quarantine's columns after its tick column: a record's name, date and original path.
inline constexpr std::array<LanguageText, 3> kQuarantineHeadings = {kNameHeading, kDateHeading,
                                                                    kOriginalPathHeading};

class HistoryPage {
public:
  HistoryPage(platform::Platform& platform, std::string appFolder)
      : p_(platform), log_(platform, std::move(appFolder)) {}
  /// Every threat the log holds, oldest first.
  std::vector<threats::ThreatRecord> records() { return log_.showScanHistory(); }
  /// "Clear Scan History"; a log that cannot be deleted is told in a message box.
  void clearHistory();

private:
  platform::Platform& p_;
  threats::ThreatLog log_;
};

class QuarantinePage {
public:
  QuarantinePage(platform::Platform& platform, std::string appFolder)
      : p_(platform), quarantine_(platform, std::move(appFolder)) {}
  /// The quarantine's rows, unticked.
  std::vector<threats::QuarantineRow> rows() { return quarantine_.showQuarantine(); }
  /// "Restore" and "Delete selected file" on the ticked rows. The rows a command left are told
  /// in one message box, each with why (a restore never overwrites what stands at the path).
  void restoreTicked(const std::vector<threats::QuarantineRow>& rows);
  void deleteTicked(const std::vector<threats::QuarantineRow>& rows);

private:
  void tellLeft(const std::vector<threats::QuarantineRow>& left);

  platform::Platform& p_;
  threats::Quarantine quarantine_;
};

} // namespace quorvane::desktop
