// SPDX-License-Identifier: Apache-2.0
// The scan's check of one file and the recording of a detection.
#include "scan/file_check.h"

#include "app/text.h"

namespace quorvane::scan {

FileChecker::FileChecker(platform::Platform& platform, std::string appFolder,
                         engine::SignatureDatabase& signatures, scan::ScanState& state,
                         threats::ScanResults& results)
    : p_(platform), state_(state), results_(results), check_(platform, appFolder, signatures),
      response_(platform, appFolder) {
  // Constructing a checker therefore also opens archives with the default ArchiveLimits; call
  // lookInsideArchives(false) afterwards to scan without them.
  lookInsideArchives(true); // a scan looks inside archives unless told not to
}

void FileChecker::lookInsideArchives(bool look) {
  if (look)
    check_.openArchives(engine::ArchiveLimits{});
  else
    check_.closeArchives();
}

// Reads "threatfound" once for the run; an absent setting becomes Leave, and recordThreat prefers
// this over reading the setting again, though actionOverride still wins.
void FileChecker::pinTable() {
  check_.pinTable();
  response_.holdProcessTable();
  runAction_ = threats::threatActionSetting(p_).value_or(threats::ThreatAction::Leave);
}

// Clearing runAction_ makes later detections read the setting afresh each time.
void FileChecker::unpinTable() {
  check_.unpinTable();
  response_.releaseProcessTable();
  runAction_.reset();
}

// Screening, reading and recording all run here on the calling thread, with no RunControl, so this
// check cannot be paused or cancelled.
void FileChecker::checkFile(const std::string& path, std::optional<ListedFile> listed) {
  record(path, readScreened(path, screen(path, listed), nullptr, engine::kDefaultPieceSize));
}

// No listing is passed to screen, so the path's links are resolved and the file-key cache is not
// asked; the caller must hand the result to record() to have it counted.
PreparedFile FileChecker::prepare(const std::string& path, engine::RunControl* control,
                                  int pieceSize) {
  return readScreened(path, screen(path), control, pieceSize);
}

FileChecker::Screened FileChecker::screen(const std::string& path,
                                          std::optional<ListedFile> listed) {
  // The size is known before reading: a file at the limit, or of a length that no key carries,
  // is counted but never read.
  Screened screened;
  // Everything comes from the listing, so no status query is made; times the listing did not give
  // stay 0.
  if (listed) {
    screened.status.kind = platform::FileKind::Regular; // a walk lists regular files only
    screened.status.size = listed->size;
    screened.status.device = listed->identity.device;
    screened.status.inode = listed->identity.inode;
    screened.status.modifiedNs = listed->modifiedNs;
    screened.status.changedNs = listed->changedNs;
    screened.archive = listed->archive;
  } else {
    // A candidate path (a module, a startup entry) may pass through links: the file they lead
    // to is checked, and is the one acted on. A path that names nothing (a stale entry) is
    // nothing to check; one that cannot be reached is a file not checked.
    auto real = p_.files.canonicalPath(path);
    bool deleted = real && platform::withoutDeletedMark(*real).second;
    // When the resolved path carries the deleted mark, the status is taken through the given path,
    // which still reaches the file; otherwise through the resolved path.
    auto status = real ? p_.files.status(deleted ? path : *real)
                       : platform::ErrorOr<platform::FileStatus>(real.error());
    if (!status) {
      Screened unreachable;
      // A missing file leaves `problem` empty, so readScreened keeps the default verdict; any
      // other failure carries its message and becomes NotChecked.
      if (status.error() != std::errc::no_such_file_or_directory)
        unreachable.problem = status.error().message();
      return unreachable;
    }
    // Folders, devices and other non-regular entries return an empty Screened: nothing is read.
    if (status->kind != platform::FileKind::Regular)
      return {};
    screened.status = *status;
    if (deleted)
      screened.deletedFile = path;
    // `path` is set only when resolution changed it, keeping "" as "as given".
    if (*real != path)
      screened.path = std::move(*real);
  }
  // Only listed files ask the cache; a candidate path only learns whether it needs reading.
  if (!listed) {
    if (!check_.needsReading(screened.status, screened.archive))
      return {};
  } else {
    // A version the cache knows is answered here, without handing the file to a reader.
    engine::ContentCheck::Screening screening = check_.screen(screened.status, screened.archive);
    if (!screening.needsReading)
      return {};
    if (screening.cached) {
      screened.answered = std::move(screening.cached);
      return screened;
    }
  }
  // True only for a listed file the cache was asked about and could not answer, so the reading
  // does not ask again.
  screened.cacheAsked = listed.has_value();
  screened.read = true;
  return screened;
}

PreparedFile FileChecker::readScreened(const std::string& path, Screened&& screened,
                                       engine::RunControl* control, int pieceSize) {
  PreparedFile prepared;
  // A file with a problem always has `read` false, so this NotChecked verdict is returned
  // unchanged just below.
  if (!screened.problem.empty()) {
    prepared.verdict.kind = engine::VerdictKind::NotChecked;
    prepared.verdict.notChecked = screened.problem;
  }
  if (!screened.read) {
    if (screened.answered)
      prepared.verdict = std::move(*screened.answered);
    return prepared;
  }
  // Order of choice: the kernel's link to a deleted file, then the resolved path, then the path as
  // given.
  const std::string& readPath = !screened.deletedFile.empty() ? screened.deletedFile
                                : screened.path.empty()       ? path
                                                              : screened.path;
  bool throughLink = !screened.deletedFile.empty(); // the kernel's link to a deleted file
  engine::ContentReading reading = engine::scanReading(control, pieceSize);
  reading.archive = screened.archive;
  reading.cacheAsked = screened.cacheAsked;
  // The file is opened by the check through this callable, with openRead for the kernel's link and
  // openEntry otherwise.
  prepared.verdict = check_.check(
      screened.status,
      [&] { return throughLink ? p_.files.openRead(readPath) : p_.files.openEntry(readPath); },
      reading);
  prepared.path = screened.path;
  return prepared;
}

void FileChecker::record(const std::string& path, const PreparedFile& prepared) {
  bool detected = recordOne(path, prepared);
  if (onRecorded)
    onRecorded(path, detected);
}

bool FileChecker::recordOne(const std::string& path, const PreparedFile& prepared) {
  // Every recorded file is counted, read or not; a NotChecked verdict that was cancelled is
  // neither counted as not checked nor reported.
  if (observer)
    observer->checking(path, state_.filesScanned);
  ++state_.filesScanned;
  const engine::Verdict& verdict = prepared.verdict;
  if (verdict.kind == engine::VerdictKind::NotChecked && !verdict.cancelled) {
    ++state_.filesNotChecked;
    if (observer)
      observer->problem(verdict.member.empty()
                            ? path
                            : path + std::string(engine::kMemberSeparator) + verdict.member,
                        "cannot be checked: " + verdict.notChecked);
  }
  // lastKeyText changes only when a lookup actually happened.
  if (verdict.lookedUp)
    state_.lastKeyText = verdict.key;
  const std::string& digest = verdict.digest;
  if (verdict.kind != engine::VerdictKind::Listed)
    return false; // not listed, or marked safe by the user

  // The threat is acted on at the resolved path when there is one.
  const std::string& threatPath = prepared.path.empty() ? path : prepared.path;
  threats::ResponseOutcome action = recordThreat(digest, threatPath, verdict.identity).outcome;
  std::string name(app::fileNameOf(platform::withoutDeletedMark(threatPath).first));
  results_.areaThreats.push_back(digest + "|" + name + "|1");
  threats::ThreatRow& row = results_.rows.emplace_back();
  row.fileName = name;
  row.fullPath = threatPath;
  row.identity = verdict.identity;
  row.size = verdict.size;
  row.digest = digest;
  row.action = action;
  row.threatName = engine::detectionNameOr(verdict.name);
  row.engine = verdict.engine;
  row.member = verdict.member;
  // The counter becomes the total of detections in areaThreats: the third detection sets it to 3.
  // A component detection adds one to its area instead, since that area's count also holds startup
  // entries.
  int& counter = state_.counterFor(state_.counter);
  counter = static_cast<int>(results_.areaThreats.size());
  if (state_.counter == scan::ThreatCounter::Component)
    ++state_.areaCounts[state_.area]; // shares the registry area with the startup entries
  else
    state_.areaCounts[state_.area] = counter;
  if (observer)
    observer->detected(results_.rows.back(), digest);
  return true;
}

threats::ResponseResult FileChecker::recordThreat(const std::string& digest,
                                                  const std::string& path,
                                                  const platform::FileIdentity& checked) {
  std::string name(app::fileNameOf(platform::withoutDeletedMark(path).first));
  // Precedence: the command-line override, then the run's pinned setting, then the current
  // setting, and finally Leave.
  threats::ThreatAction action =
      actionOverride ? *actionOverride
      : runAction_   ? *runAction_
                     : threats::threatActionSetting(p_).value_or(threats::ThreatAction::Leave);
  // Copied on each call, so a beforeAction changed between detections takes effect on the next
  // one.
  response_.beforeAction = beforeAction;
  threats::ResponseResult result = response_.respond({name, path, digest, checked}, action);
  if (!result.logged && observer)
    observer->problem(path, threats::notLoggedText(result.logged));
  // Any action other than Quarantine is worded as "not deleted".
  if (result.outcome == threats::ResponseOutcome::Failed && observer)
    observer->problem(path, (action == threats::ThreatAction::Quarantine ? "not quarantined: "
                                                                         : "not deleted: ") +
                                result.why + "; left in place");
  return result;
}

} // namespace quorvane::scan
