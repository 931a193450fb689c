// SPDX-License-Identifier: Apache-2.0
// Installing a downloaded malware database.
#include "update/database_install.h"

#include "app/appfolder.h"
#include "update/signed_files.h"

namespace quorvane::update {

DatabaseInstall installDatabase(platform::Platform& platform, const UpdateServer& server,
                                const std::string& appFolder, std::string_view url,
                                bool removeLineBreaks, const std::vector<std::string>& keys,
                                std::optional<int> updateNumber, const ProgressFn& progress) {
  DatabaseInstall result;
  auto download = downloadToFile(platform.http, platform.files, server, url, removeLineBreaks,
                                 appFolder, progress);
  if (!download) {
    result.outcome = {download.error(), download.message()};
    return result;
  }
  // Each step is recorded before it is tried, so on failure `reached` names the step that stopped
  // the install; a read-back error here leaves it at Shape.
  result.reached = InstallStep::Shape;
  auto shape = download->file->readBack();
  if (!shape) {
    result.outcome = {shape.error(), "it could not be read back (" + shape.error().message() + ")"};
    return result;
  }
  // The shape check reads the first read-back to its end, so the signature check below takes a
  // second one.
  if (platform::Outcome checked = checkSignatureDownload(**shape); !checked) {
    result.outcome = std::move(checked);
    return result;
  }
  // With no trusted keys the signature step is skipped, and `reached` goes straight from Shape to
  // Install.
  if (!keys.empty()) {
    result.reached = InstallStep::Signature;
    auto bytes = download->file->readBack();
    platform::Outcome signedBy =
        bytes ? checkDownloadedFileSignature(platform.http, server, url, **bytes, download->size,
                                             keys, updateNumber)
              : platform::Outcome(bytes.error(),
                                  "it could not be read back (" + bytes.error().message() + ")");
    if (!signedBy) {
      result.outcome = std::move(signedBy);
      return result;
    }
  }
  result.reached = InstallStep::Install;
  // Under the lock every writer of the folder's signature files takes: the rename lands between
  // their read-modify-write cycles, never inside one.
  platform::DataFilesLock lock(platform.files, appFolder);
  // The rename happens only after every check passed. On any return before it, the temporary file
  // is still owned by `download` and is not put in place, so vir.sig stays as it was.
  if (std::error_code error = download->file->putInPlace(app::kVirSigFile)) {
    result.outcome = error;
    return result;
  }
  result.reached = InstallStep::Done;
  return result;
}

} // namespace quorvane::update
