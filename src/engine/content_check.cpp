// The check of a file's content.
#include "engine/content_check.h"

#include "app/appfolder.h"
#include "app/text.h"
#include "engine/filekey.h"

#include <algorithm>

namespace quorvane::engine {
namespace {

Verdict notChecked(std::string why) {
  Verdict verdict;
  verdict.kind = VerdictKind::NotChecked;
  verdict.notChecked = std::move(why);
  return verdict;
}

} // namespace

std::string_view matchEngineName(MatchEngine engine) {
  switch (engine) {
  case MatchEngine::Md5:
    return "md5";
  case MatchEngine::Sha256:
    return "sha256";
  case MatchEngine::Rule:
    return "rule";
  }
  return "md5";
}

std::vector<platform::FileIdentity> ownProgramIdentities(platform::Platform& platform) {
  std::vector<platform::FileIdentity> identities;
  std::string program = platform.environment.executablePath();
  std::string folder = app::folderOf(program);
  if (folder.empty())
    return identities;
  for (const char* name : kInstalledProgramNames)
    for (const std::string& file : {std::string(name), std::string(name) + ".exe"}) // Windows'
      if (auto status = platform.files.status(platform::joinPath(folder, file));
          status && status->kind == platform::FileKind::Regular)
        identities.push_back(status->identity());
  return identities;
}

bool withinContentScope(const platform::FileStatus& status) {
  return status.kind == platform::FileKind::Regular && status.size < kSizeLimit;
}

ContentCheck::ContentCheck(platform::Platform& platform, const std::string& appFolder,
                           SignatureDatabase& signatures)
    : p_(platform), signatures_(signatures),
      safe_(platform.files, platform::joinPath(appFolder, app::kSafeFile)),
      ownPrograms_(ownProgramIdentities(platform)) {}

bool ContentCheck::lengthMayMatch(std::uint64_t size) const {
  return size < kSizeLimit && table()->mayMatchLength(size);
}

bool ContentCheck::needsReading(const platform::FileStatus& status) const {
  return needsReadingWith(*table(), status);
}

bool ContentCheck::needsReadingWith(const SignatureTable& table,
                                    const platform::FileStatus& status) const {
  if (!withinContentScope(status) || !table.mayMatchLength(status.size))
    return false; // no key carries this length: no need to read the file
  // This program's own files, under whatever name, are never threats.
  return std::find(ownPrograms_.begin(), ownPrograms_.end(), status.identity()) ==
         ownPrograms_.end();
}

Verdict ContentCheck::check(const platform::FileStatus& status, const FileOpener& open,
                            const ContentReading& reading) {
  std::shared_ptr<const SignatureTable> table = this->table(); // one table for the whole check
  if (!needsReadingWith(*table, status))
    return {};
  return read(*table, status, open, reading);
}

Verdict ContentCheck::read(const SignatureTable& table, const platform::FileStatus& status,
                           const FileOpener& open, const ContentReading& reading) {
  std::uint64_t start = p_.clock.tickCount();
  std::uint64_t resumes = p_.clock.resumeCount();
  std::uint64_t paused = 0;
  auto file = open();
  if (!file)
    return notChecked(file.error().message()); // unreadable, vanished, a link in its place
  auto hashed = hashOpenFile(p_, **file, reading.pieceSize, reading.control, &paused);
  if (!hashed) {
    if (hashed.error() == std::errc::operation_canceled) {
      Verdict cancelled = notChecked({});
      cancelled.cancelled = true;
      return cancelled;
    }
    return notChecked(hashed.error().message()); // an I/O error midway
  }
  // A file that could not be read in time is not checked, never clean. Time the whole process
  // spent stopped (Ctrl-Z, then fg) is not the file's.
  if (reading.timeLimited && p_.clock.resumeCount() == resumes &&
      p_.clock.tickCount() - start - paused > kHashTimeLimitMs)
    return notChecked(std::string(kReadTooSlowly));
  platform::FileIdentity identity = hashed->file.identity();
  // Swapped since its status was taken, or grown or shrunk: what was read is not that file.
  if ((status.identity().known() && identity != status.identity()) ||
      (reading.wholeAtStatusLength && hashed->length != status.size)) {
    Verdict changed = notChecked(std::string(kChangedWhileChecked));
    changed.identity = identity;
    return changed;
  }
  Verdict verdict;
  verdict.identity = identity;
  verdict.digest = app::toLower(digestText(hashed->digest));
  verdict.size = hashed->file.size;
  lookUp(verdict, table);
  return verdict;
}

Verdict ContentCheck::checkData(platform::InputFile& data, int pieceSize) {
  auto hashed = hashOpenFile(p_, data, pieceSize);
  if (!hashed)
    return notChecked(hashed.error().message());
  Verdict verdict;
  verdict.digest = app::toLower(digestText(hashed->digest));
  verdict.size = hashed->length;
  lookUp(verdict, *table());
  return verdict;
}

void ContentCheck::lookUp(Verdict& verdict, const SignatureTable& table) {
  if (verdict.size >= kSizeLimit)
    return; // grew to the limit while it was read: never looked up
  verdict.lookedUp = true;
  verdict.key = fileKeyText(verdict.digest, verdict.size);
  if (!table.contains(keyTextToNumber(verdict.key)))
    return;
  if (safe_.contains(verdict.digest)) {
    verdict.safeListed = true; // marked safe by the user
    return;
  }
  verdict.kind = VerdictKind::Listed;
  verdict.detection = verdict.key;
  verdict.listedIn = kMd5ListName;
}

} // namespace quorvane::engine
