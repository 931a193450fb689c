// SPDX-License-Identifier: Apache-2.0
// The response to a detected threat, the same for every road that finds one: the processes
// running the very file end, the detection is logged, and the file is deleted, quarantined or
// left as chosen, only while it is the file that was checked. The outcome comes back typed.
#pragma once

#include "platform/platform.h"
#include "threats/quarantine.h"
#include "threats/threatlog.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::threats {

/// What happens to a detected file.
enum class ThreatAction { Leave, Delete, Quarantine };

/// The action a "threatfound" text chooses (its leading number: 1 delete, 2 quarantine, 3 leave);
/// nothing when it chooses none, and the user decides on the alert.
std::optional<ThreatAction> threatActionFromSetting(std::string_view text);
/// The "threatfound" setting, read now: a run reads it once, a guard once per detection.
std::optional<ThreatAction> threatActionSetting(platform::Platform& platform);
/// Stores the action as the "threatfound" setting (1 delete, 2 quarantine, 3 leave).
void storeThreatActionSetting(platform::Platform& platform, ThreatAction action);

/// What the response did with the file.
enum class ResponseOutcome { Left, Deleted, Quarantined, Failed };
/// The stored and printed name of an outcome: "none", "deleted", "quarantined", "failed".
std::string_view outcomeName(ResponseOutcome outcome);

/// Which step of a deletion or quarantine failed.
enum class ResponseFailure {
  None,
  Changed,    ///< the entry at the path is not the file checked (any more)
  NoCopy,     ///< no copy could be made in the quarantine: the file stays
  NotDeleted, ///< the file itself could not be deleted
};

struct ResponseResult {
  ResponseOutcome outcome = ResponseOutcome::Left;
  ResponseFailure failure = ResponseFailure::None;
  std::string why; ///< Failed: the reason, for a person
  /// The file confirmed as the one checked, once it was (known from then on).
  platform::FileIdentity confirmed;
  /// The detection's record in the threat log: written, or why not (the caller tells it where it
  /// tells people things; see notLoggedText).
  platform::Outcome logged;
};

/// A detected file as the response is told of it.
struct Detection {
  std::string name; ///< the name it is logged under, and its quarantine copy's
  /// Where it was found; one ending in platform::kDeletedMark names a file with no name left.
  std::string path;
  std::string digest; ///< lower-case MD5 of what was checked; "" when not known
  /// The file that was checked; unknown: whatever file is at the path and still has `digest`
  /// (any file there when the digest is not known either).
  platform::FileIdentity identity;
};

/// Deletes the detected file (Delete) or copies it into the quarantine and deletes it once the
/// copy exists (Quarantine), acting only on the entry at its path while it is the file
/// checked (never through a link). Leave, an empty path and a file with no name left do nothing.
ResponseResult removeDetectedFile(platform::Platform& platform, Quarantine& quarantine,
                                  const Detection& detection, ThreatAction action);

class ThreatResponse {
public:
  ThreatResponse(platform::Platform& platform, const std::string& appFolder)
      : p_(platform), log_(platform, appFolder), quarantine_(platform, appFolder) {}

  /// Called after a detection is logged (and told of), right before its file is deleted or
  /// quarantined.
  std::function<void(const std::string& path)> beforeAction;

  /// Keeps one snapshot of the process table, taken at the first detection, for ending the
  /// processes of every later one (a run's); released, each detection reads the table anew.
  void holdProcessTable();
  void releaseProcessTable();

  /// The whole response: ends the processes running the file (`endProcesses` when given, else
  /// every process of the file's name that runs that very file), logs the detection under its
  /// name and path, calls `notify`, then acts as `action` says (removeDetectedFile).
  ResponseResult respond(const Detection& detection, ThreatAction action,
                         const std::function<void()>& endProcesses = {},
                         const std::function<void()>& notify = {});

  ThreatLog& threatLog() { return log_; }
  Quarantine& quarantine() { return quarantine_; }

private:
  platform::Platform& p_;
  ThreatLog log_;
  Quarantine quarantine_;
  bool holdProcesses_ = false;
  std::optional<std::vector<platform::ProcessInfo>> processes_;
};

} // namespace quorvane::threats
