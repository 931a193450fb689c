// SPDX-License-Identifier: Apache-2.0
// `quorvane`: the command-line front end. It parses options and hands over to the subsystems.
#include "app/fatal_errors.h"
#include "cli/bash_completion.h"
#include "cli/context.h"
#include "cli/messages.h"

#include <clocale>
#include <iostream>

namespace {

// Builds the command tree, parses the arguments and runs the chosen subcommand's callback within
// app.parse; it returns whatever that callback left in `status`, or kExitOk/kExitError when
// parsing or the command throws.
int runCommand(int argc, char** argv) {
  using namespace quorvane::cli;
  std::setlocale(LC_ALL, ""); // the user's date and time formats
  // Only the numeric category goes back to "C", so dates and times follow the user while printed
  // and parsed figures keep a decimal point, for example "1.5" and never "1,5".
  std::setlocale(LC_NUMERIC, "C");
  // Lives until runCommand returns, so every message of the run can reach the journal; its
  // destructor turns the routing back to lines of text.
  JournalOfStandardStreams journal; // a service's messages go to the journal with their fields

  CLI::App app{"Quorvane Antimalware: finds known malicious files by fingerprint"};
  // Exactly one subcommand is required; none or two make CLI11 throw a ParseError, handled below.
  app.require_subcommand(1);
  app.set_version_flag("--version", "quorvane " QUORVANE_VERSION "\n" + detectionEnginesLine());
  app.footer("The application folder holds the signatures, settings, history and quarantine: "
             "--home DIR, else $QUORVANE_HOME, else the program's own folder when it holds "
             "vir.sig and may be written (a portable folder), else the user's data folder: "
             "quorvane in Local AppData on Windows, $XDG_DATA_HOME/quorvane "
             "(~/.local/share/quorvane) on Linux. 'quorvane paths' tells which one is used.");
  Context context;
  app.add_option("--home", context.homeOption,
                 "Application folder (default: see below)");
  // Each command's callback writes its outcome here; it stays kExitOk when a command sets nothing.
  int status = kExitOk;
  addKeyCommand(app, context, status);
  addRegCommand(app, context, status);
  addSettingsCommand(app, context, status);
  addScanCommand(app, context, status);
  addThreatCommands(app, context, status);
  addSafeAndPendingCommands(app, context, status);
  addSigCommand(app, context, status);
  addUpdateCommand(app, context, status);
  addMonitorCommand(app, context, status);
  addScheduleCommands(app, context, status);
  addPathsCommand(app, context, status);
  addCacheCommand(app, context, status);
  addExcludeCommand(app, context, status);
  // Hidden: the build writes the installed bash completion with it, from the tables above.
  app.add_subcommand("bash-completion", "Write the bash completion of this command")
      ->group("")
      ->callback([&app] { std::cout << bashCompletionScript(app, "quorvane"); });

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // app.exit prints the help, version or parse error and returns CLI11's code; 0 (help or
    // version asked for) becomes kExitOk and any other code becomes kExitError.
    int code = app.exit(error);
    return code == 0 ? kExitOk : kExitError;
  } catch (const CommandError& error) {
    std::cerr << "quorvane: " << error.message << '\n';
    return kExitError;
  }
  return status;
}

} // namespace

int main(int argc, char** argv) {
  // Set up before anything runs, so an error that escapes every handler still ends with a message.
  quorvane::app::endUnhandledErrorsWithAMessage("quorvane");
  try {
    return runCommand(argc, argv);
  } catch (...) {
    return quorvane::app::reportFatalError("quorvane");
  }
}
