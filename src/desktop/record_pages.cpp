// SPDX-License-Identifier: Apache-2.0
// The record pages' commands.
#include "desktop/record_pages.h"

namespace quorvane::desktop {

void HistoryPage::clearHistory() {
  // A successful clear is silent. Only a failed Outcome produces a message box, which names
  // kThreatLogFile and gives the outcome's message.
  platform::Outcome cleared = log_.clearScanHistory();
  if (!cleared)
    p_.notifier.messageBox(std::string("Cannot delete ") + threats::kThreatLogFile + ": " +
                           cleared.message());
}

void QuarantinePage::restoreTicked(const std::vector<threats::QuarantineRow>& rows) {
  tellLeft(quarantine_.restoreQuarantined(rows));
}

void QuarantinePage::deleteTicked(const std::vector<threats::QuarantineRow>& rows) {
  tellLeft(quarantine_.deleteQuarantined(rows));
}

// left holds the rows the quarantine call returned without handling. Each one gets its own line
// with describeProblem's reason. When left is empty, no box appears.
void QuarantinePage::tellLeft(const std::vector<threats::QuarantineRow>& left) {
  std::string text;
  for (const threats::QuarantineRow& row : left)
    text += "\n" + row.record.path + ": " + threats::describeProblem(row);
  if (!text.empty())
    p_.notifier.messageBox("These files stay in the quarantine:" + text,
                           {{}, platform::MessageIcon::Warning});
}

} // namespace quorvane::desktop
