// SPDX-License-Identifier: Apache-2.0
// `quorvane history` and `quorvane quarantine`: the threat log and the quarantine.
#include "cli/context.h"
#include "cli/json_lines.h"

#include "app/appfolder.h"
#include "engine/datafiles.h"
#include "engine/safelist.h"
#include "threats/quarantine.h"
#include "threats/removal.h"

#include <iostream>

namespace quorvane::cli {
namespace {

// Each field goes through printable, so a control character or stray byte in a name or path cannot
// split the line. The quarantine list puts the row number in front of it.
void printRecord(const threats::ThreatRecord& record) {
  std::cout << printable(record.name) << " | " << printable(record.date) << " | "
            << printable(record.path) << '\n';
}

/// Ticks the rows numbered (from 1) on the command line; throws CommandError for a bad number.
void tickRows(std::vector<threats::QuarantineRow>& rows, const std::vector<std::string>& numbers) {
  // stol must consume the whole text, and the value must lie within 1..rows.size(). With 3 rows,
  // "2" ticks rows[1], while "0", "4", "2x" and "abc" throw. A number given twice ticks the same
  // row again.
  for (const std::string& text : numbers) {
    std::size_t used = 0;
    long n = 0;
    try {
      n = std::stol(text, &used);
    } catch (const std::exception&) {
      // A non-numeric or out-of-range text lands here. Forcing used to 0 makes the check below
      // reject it with the same message as a bad number.
      used = 0;
    }
    if (used != text.size() || n < 1 || static_cast<std::size_t>(n) > rows.size())
      throw CommandError{"no quarantined file numbered " + text + " (see 'quorvane quarantine list')"};
    // Numbers are counted from 1, to match the list output, hence n - 1.
    rows[static_cast<std::size_t>(n - 1)].checked = true;
  }
}

/// The records of the threat log or the quarantine index; the command ends (CommandError) when
/// the file cannot be read, rather than showing nothing.
template <typename Rows> Rows readOrFail(platform::ErrorOr<Rows> rows, const char* file) {
  // An unreadable log or index ends the command, so it is never shown as if it were empty.
  if (!rows)
    throw CommandError{std::string("cannot read ") + file + ": " + rows.error().message()};
  return std::move(*rows);
}

/// A record of the threat log or the quarantine index as a JSON event.
Json recordJson(const char* event, const threats::ThreatRecord& record) {
  // Every text field goes through putText. Text the JSON library cannot write is stored as a
  // printable form plus a base64 copy.
  Json line;
  line["event"] = event;
  putText(line, "name", record.name);
  putText(line, "date", record.date);
  putText(line, "path", record.path);
  return line;
}

} // namespace

// Registers the history and quarantine commands. Each callback builds its ThreatLog or Quarantine
// only when it runs. A row that fails sets status to kExitError, and the remaining rows are still
// handled.
void addThreatCommands(CLI::App& app, Context& context, int& status) {
  auto* history = app.add_subcommand("history", "Show the threat log (name | date | path)");
  // The flag values live in shared_ptr-held bools that the callbacks capture by value. This keeps
  // them alive after this function returns, because CLI11 parses and calls the callbacks later.
  auto clear = std::make_shared<bool>(false);
  auto historyJson = std::make_shared<bool>(false);
  history->add_flag("--clear", *clear, "Delete the threat log (the threat counter stays)");
  history->add_flag("--json", *historyJson,
                    "One JSON object a line: {\"event\":\"threat\",\"name\",\"date\",\"path\"}");
  history->callback([&context, clear, historyJson] {
    threats::ThreatLog log(context.platform(), context.appFolder());
    // --clear only deletes the log and prints nothing. The listing below is skipped.
    if (*clear) {
      if (platform::Outcome cleared = log.clearScanHistory(); !cleared)
        throw CommandError{std::string("cannot delete ") + threats::kThreatLogFile + ": " +
                           cleared.message()};
      return;
    }
    for (const threats::ThreatRecord& record :
         readOrFail(log.readScanHistory(), threats::kThreatLogFile)) {
      if (*historyJson)
        writeJsonLine(std::cout, recordJson("threat", record));
      else
        printRecord(record);
    }
  });

  auto* quarantine = app.add_subcommand("quarantine", "List, restore or delete quarantined files");
  // Exactly one of list, restore or delete must follow.
  quarantine->require_subcommand(1);
  auto* list = quarantine->add_subcommand("list", "Numbered rows: name | date | original path");
  auto listJson = std::make_shared<bool>(false);
  list->add_flag("--json", *listJson,
                 "One JSON object a line: {\"event\":\"quarantined\",\"number\",\"name\","
                 "\"date\",\"path\"}");
  list->callback([&context, listJson] {
    threats::Quarantine q(context.platform(), context.appFolder());
    // The numbers are positions in the index order that readQuarantine returns. restore and delete
    // read the index again and count the same way, so a change to the index between the two runs
    // shifts the numbers.
    int n = 0;
    for (const threats::QuarantineRow& row :
         readOrFail(q.readQuarantine(), threats::kQuarantineIndexFile)) {
      ++n;
      if (*listJson) {
        Json line = recordJson("quarantined", row.record);
        line["number"] = n;
        writeJsonLine(std::cout, line);
        continue;
      }
      std::cout << n << ". ";
      printRecord(row.record);
    }
  });
  // The restore and delete subcommands share this vector; only the one that runs fills and reads
  // it.
  auto numbers = std::make_shared<std::vector<std::string>>();
  auto into = std::make_shared<std::string>();
  auto* restore = quarantine->add_subcommand(
      "restore", "Put quarantined files back (by number); nothing existing is overwritten");
  restore->add_option("N", *numbers, "Row numbers from 'quarantine list'")->required();
  restore->add_option("--to", *into,
                      "Put the files into this folder (under their own names) instead");
  restore->callback([&context, &status, numbers, into] {
    platform::Platform& p = context.platform();
    threats::Quarantine q(p, context.appFolder());
    // The rows are read fresh and ticked by number. All rows, with their checked marks, are then
    // handed to the quarantine call.
    auto rows = readOrFail(q.readQuarantine(), threats::kQuarantineIndexFile);
    tickRows(rows, *numbers);
    // Without --to, the files go back to their recorded paths. With --to, the folder is first made
    // absolute against the current directory.
    auto left = into->empty()
                    ? q.restoreQuarantined(rows)
                    : q.restoreQuarantinedTo(
                          rows, app::absolutePath(*into, p.environment.currentDirectory()));
    // left holds the rows that could not be restored, each with its problem. Each one is reported
    // and sets kExitError.
    for (const threats::QuarantineRow& row : left) {
      std::string why = threats::describeProblem(row);
      // file_exists means something already occupies the original path. --to is the way to restore
      // the file elsewhere.
      if (row.problem == std::errc::file_exists)
        why += " (see --to)";
      std::cerr << "quorvane: cannot restore " << printable(row.record.path) << ": " << why
                << "; the quarantined copy is kept\n";
      status = kExitError;
    }
  });
  auto* remove = quarantine->add_subcommand("delete", "Delete quarantined files (by number)");
  remove->add_option("N", *numbers, "Row numbers from 'quarantine list'")->required();
  remove->callback([&context, &status, numbers] {
    threats::Quarantine q(context.platform(), context.appFolder());
    auto rows = readOrFail(q.readQuarantine(), threats::kQuarantineIndexFile);
    tickRows(rows, *numbers);
    // deleteQuarantined returns the rows it could not delete. Each one is reported on standard
    // error and sets kExitError.
    for (const threats::QuarantineRow& row : q.deleteQuarantined(rows)) {
      std::cerr << "quorvane: not deleted: " << printable(row.record.path) << ": "
                << threats::describeProblem(row) << '\n';
      status = kExitError;
    }
  });
}


void addSafeAndPendingCommands(CLI::App& app, Context& context, int& status) {
  auto* safe = app.add_subcommand("safe", "The safe list: files that are never reported");
  safe->require_subcommand(1);
  auto files = std::make_shared<std::vector<std::string>>();
  auto* add = safe->add_subcommand("add", "Mark files safe (their digests go to safe.sig)");
  add->add_option("FILE", *files, "Files to mark safe")->required();
  add->callback([&context, &status, files] {
    platform::Platform& p = context.platform();
    std::vector<std::string> digests;
    // A file that cannot be fingerprinted is skipped (fingerprintNamedFile has already printed
    // why) and sets kExitError, but the other files are still added.
    for (const std::string& given : *files) {
      if (auto file = fingerprintNamedFile(p, given))
        digests.push_back(file->digest);
      else
        status = kExitError;
    }
    // This runs even when digests is empty, for example when every named file failed. A write
    // error is reported and sets kExitError.
    if (auto error = engine::appendSafeRecord(
            p.files, platform::joinPath(context.appFolder(), app::kSafeFile), digests)) {
      std::cerr << "quorvane: cannot write safe.sig: " << error.message() << '\n';
      status = kExitError;
    }
  });
  // A missing or unreadable safe.sig prints nothing and leaves the status unchanged.
  safe->add_subcommand("list", "Print the digests of the safe list")->callback([&context] {
    auto text =
        context.platform().files.readFile(platform::joinPath(context.appFolder(), app::kSafeFile));
    if (text)
      for (const std::string& digest : engine::parseSafeList(*text))
        std::cout << digest << '\n';
  });

  auto* pending = app.add_subcommand(
      "pending", "List the files left for deletion at the next start (--run: delete them now)");
  auto run = std::make_shared<bool>(false);
  pending->add_flag("--run", *run, "Delete them now; pairs whose file is gone leave the list");
  pending->callback([&context, &status, run] {
    // With --run, the deletions are carried out first and each path deleted is printed. The list
    // is then printed, and any path still on it after a run sets kExitError. Without --run, the
    // list is printed bare and the status is untouched.
    threats::ThreatRemover remover(context.platform(), context.appFolder());
    if (*run)
      for (const std::string& path : remover.carryOutPendingDeletions())
        std::cout << "deleted: " << printable(path) << '\n';
    for (const std::string& path : remover.pendingDeletions()) {
      std::cout << (*run ? "still pending: " : "") << printable(path) << '\n';
      if (*run)
        status = kExitError;
    }
  });
}

} // namespace quorvane::cli
