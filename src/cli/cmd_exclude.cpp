// SPDX-License-Identifier: Apache-2.0
// `quorvane exclude add|remove|list`: the exclusions kept in the settings, which every scan, the
// scheduled scan, the guards and the desktop program honour.
#include "cli/context.h"

#include "app/text.h"
#include "scan/path_exclusions.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

namespace quorvane::cli {

void addExcludeCommand(CLI::App& app, Context& context, int& status) {
  auto* cmd = app.add_subcommand(
      "exclude", "Exclusions that last: paths every scan, the scheduled scan, the guards and the "
                 "desktop program leave alone, kept in the settings");
  cmd->require_subcommand(1);
  // One string is shared by add and remove; only the chosen subcommand parses PATTERN into it, and
  // the shared pointer held by both callbacks keeps it alive after this function returns.
  auto expression = std::make_shared<std::string>();
  auto* add = cmd->add_subcommand(
      "add", "Leave alone every file and folder whose path holds a match of PATTERN (the "
             "expressions of --exclude), and every file in such a folder");
  add->add_option("PATTERN", *expression, "The expression, searched anywhere in a path")
      ->required();
  add->callback([&context, &status, expression] {
    std::string problem;
    // `problem` is filled only for the Refused outcome, where it is quoted in the error.
    switch (scan::addStoredExclusion(context.platform(), *expression, problem)) {
    case scan::ExclusionEdit::Done:
      std::cout << "Excluded: " << printable(*expression) << "\n";
      break;
    case scan::ExclusionEdit::Unchanged:
      // Adding an exclusion that is already stored is reported as success, not as an error.
      std::cout << "Already excluded: " << printable(*expression) << "\n";
      break;
    case scan::ExclusionEdit::Refused:
      // A refused expression throws CommandError and ends the command, whereas a storage failure
      // below only sets the error status and returns.
      throw CommandError{"exclude add " + printable(*expression) +
                         ": not a supported regular expression (" + problem + ")"};
    case scan::ExclusionEdit::NotStored:
      std::cerr << "quorvane: the exclusion could not be stored in the settings\n";
      status = kExitError;
      break;
    }
  });
  auto* remove = cmd->add_subcommand("remove", "Forget an exclusion, given as it was added");
  remove->add_option("PATTERN", *expression, "The expression, byte for byte as listed")->required();
  remove->callback([&context, &status, expression] {
    // Removal takes PATTERN exactly as listed; Refused and NotStored both end in the same failure
    // message and error status.
    switch (scan::removeStoredExclusion(context.platform(), *expression)) {
    case scan::ExclusionEdit::Done:
      std::cout << "No longer excluded: " << printable(*expression) << "\n";
      break;
    // Unchanged here means no stored exclusion equals PATTERN, which is an error, unlike Unchanged
    // for add.
    case scan::ExclusionEdit::Unchanged:
      std::cerr << "quorvane: " << printable(*expression)
                << " is not an exclusion ('quorvane exclude list' shows them)\n";
      status = kExitError;
      break;
    case scan::ExclusionEdit::Refused:
    case scan::ExclusionEdit::NotStored:
      std::cerr << "quorvane: the exclusion could not be removed from the settings\n";
      status = kExitError;
      break;
    }
  });
  cmd->add_subcommand("list", "Print the exclusions, one a line, in the order they were added")
      ->callback([&context] {
        std::optional<std::vector<std::string>> stored = scan::storedExclusions(context.platform());
        // No value means the settings could not be read; an empty list is not an error and prints
        // nothing.
        if (!stored)
          throw CommandError{"the stored exclusions cannot be read"};
        for (const std::string& text : *stored)
          std::cout << printable(text) << "\n";
        // The list is compiled only to warn about entries that cannot be used; each is still
        // printed above as stored, and the warnings go to standard error.
        scan::PathExclusions compiled(*stored);
        for (const auto& refused : compiled.refused())
          std::cerr << "quorvane: warning: " << printable(refused.expression)
                    << " is not used: " << printable(refused.problem) << "\n";
      });
}

} // namespace quorvane::cli
