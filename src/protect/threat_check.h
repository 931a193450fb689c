// SPDX-License-Identifier: Apache-2.0
// The check real-time protection makes of one file: is it a listed threat? Shared by the
// process guard, the blocking guard and the drive guard.
#pragma once

#include "engine/content_check.h"
#include "platform/platform.h"
#include "scan/path_exclusions.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::protect {

using engine::kSizeLimit;

/// Real-time protection's side of the content check: the files processes run, the processes
/// that run a file. The verdict itself is the content check's (engine::ContentCheck), read as a
/// guard reads (engine::guardReading): whole, at the length its status gave.
class ThreatCheck {
public:
  ThreatCheck(platform::Platform& platform, const std::string& appFolder,
              engine::SignatureDatabase& signatures);

  /// The verdict on a file whose status is known, read through `open` in pieces of `pieceSize`
  /// bytes. Safe to call from several threads at once.
  /// Whether a file of this status is judged at all: a regular file below the keys' or the
  /// content size limit, whichever is larger.
  bool withinScope(const platform::FileStatus& status) const {
    return status.kind == platform::FileKind::Regular &&
           status.size < std::max(engine::kSizeLimit, check_.contentLimit());
  }
  /// `cacheAsked`: the file-key cache was asked already (cachedVerdictOf) and had no answer.
  engine::Verdict verdictOf(const platform::FileStatus& status, const engine::FileOpener& open,
                            int pieceSize, bool cacheAsked = false) {
    engine::ContentReading reading = engine::guardReading(pieceSize);
    reading.cacheAsked = cacheAsked;
    return check_.check(status, open, reading);
  }
  /// The verdict on a file of this status from the file-key cache alone, without reading it;
  /// nothing when the cache does not know all the check needs (or none is in use).
  std::optional<engine::Verdict> cachedVerdictOf(const platform::FileStatus& status) {
    return check_.cachedVerdict(status, false);
  }
  /// Answers from, and keeps in, this file-key cache (null: none; it outlives the check).
  void useFileKeyCache(engine::FileKeyCache* cache) { check_.useCache(cache); }
  /// Leaves alone what the stored exclusions name (null: nothing; they outlive the check).
  void useExclusions(const scan::StoredExclusions* exclusions) { exclusions_ = exclusions; }
  /// Whether the exclusions leave alone the file at this path of this process's own view (one the
  /// guard listed itself), as a walk would: the path or a folder above it is excluded.
  bool excludedPath(const std::string& path) const;
  /// Whether the exclusions leave alone a file a process runs or starts, named as the system names
  /// it for that process. Only when that path is excluded, and so is the path it comes to in this
  /// process's own view with every link resolved, and the file there is this very file: a private
  /// root or mount namespace can show any file at any path, and such a file is checked. A name
  /// the program chose, a deleted file or one without a path is never left alone.
  bool excludedRunningFile(const std::string& path, bool nameFromProgram,
                           const platform::FileIdentity& identity) const;
  /// The same for a file a process runs; where the system told no identity, the one of the file
  /// its own link reaches (on Linux /proc/PID/...) stands for it.
  bool excludedRunningFile(const platform::RunningFile& file) const;
  /// Whether any exclusion is in use now (without one, no path needs asking about).
  bool excludesAny() const { return exclusions_ && !exclusions_->current()->empty(); }
  /// The verdict on the file at `path` (links followed): a regular file below the size limit;
  /// any other file is not listed.
  engine::Verdict verdictOfFileAt(const std::string& path);
  /// The verdict on a file a process runs, read through the system's own link to it (so a file
  /// in another mount namespace, deleted or in memory only is read all the same). A file that
  /// cannot be opened, or is another file by then, is NotChecked.
  engine::Verdict verdictOfRunningFile(const platform::RunningFile& file);
  /// Ends every process but this one and the system's first that runs the file (as its program, a
  /// mapped file or its script); `path` stands for the file where its identity is not known. The
  /// ids it ended.
  std::vector<platform::ProcessId> endProcessesRunning(const platform::FileIdentity& identity,
                                                       const std::string& path);

private:
  platform::Platform& p_;
  engine::ContentCheck check_;
  const scan::StoredExclusions* exclusions_ = nullptr;
};

/// The name and path a report gives a file: the path's last name and the path itself; a name the
/// program chose itself (an in-memory file's) is marked as such and has no path; a file without
/// a path to tell (one too long for the system to give) is named by its identity. Never an
/// empty name.
struct ReportedFile {
  std::string name;
  std::string path;
};
ReportedFile reportedFile(const std::string& path, bool nameFromProgram,
                          const platform::FileIdentity& identity);
/// The mark before a name a program chose itself.
inline constexpr std::string_view kProgramChosenMark = "[name chosen by the program] ";

/// What a listed verdict found, as the alert and the reports name it: the rule's or list's name,
/// kUnnamedThreat for a key without one.
std::string threatNameOf(const engine::Verdict& verdict);

/// The file's lower-case MD5, or "" when it cannot be read.
std::string lowerDigestOf(platform::Platform& platform, const std::string& path);

} // namespace quorvane::protect
