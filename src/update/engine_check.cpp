// SPDX-License-Identifier: Apache-2.0
// The engine check of a normal start.
#include "update/engine_check.h"

#include "app/settings.h"
#include "app/text.h"
#include "update/database_install.h"
#include "update/signed_files.h"

namespace quorvane::update {

EngineCheckResult runEngineCheck(platform::Platform& platform, const std::string& appFolder,
                                 engine::SignatureDatabase& database, const ProgressFn& progress,
                                 bool tellFailure) {
  EngineCheckResult result;
  // The first load only measures the table; it is loaded again at the end.
  database.loadSignatureTable();
  // Only the downloaded keys count: the user's own list is no malware database.
  result.countBefore = result.countAfter = database.downloadedSignatureCount();
  // With more than kEngineThreshold keys nothing is shown or fetched: with 3 keys it returns here,
  // with 2 it downloads. countAfter then equals countBefore.
  if (result.countBefore > kEngineThreshold)
    return result;

  platform.notifier.messageBox(std::string(kNoEngineText),
                               {std::string(kNoEngineTitle), platform::MessageIcon::Critical});
  app::SettingsStore settings(platform);
  UpdateServer server = updateServerOf(settings);
  TrustedKeys trust = trustedKeys(platform.files, appFolder);
  result.authenticated = trust.demanded();
  result.trustedKeyCount = trust.keys.size();
  // A trust problem refuses the download before anything is fetched, recorded as NotSigned.
  if (trust.problem) {
    result.download = {UpdateError::NotSigned, "no download can be trusted: " + *trust.problem};
  } else {
    DatabaseInstall install =
        installDatabase(platform, server, appFolder, server.url(kFirstDatabasePath), false,
                        trust.keys, std::nullopt, progress);
    // The step's text is wrapped around the install's message, and the install's error code is
    // kept.
    auto failed = [&](const std::string& what) {
      result.download = {install.outcome.error(), what + " (" + install.outcome.message() + ")"};
    };
    switch (install.reached) {
    case InstallStep::Download:
      failed("the malware database could not be downloaded");
      break;
    case InstallStep::Shape:
      failed("the downloaded malware database is not a signature file");
      break;
    case InstallStep::Signature:
      failed("the downloaded malware database is not signed by a trusted key");
      break;
    case InstallStep::Install:
      failed("vir.sig could not be written");
      break;
    case InstallStep::Done:
      result.downloaded = true;
      break;
    }
  }
  // A successful install leaves `download` done, so no box is shown. With tellFailure false, the
  // caller reports the failure itself.
  if (!result.download && tellFailure)
    platform.notifier.messageBox(result.download.message() +
                                     ". The program goes on with the signatures it has.",
                                 {std::string(kNoEngineTitle), platform::MessageIcon::Critical});
  // The table is reloaded after success and failure alike, so countAfter reflects whatever vir.sig
  // now holds.
  database.loadSignatureTable();
  result.countAfter = database.downloadedSignatureCount();
  return result;
}

std::string missingDatabaseAdvice(platform::Platform& platform, const EngineCheckResult& result) {
  // The setting is shown as written; a blank one is called the default update server.
  std::string server(app::trimBlanks(app::SettingsStore(platform).setting("update server")));
  return result.download.message() + ", so nothing can be detected yet.\r\rUpdates come from " +
         (server.empty() ? std::string("the default update server") : server) +
         ". To use a mirror, set \"update server\" in the settings (quorvane settings "
         "\"update server\" https://HOST); to use a list of your own, build the database with "
         "quorvane sig build. The main page shows the state until a database is installed.";
}

} // namespace quorvane::update
