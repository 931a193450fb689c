// SPDX-License-Identifier: Apache-2.0
// `exeupdt`: the updater program started by "Run Live update". It runs the signature update
// without asking and without a window, on the application folder it is given through
// QUORVANE_HOME (else its own folder).
#include "app/fatal_errors.h"
#include "cli/context.h"
#include "cli/messages.h"

#include <clocale>
#include <iostream>

int main() {
  using namespace quorvane::cli;
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  quorvane::app::endUnhandledErrorsWithAMessage("exeupdt");
  try {
    JournalOfStandardStreams journal;
    Context context;
    return runSignatureUpdate(context, true);
  } catch (const CommandError& error) {
    std::cerr << "exeupdt: " << error.message << '\n';
    return kExitError;
  } catch (...) {
    return quorvane::app::reportFatalError("exeupdt");
  }
}
