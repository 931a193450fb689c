// What the results page shows and does.
#include "desktop/results_page.h"

#include "threats/removal.h"

namespace quorvane::desktop {

std::optional<std::uint32_t> rowColour(const threats::ThreatRow& row) {
  if (!row.tickChanged)
    return std::nullopt;
  return row.checked ? kTickedColour : kUntickedColour;
}

void SelectAllButton::press(threats::ScanResults& results) {
  threats::tickAllThreats(results, ticksAll_);
  ticksAll_ = !ticksAll_;
}

void carryOutResultsCommand(ResultsCommand command, platform::Platform& platform,
                            const std::string& appFolder, threats::ScanResults& results,
                            const std::vector<std::string>& autostartReferences) {
  threats::ThreatRemover remover(platform, appFolder);
  switch (command) {
  case ResultsCommand::Delete:
    remover.removeSelectedThreats(results, autostartReferences, threats::RemovalMode::Delete);
    break;
  case ResultsCommand::Quarantine:
    remover.removeSelectedThreats(results, autostartReferences, threats::RemovalMode::Quarantine);
    break;
  case ResultsCommand::MarkSafe:
    threats::markSelectedAsSafe(platform, appFolder, results);
    break;
  case ResultsCommand::RemoveFromMemory:
    remover.removeThreatFromMemory(results);
    break;
  }
}

} // namespace quorvane::desktop
