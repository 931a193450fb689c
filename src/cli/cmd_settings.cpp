// SPDX-License-Identifier: Apache-2.0
// `quorvane settings [NAME [VALUE]]`: list, read or store the product's settings.
#include "cli/context.h"

#include "app/settings.h"
#include "app/text.h"
#include "engine/content_rules.h"
#include "engine/hash_lists.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <utility>

namespace quorvane::cli {

// The number of positional words picks the action: none lists every stored setting, one prints a
// setting and two store one.
void addSettingsCommand(CLI::App& app, Context& context, int& status) {
  auto* cmd = app.add_subcommand(
      "settings", "List every stored setting, print one (NAME) or store one as text (NAME VALUE)");
  auto words = std::make_shared<std::vector<std::string>>();
  // CLI11 accepts at most two words here, so a third word is rejected before the callback runs.
  cmd->add_option("NAME VALUE", *words, "Setting name and new value")->expected(0, 2);
  cmd->callback([&context, &status, words] {
    app::SettingsStore store(context.platform());
    if (words->empty()) {
      // Names and values both pass through printable, so stored text is not written to the
      // terminal raw.
      for (const auto& [name, value] : store.storedSettings())
        std::cout << printable(name) << '=' << printable(value) << '\n';
      return;
    }
    const std::string& name = (*words)[0];
    // A single word is looked up with no check on the name, so a blank or unknown name still
    // prints whatever setting returns for it.
    if (words->size() == 1) {
      std::cout << printable(store.setting(name)) << '\n';
      return;
    }
    // Only storing rejects a name that is empty after trimming blanks.
    if (app::trimBlanks(name).empty())
      throw CommandError{"a setting needs a name"};
    // Known names are compared ignoring case. An unknown name only earns a note and is stored
    // anyway, with the exit status left unchanged.
    const auto& known = app::settingNames();
    bool isKnown = std::any_of(known.begin(), known.end(),
                               [&](std::string_view k) { return app::equalsIgnoreCase(k, name); });
    if (!isKnown)
      std::cerr << "quorvane: note: \"" << printable(name)
                << "\" is not a setting Quorvane reads; stored anyway\n";
    // Only a failed store sets the error status; the note about an unknown name does not.
    if (!store.setSetting(name, (*words)[1])) {
      std::cerr << "quorvane: cannot store the setting \"" << printable(name) << "\"\n";
      status = kExitError;
    }
  });
}

namespace {

/// Whether a data file (or the rules folder, `folder`) of the application folder is there to be
/// used, for people. The folder is held as the engine holds it, so a link is told as a link.
std::string dataFileState(platform::FileSystem& files, const std::string& path, bool folder) {
  // A failed status call reports "absent" when the path does not exist and the error's own message
  // for anything else.
  auto status = files.status(path);
  if (!status)
    return status.error() == std::errc::no_such_file_or_directory ? "absent"
                                                                  : status.error().message();
  // A folder is expected to be a Directory and a data file a Regular file. Kind Other is described
  // separately, and any other mismatch, such as a directory where a file is expected, gives the
  // plain "not used" text.
  if (status->kind == (folder ? platform::FileKind::Directory : platform::FileKind::Regular))
    return "present";
  if (status->kind == platform::FileKind::Other)
    return "not a plain file or folder (a link?): not used";
  return folder ? "not a folder: not used" : "not a file: not used";
}

} // namespace

// The status parameter is never written, so this command leaves the exit status as it was.
void addPathsCommand(CLI::App& app, Context& context, int& /*status*/) {
  app.add_subcommand("paths", "Tell which application folder is used and why, where the "
                              "detection data lies, and which detection engines this build has")
      ->callback([&context] {
        const app::AppFolderChoice& choice = context.appFolderChoice();
        std::cout << "application folder: "
                  << (choice.folder.empty() ? "none (give --home DIR)" : printable(choice.folder))
                  << " (" << app::describeSource(choice.source) << ")\n"
                  << "shipped data: "
                  << (choice.dataFolder.empty() ? "none beside the program"
                                                : printable(choice.dataFolder))
                  << '\n';
        // Data files are only checked once a folder has been chosen. Without one, just the folder
        // lines and the engine line are printed.
        if (!choice.folder.empty()) {
          // Only looked at: telling creates nothing.
          std::unique_ptr<platform::FileSystem> files = platform::systemFileSystem();
          // A folder that fails to open does not stop the checks; each path below still gets its
          // own status.
          platform::ignoreError(files->openDataFolder(choice.folder),
                                "a folder that cannot be held tells its files' state all the same");
          std::string rules = platform::joinPath(choice.folder, engine::kRulesFolder);
          std::string rulesState = dataFileState(*files, rules, true);
          // The suffix is added only when the state is exactly "present". A missing or wrong-kind
          // rules folder is reported as is, even without a rule engine.
          if (rulesState == "present" && !engine::contentRulesBuiltIn())
            rulesState += "; this build has no rule engine: not used";
          std::cout << "rules folder: " << printable(rules) << " (" << rulesState << ")\n";
          for (auto [what, name] : {std::pair{"MD5 list names", engine::kMd5NamesFile},
                                    std::pair{"SHA-256 list", engine::kSha256ListFile}}) {
            std::string path = platform::joinPath(choice.folder, name);
            std::cout << what << ": " << printable(path) << " ("
                      << dataFileState(*files, path, false) << ")\n";
          }
        }
        // The engine line is printed whether or not an application folder was found.
        std::cout << detectionEnginesLine() << '\n';
      });
}

} // namespace quorvane::cli
