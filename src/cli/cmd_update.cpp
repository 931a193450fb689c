// SPDX-License-Identifier: Apache-2.0
// `quorvane update [--yes] [--live]`: bring the signatures up to date from the update server.
#include "cli/context.h"
#include "cli/json_lines.h"
#include "cli/messages.h"

#include "app/appfolder.h"
#include "engine/datafiles.h"
#include "engine/sigtable.h"
#include "update/engine_check.h"
#include "update/live_update.h"
#include "update/manual_update.h"
#include "update/signed_files.h"

#include <iostream>

namespace quorvane::cli {
namespace {

/// The download bar on a terminal's standard error, nothing elsewhere.
update::ProgressFn progressBar(platform::Platform& platform, bool json) {
  // No bar is drawn when standard output carries JSON or standard error is not a terminal; an
  // empty ProgressFn is returned instead.
  if (json || !platform.environment.errorIsTerminal())
    return {};
  // last starts at -1, so the first percent is always drawn, and repeats are dropped: 40, 40, 41
  // draws two updates. The \r rewrites the same terminal line, and 100 or more ends it with a
  // newline.
  return [last = -1](int percent) mutable {
    if (percent == last)
      return;
    last = percent;
    std::cerr << "\rDownloading: " << percent << "%" << (percent >= 100 ? "\n" : "") << std::flush;
  };
}

} // namespace

// A database with few signatures goes through the engine check and stops there. Otherwise the
// manual update runs. Either way, finish writes the summary or notes and returns the exit status.
int runSignatureUpdate(Context& context, bool assumeYes, bool json) {
  StdoutNotifier notifier(assumeYes, true, json);
  // Wrapping the platform routes the update code's messages and question through the notifier, to
  // standard output or as JSON events.
  platform::Platform p = platform::withNotifier(context.platform(), notifier);
  const std::string& folder = context.appFolder();
  engine::SignatureDatabase database(p.files, platform::joinPath(folder, app::kVirSigFile));
  // The end of the run: its outcome and the trust it ran under, as they are: whether signatures
  // were demanded (a key is trusted, or one there cannot be used), how many keys are trusted,
  // and whether anything was installed.
  auto finish = [&](const char* result, bool authenticated, std::size_t trustedKeys,
                    bool installed, int exitStatus) {
    if (json) {
      // The table is reloaded so the count in the summary reflects whatever the update installed.
      database.loadSignatureTable();
      Json line;
      line["event"] = "summary";
      line["result"] = result;
      line["signatures"] = database.current()->signatureCount();
      line["authenticated"] = authenticated;
      line["trusted_keys"] = trustedKeys;
      line["installed"] = installed;
      writeJsonLine(std::cout, line);
    } else if (std::string_view(result) == "failed") {
      tell(std::cerr, MessageEvent::UpdateFailed,
           "quorvane: the signature update failed");
    }
    // The note about missing authentication is left out after a decline.
    if (!json && !authenticated && std::string_view(result) != "declined") {
      std::cout << "Note: updates are not authenticated (no trusted key in "
                << printable(platform::joinPath(folder, update::kTrustedKeysFolder)) << ")"
                << std::endl;
    }
    return exitStatus;
  };
  update::EngineCheckResult check = update::runEngineCheck(p, folder, database, progressBar(p, json));
  // With at most kEngineThreshold signatures before the run, the engine check's outcome is final
  // and the manual update is not tried.
  if (check.countBefore <= update::kEngineThreshold)
    return finish(check.ok() ? "updated" : "failed", check.authenticated, check.trustedKeyCount,
                  check.downloaded, check.ok() ? kExitOk : kExitError);

  update::ManualUpdate manual(p, folder);
  manual.progress = progressBar(p, json);
  update::UpdateOutcome outcome = manual.checkUpdateNow();
  auto done = [&](const char* result, int exitStatus) {
    return finish(result, manual.authenticated(), manual.trustedKeyCount(), manual.installed(),
                  exitStatus);
  };
  switch (outcome) {
  case update::UpdateOutcome::Updated:
    return done("updated", kExitOk);
  case update::UpdateOutcome::UpToDate:
    return done("up_to_date", kExitOk);
  case update::UpdateOutcome::Declined:
    if (!json)
      std::cout << "Nothing was changed." << std::endl;
    // A decline exits with kExitFound (1), as the update command's help text states.
    return done("declined", kExitFound);
  case update::UpdateOutcome::Failed:
    break;
  }
  // Failed breaks out of the switch to here, as would any outcome the switch does not list.
  return done("failed", kExitError);
}

void addUpdateCommand(CLI::App& app, Context& context, int& status) {
  auto* cmd = app.add_subcommand(
      "update", "Download the malware database when it is missing, else install newer "
                "signatures from the update server (exit 0 updated or up to date, 1 declined, "
                "2 failed)");
  auto yes = std::make_shared<bool>(false);
  auto live = std::make_shared<bool>(false);
  cmd->add_flag("--yes,-y", *yes, "Answer yes to the question before checking");
  cmd->add_flag("--live", *live, "Start the separate updater program (exeupdt) and return");
  auto json = std::make_shared<bool>(false);
  cmd->add_flag("--json", *json,
                "JSON Lines on standard output: message, question and summary events");
  cmd->callback([&context, &status, yes, live, json] {
    // --live hands off to launchLiveUpdate. Its notifier answers yes and never reads input, and
    // status reflects only the bool that launchLiveUpdate returns.
    if (*live) {
      StdoutNotifier notifier(true, false);
      platform::Platform p = platform::withNotifier(context.platform(), notifier);
      status = update::launchLiveUpdate(p, context.appFolder()) ? kExitOk : kExitError;
      return;
    }
    status = runSignatureUpdate(context, *yes, *json);
  });
}

} // namespace quorvane::cli
