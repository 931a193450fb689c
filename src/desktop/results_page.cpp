// SPDX-License-Identifier: Apache-2.0
// What the results page shows and does.
#include "desktop/results_page.h"

#include "engine/archive_members.h"
#include "engine/content_check.h"
#include "threats/removal.h"

namespace quorvane::desktop {

std::vector<std::string> threatListHeadings(const app::Language& language) {
  // The first two headings are translated through the language, while the threat heading is always
  // the built-in text.
  return {captionIn(language, kFileHeading), captionIn(language, kPathHeading),
          std::string(kThreatHeading)};
}

std::vector<std::string> threatRowTexts(const threats::ThreatRow& row) {
  std::string path = row.fullPath;
  // An archive member is joined to the archive's path with kMemberSeparator. For example, fullPath
  // "a.zip" and member "x.exe" give "a.zip", then the separator, then "x.exe".
  if (!row.member.empty())
    path += std::string(engine::kMemberSeparator) + oneLineText(row.member);
  return {row.fileName, std::move(path),
          oneLineText(engine::detectionNameOr(row.threatName))};
}

// Only a tick the user changed gets a colour. Unchanged rows return nullopt and keep the default
// look.
std::optional<std::uint32_t> tickColour(bool ticked, bool tickChanged) {
  if (!tickChanged)
    return std::nullopt;
  return ticked ? kTickedColour : kUntickedColour;
}

std::optional<std::uint32_t> rowColour(const threats::ThreatRow& row) {
  return tickColour(row.checked, row.tickChanged);
}

// The current ticksAll_ is applied first and then flipped, so successive presses alternate between
// ticking and unticking.
void SelectAllButton::press(threats::ScanResults& results) {
  threats::tickAllThreats(results, ticksAll_);
  ticksAll_ = !ticksAll_;
}

// Every row is cleared first, so only the listed indices end up selected. Indices past the end are
// skipped, and duplicates do no harm.
void highlightRows(threats::ScanResults& results, const std::vector<std::size_t>& rows) {
  for (threats::ThreatRow& row : results.rows)
    row.selected = false;
  for (std::size_t index : rows)
    if (index < results.rows.size())
      results.rows[index].selected = true;
}

void carryOutResultsCommand(ResultsCommand command, platform::Platform& platform,
                            const std::string& appFolder, threats::ScanResults& results,
                            const std::vector<std::string>& autostartReferences) {
  // One remover serves every command, though MarkSafe goes through markSelectedAsSafe instead.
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

// Returns null while a scan runs or a command is still busy. Otherwise busy_ stays set until
// finish. Work takes a copy of the shown results, so carryOut changes that copy rather than what
// is on screen.
std::shared_ptr<ResultsCommandRun::Work>
ResultsCommandRun::begin(ResultsCommand command, const threats::ScanResults& shown,
                         std::vector<std::string> autostartReferences, bool scanRunning) {
  if (scanRunning || busy_)
    return nullptr;
  busy_ = true;
  return std::make_shared<Work>(Work{command, shown, std::move(autostartReferences)});
}

void ResultsCommandRun::carryOut(Work& work, platform::Platform& platform,
                                 const std::string& appFolder) {
  carryOutResultsCommand(work.command, platform, appFolder, work.results,
                         work.autostartReferences);
}

// The worked copy replaces the shown results and busy_ is cleared. Each non-null Work from begin
// must reach finish, or begin keeps refusing.
void ResultsCommandRun::finish(Work& work, threats::ScanResults& shown) {
  shown = std::move(work.results);
  busy_ = false;
}

} // namespace quorvane::desktop
