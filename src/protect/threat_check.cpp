// SPDX-License-Identifier: Apache-2.0
// The check of one file by real-time protection.
#include "protect/threat_check.h"

#include "app/appfolder.h"
#include "app/text.h"

#include <algorithm>

namespace quorvane::protect {

ThreatCheck::ThreatCheck(platform::Platform& platform, const std::string& appFolder,
                         engine::SignatureDatabase& signatures)
    : p_(platform), check_(platform, appFolder, signatures) {}

std::string threatNameOf(const engine::Verdict& verdict) {
  return std::string(engine::detectionNameOr(verdict.name));
}

// An unhashable file gives an empty string, which callers can test, instead of an error.
std::string lowerDigestOf(platform::Platform& platform, const std::string& path) {
  auto digest = engine::hashFile(platform, path);
  return digest ? app::toLower(engine::digestText(*digest)) : std::string();
}

// Unreadable files give NotChecked carrying the error text; a file that needs no reading gives a
// default verdict. The order is status, needsReading, file-key cache, open, identity comparison,
// then verdictOf.
engine::Verdict ThreatCheck::verdictOfRunningFile(const platform::RunningFile& file) {
  engine::Verdict unreadable;
  unreadable.kind = engine::VerdictKind::NotChecked;
  // The status first: most files carry no listed length and are not opened at all.
  bool cacheAsked = false;
  // Only a file without a source root is looked at by its source path before opening; otherwise
  // the status steps are skipped.
  if (file.sourceRoot.empty()) {
    auto status = p_.files.status(file.source);
    if (!status) {
      unreadable.notChecked = status.error().message();
      return unreadable;
    }
    if (!check_.needsReading(*status))
      return {};
    // The very file the process runs, in a version the file-key cache knows: not opened either.
    if (file.identity.known() && status->identity() == file.identity) {
      if (std::optional<engine::Verdict> known = cachedVerdictOf(*status))
        return *known;
      // Records that the cache was consulted without an answer; verdictOf receives this as its
      // last argument.
      cacheAsked = true;
    }
  }
  auto opened = p_.processes.openRunningFile(file);
  if (!opened) {
    unreadable.notChecked = opened.error().message();
    return unreadable;
  }
  // The opened file is not the one the process runs (replaced in between), so it is not judged in
  // its place.
  if (file.identity.known() && (*opened)->status().identity() != file.identity) {
    unreadable.notChecked = engine::kChangedWhileChecked;
    return unreadable;
  }
  platform::FileStatus status = (*opened)->status();
  // The opener hands the already-open file over once; a second call finds `held` moved-from and
  // gets bad_file_descriptor.
  std::unique_ptr<platform::InputFile> held = std::move(*opened);
  return verdictOf(
      status,
      [&held]() -> platform::ErrorOr<std::unique_ptr<platform::InputFile>> {
        if (!held)
          return std::errc::bad_file_descriptor;
        return std::move(held);
      },
      engine::kDefaultPieceSize, cacheAsked);
}

std::vector<platform::ProcessId>
ThreatCheck::endProcessesRunning(const platform::FileIdentity& identity, const std::string& path) {
  std::vector<platform::ProcessId> ended;
  platform::ProcessId self = platform::currentProcessId();
  for (platform::ProcessId pid : p_.processes.ids()) {
    if (pid == self || pid == 1)
      continue; // never this program, never the system's first process
    auto files = p_.processes.runningFiles(pid);
    if (!files)
      continue;
    bool runs = std::any_of(files->begin(), files->end(), [&](const platform::RunningFile& file) {
      return identity.known() ? file.identity == identity : !path.empty() && file.path == path;
    });
    if (runs && !p_.processes.terminate(pid))
      ended.push_back(pid);
  }
  return ended;
}

// A program-chosen name gets kProgramChosenMark with one leading '/' dropped and no path, e.g.
// "/x" becomes the mark plus "x". Otherwise the file name after the deleted mark is removed, or,
// if that is empty, a text naming inode and device.
ReportedFile reportedFile(const std::string& path, bool nameFromProgram,
                          const platform::FileIdentity& identity) {
  if (nameFromProgram) {
    std::string_view chosen = path;
    if (chosen.starts_with('/'))
      chosen.remove_prefix(1);
    return {std::string(kProgramChosenMark) + std::string(chosen), {}};
  }
  std::string_view name = app::fileNameOf(platform::withoutDeletedMark(path).first);
  if (!name.empty())
    return {std::string(name), path};
  return {"[no path] inode " + std::to_string(identity.inode) + " on device " +
              std::to_string(identity.device),
          path};
}

engine::Verdict ThreatCheck::verdictOfFileAt(const std::string& path) {
  auto status = p_.files.status(path);
  // A file that cannot be stat'ed gives a default verdict, not NotChecked as verdictOfRunningFile
  // returns.
  if (!status)
    return {};
  return verdictOf(
      *status, [&] { return p_.files.openRead(path); }, engine::kDefaultPieceSize);
}

bool ThreatCheck::excludedPath(const std::string& path) const {
  // Without exclusions nothing is excluded.
  return exclusions_ && exclusions_->current()->leavesAlone(path);
}

bool ThreatCheck::excludedRunningFile(const platform::RunningFile& file) const {
  // Only an unknown identity, with no source root and an excluded path, needs the source stat'ed
  // for an identity; if that fails the file counts as not excluded.
  if (file.identity.known() || !file.sourceRoot.empty() || !excludedPath(file.path))
    return excludedRunningFile(file.path, file.nameFromProgram, file.identity);
  auto reached = p_.files.status(file.source);
  return reached && excludedRunningFile(file.path, file.nameFromProgram, reached->identity());
}

// Both the given path and its canonical form must be excluded, and the canonical file must be
// regular with the running file's identity, so a name that resolves elsewhere or a replaced file
// is still checked.
bool ThreatCheck::excludedRunningFile(const std::string& path, bool nameFromProgram,
                                      const platform::FileIdentity& identity) const {
  if (!exclusions_ || nameFromProgram || path.empty() || !identity.known())
    return false;
  std::shared_ptr<const scan::PathExclusions> exclusions = exclusions_->current();
  if (!exclusions->leavesAlone(path))
    return false; // the usual answer, without a look at the file system
  auto here = p_.files.canonicalPath(path);
  if (!here || !exclusions->leavesAlone(*here))
    return false;
  auto status = p_.files.status(*here);
  return status && status->kind == platform::FileKind::Regular && status->identity() == identity;
}

} // namespace quorvane::protect
