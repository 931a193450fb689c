// SPDX-License-Identifier: Apache-2.0
// The response to a detected threat.
#include "threats/threat_response.h"

#include "app/settings.h"
#include "app/text.h"
#include "threats/process_helpers.h"

namespace quorvane::threats {
namespace {

ResponseResult failed(ResponseFailure failure, std::string why,
                      const platform::FileIdentity& confirmed = {}) {
  return {ResponseOutcome::Failed, failure, std::move(why), confirmed, {}};
}

/// Leave, or a detection with no name left to act on: an empty path, or one of a file deleted
/// while it ran (it goes with its last process).
bool leavesTheFile(const Detection& detection, ThreatAction action) {
  return action == ThreatAction::Leave || detection.path.empty() ||
         platform::withoutDeletedMark(detection.path).second;
}

} // namespace

std::optional<ThreatAction> threatActionFromSetting(std::string_view text) {
  switch (app::leadingInteger(text)) {
  case 1:
    return ThreatAction::Delete;
  case 2:
    return ThreatAction::Quarantine;
  case 3:
    return ThreatAction::Leave;
  default:
    return std::nullopt;
  }
}

std::optional<ThreatAction> threatActionSetting(platform::Platform& platform) {
  return threatActionFromSetting(app::SettingsStore(platform).setting("threatfound"));
}

void storeThreatActionSetting(platform::Platform& platform, ThreatAction action) {
  int number = action == ThreatAction::Delete ? 1 : action == ThreatAction::Quarantine ? 2 : 3;
  app::SettingsStore(platform).setSetting("threatfound", std::to_string(number));
}

std::string_view outcomeName(ResponseOutcome outcome) {
  // In the order of ResponseOutcome.
  static constexpr std::string_view kNames[] = {"none", "deleted", "quarantined", "failed"};
  return kNames[static_cast<std::size_t>(outcome)];
}

ResponseResult removeDetectedFile(platform::Platform& platform, Quarantine& quarantine,
                                  const Detection& detection, ThreatAction action) {
  const std::string& path = detection.path;
  if (leavesTheFile(detection, action))
    return {};
  // The file that goes is the one that was checked: that very file, else one that still has
  // the digest that was checked.
  std::optional<platform::FileIdentity> identity = confirmCheckedFile(
      platform, path, detection.identity,
      detection.identity.known() ? std::string_view() : std::string_view(detection.digest));
  if (!identity)
    return failed(ResponseFailure::Changed,
                  make_error_code(platform::FileError::Changed).message());
  if (action == ThreatAction::Quarantine &&
      !quarantine.quarantineFile(detection.name, path, *identity))
    return failed(ResponseFailure::NoCopy, "no copy could be made in the quarantine", *identity);
  if (std::error_code error = deleteCheckedFile(platform, path, *identity))
    return failed(ResponseFailure::NotDeleted, error.message(), *identity);
  return {action == ThreatAction::Quarantine ? ResponseOutcome::Quarantined
                                             : ResponseOutcome::Deleted,
          ResponseFailure::None,
          {},
          *identity,
          {}};
}

void ThreatResponse::holdProcessTable() {
  holdProcesses_ = true;
  processes_.reset();
}

void ThreatResponse::releaseProcessTable() {
  holdProcesses_ = false;
  processes_.reset();
}

ResponseResult ThreatResponse::respond(const Detection& detection, ThreatAction action,
                                       const std::function<void()>& endProcesses,
                                       const std::function<void()>& notify) {
  if (endProcesses) {
    endProcesses();
  } else {
    // Only processes running this very file end; a program elsewhere that merely shares the
    // file's name is left alone.
    if (holdProcesses_ && !processes_)
      processes_ = p_.processes.list();
    killProcessesByName(p_, detection.name,
                        std::string(platform::withoutDeletedMark(detection.path).first),
                        detection.identity, processes_ ? &*processes_ : nullptr);
  }
  platform::Outcome logged = log_.logThreat(detection.name, detection.path);
  if (notify)
    notify();
  ResponseResult result;
  if (!leavesTheFile(detection, action)) {
    if (beforeAction)
      beforeAction(detection.path);
    result = removeDetectedFile(p_, quarantine_, detection, action);
  }
  result.logged = std::move(logged);
  return result;
}

} // namespace quorvane::threats
