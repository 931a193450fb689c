// The check of one file by real-time protection.
#include "protect/threat_check.h"

#include "app/appfolder.h"
#include "app/text.h"
#include "engine/datafiles.h"
#include "engine/filekey.h"
#include "engine/fingerprint.h"
#include "scan/file_check.h"

#include <algorithm>

namespace quorvane::protect {

ThreatCheck::ThreatCheck(platform::Platform& platform, const std::string& appFolder,
                         engine::SignatureDatabase& signatures)
    : p_(platform), signatures_(signatures),
      safe_(platform.files, platform::joinPath(appFolder, app::kSafeFile)),
      ownPrograms_(scan::ownProgramIdentities(platform)) {}

std::string lowerDigestOf(platform::Platform& platform, const std::string& path) {
  auto digest = engine::hashFile(platform, path);
  return digest ? app::toLower(engine::digestText(*digest)) : std::string();
}

bool ThreatCheck::withinScope(const platform::FileStatus& status) {
  return status.kind == platform::FileKind::Regular && status.size < kSizeLimit;
}

FileVerdict ThreatCheck::verdictOf(const platform::FileStatus& status, const FileOpener& open,
                                   int pieceSize) {
  std::shared_ptr<const engine::SignatureTable> table = signatures_.current();
  if (!table->mayMatchLength(status.size))
    return {}; // no key carries this length: no need to read the file
  if (std::find(ownPrograms_.begin(), ownPrograms_.end(), status.identity()) != ownPrograms_.end())
    return {}; // this program's own files are never threats
  auto file = open();
  if (!file)
    return {FileVerdict::Kind::Unreadable, {}};
  auto hashed = engine::hashOpenFile(p_, **file, pieceSize);
  // A file that grew or shrank since its status was taken was not read as that file.
  if (!hashed || hashed->length != status.size)
    return {FileVerdict::Kind::Unreadable, {}};
  std::string digest = app::toLower(engine::digestText(hashed->digest));
  if (!table->contains(engine::fileKey(digest, status.size)) || safe_.contains(digest))
    return {};
  return {FileVerdict::Kind::Listed, std::move(digest)};
}

FileVerdict ThreatCheck::verdictOfRunningFile(const platform::RunningFile& file) {
  // The status first: most files carry no listed length and are not opened at all.
  if (file.sourceRoot.empty()) {
    auto status = p_.files.status(file.source);
    if (!status)
      return {FileVerdict::Kind::Unreadable, {}};
    if (!withinScope(*status) || !signatures_.current()->mayMatchLength(status->size))
      return {};
  }
  auto opened = p_.processes.openRunningFile(file);
  if (!opened || (file.identity.known() && (*opened)->status().identity() != file.identity))
    return {FileVerdict::Kind::Unreadable, {}};
  platform::FileStatus status = (*opened)->status();
  if (!withinScope(status))
    return {};
  std::unique_ptr<platform::InputFile> held = std::move(*opened);
  return verdictOf(
      status,
      [&held]() -> platform::ErrorOr<std::unique_ptr<platform::InputFile>> {
        if (!held)
          return std::errc::bad_file_descriptor;
        return std::move(held);
      },
      engine::kDefaultPieceSize);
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

std::optional<std::string> ThreatCheck::listedThreat(const std::string& path) {
  auto status = p_.files.status(path);
  if (!status || !withinScope(*status))
    return std::nullopt;
  FileVerdict verdict = verdictOf(
      *status, [&] { return p_.files.openRead(path); }, engine::kDefaultPieceSize);
  if (verdict.kind != FileVerdict::Kind::Listed)
    return std::nullopt;
  return std::move(verdict.digest);
}

} // namespace quorvane::protect
