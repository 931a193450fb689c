// SPDX-License-Identifier: Apache-2.0
// `quorvane scan`, `quick` and `smart`: the options of the scans from the command line, and the
// runs they drive; what the runs print is in cli/scan_output.h.
#include "cli/context.h"
#include "cli/messages.h"
#include "cli/metrics_file.h"
#include "cli/scan_output.h"

#include "app/appfolder.h"
#include "app/text.h"
#include "engine/content_check.h"
#include "engine/datafiles.h"
#include "scan/path_pattern.h"
#include "scan/scan_runs.h"
#include "scan/scan_state.h"
#include "threats/removal.h"
#include "threats/threat_list.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <unordered_set>

namespace quorvane::cli {
namespace {

/// What every scan command shares: the options, the signatures and the runner.
struct ScanOptions {
  std::vector<std::string> paths;
  std::string action;
  bool allFiles = false;
  bool noArchives = false; ///< archives are checked as files, their members left unread
  bool noCache = false;    ///< every file is read, and nothing is kept for the next run
  bool remove = false;
  bool quarantineAll = false;
  ScanOutputOptions output;
  bool recursive = false; ///< accepted for habit: folders are always walked whole
  std::vector<std::string> excludeFiles;
  std::vector<std::string> excludeFolders;
  std::vector<std::string> fileLists;
  bool nullSeparated = false; ///< the lists' names end in NUL bytes (find -print0)
  std::string log;
  std::string metricsFile; ///< the Prometheus text file this run's figures go to
};

void addArchiveOption(CLI::App* cmd, ScanOptions& options) {
  cmd->add_flag("--no-archives", options.noArchives,
                "Do not look inside archives (zip, tar, gzip, 7z, ...): the default patterns "
                "leave them out, and --all-files checks each as a file of its own");
  cmd->add_flag("--no-cache", options.noCache,
                "Read every file, neither answering from the file-key cache nor adding to it "
                "(also the setting \"file key cache\" off)");
}

void addActionOption(CLI::App* cmd, ScanOptions& options) {
  cmd->add_option("--action", options.action,
                  "What to do with a threat for this run (default: the threatfound setting)")
      ->check(CLI::IsMember({"leave", "delete", "quarantine"}));
  auto* remove = cmd->add_flag("--remove", options.remove,
                               "After the run, remove every detected threat (delete)");
  cmd->add_flag("--quarantine-all", options.quarantineAll,
                "After the run, quarantine and remove every detected threat")
      ->excludes(remove);
}

/// The output options every scan command takes.
void addOutputOptions(CLI::App* cmd, ScanOptions& options) {
  cmd->add_flag("--json", options.output.json,
                "JSON Lines on standard output: one object per event (found, not_checked, "
                "problem, hidden_registry_name, scheduled_for_deletion, summary); see the README");
  cmd->add_flag("-i,--infected", options.output.infectedOnly,
                "Print only detections and problems (no progress, no summary)");
  cmd->add_flag("--no-summary", options.output.noSummary, "Leave out the summary at the end");
  cmd->add_option("--log", options.log, "Append what standard output shows to this file as well");
  cmd->add_option("--metrics-file", options.metricsFile,
                  "Write this run's figures (end time, duration, files scanned, threats, not "
                  "checked, by kind of scan) to this file in Prometheus's text format, for "
                  "node_exporter's textfile collector; replaced whole, never half written");
}

/// Puts a finished run's figures in the metrics file, when one was asked for; a file that
/// cannot be written is said, and the run's outcome stands.
void writeScanMetrics(Context& context, const ScanOptions& options, const std::string& kind,
                      const scan::ScanState& state, int threats,
                      std::chrono::steady_clock::time_point started) {
  if (options.metricsFile.empty())
    return;
  platform::Platform& p = context.platform();
  std::string path = app::absolutePath(options.metricsFile, p.environment.currentDirectory());
  MetricsFile metrics;
  metrics.keepScansFromFile(p.files, path);
  metrics.scanFinished(kind, finishedScanFigures(p.clock, state, threats, started));
  if (std::error_code error = metrics.write(p.files, path))
    tell(std::cerr, MessageEvent::Problem,
         "quorvane: " + printable(options.metricsFile) + ": " + error.message());
}

/// --remove and --quarantine-all: every detected row is ticked and removed.
void removeDetected(scan::ScanRunner& runner, platform::Platform& p, const std::string& home,
                    const ScanOptions& options, CliObserver& observer) {
  if (!options.remove && !options.quarantineAll)
    return;
  threats::tickAllThreats(runner.results(), true);
  threats::ThreatRemover remover(p, home);
  for (const std::string& path : remover.removeSelectedThreats(
           runner.results(), runner.autostartReferences(),
           options.quarantineAll ? threats::RemovalMode::Quarantine : threats::RemovalMode::Delete))
    observer.scheduledForDeletion(path);
  for (const std::string& path : remover.leftAlone())
    observer.problem(path, "not removed: the file changed after it was checked; left in place");
}

/// An expression given on the command line; one that is refused ends the command.
std::shared_ptr<const scan::PathPattern> compiledPattern(const std::string& text,
                                                         const char* option) {
  std::string problem;
  std::shared_ptr<const scan::PathPattern> pattern = scan::PathPattern::compile(text, problem);
  if (!pattern)
    throw CommandError{std::string(option) + " " + printable(text) +
                       ": not a supported regular expression (" + problem + ")"};
  return pattern;
}

/// Leaves out of the walks the files and folders whose path matches an --exclude or
/// --exclude-dir expression (searched anywhere in the path, as grep does). Each folder's path is
/// matched once, when its parent is listed; what is inside a left-out folder is never matched.
void applyExclusions(scan::ScanRunner& runner, const ScanOptions& options) {
  auto matcher = [](const std::vector<std::string>& texts, const char* option) {
    std::vector<std::shared_ptr<const scan::PathPattern>> patterns;
    for (const std::string& text : texts)
      patterns.push_back(compiledPattern(text, option));
    return [patterns = std::move(patterns)](const std::string& path) {
      return std::any_of(patterns.begin(), patterns.end(),
                         [&](const auto& pattern) { return pattern->foundIn(path); });
    };
  };
  if (!options.excludeFiles.empty())
    runner.excludedFile = matcher(options.excludeFiles, "--exclude");
  if (!options.excludeFolders.empty())
    runner.excludedFolder = matcher(options.excludeFolders, "--exclude-dir");
}

/// Runs `body` with a runner over the application folder's signatures, printing detections and
/// the progress line through `body`'s observer; returns what `body` returns.
template <typename Body> int withRunner(Context& context, const ScanOptions& options, Body&& body) {
  platform::Platform& p = context.platform();
  const std::string& home = context.appFolder();
  std::optional<LoggedOutput> logged;
  if (!options.log.empty())
    logged.emplace(p.files, app::absolutePath(options.log, p.environment.currentDirectory()),
                   options.log);
  CliObserver observer(p.environment.errorIsTerminal(), options.output);
  std::string virSig = platform::joinPath(home, app::kVirSigFile);
  engine::SignatureDatabase signatures(p.files, virSig);
  scan::ScanRunner runner(p, home, signatures);
  if (!options.noCache)
    runner.useAppFolderFileKeys(); // read while the lists load
  signatures.loadSignatureTable();
  engine::DetectionData detection = signatures.detectionData();
  if (!detection.keys->holdsAnyKey() && detection.named->md5Count() == 0 &&
      detection.named->sha256Count() == 0 && detection.rules->ruleCount() == 0)
    observer.noSignatures(virSig);
  // A rule file that does not compile is named; the others are used all the same.
  for (const engine::RuleFileProblem& problem : signatures.rules().problems())
    std::cerr << "quorvane: warning: " << engine::kRulesFolder << '/' << printable(problem.file)
              << (problem.line > 0 ? ":" + std::to_string(problem.line) : std::string()) << ": "
              << printable(problem.message) << "; its rules are not used\n";

  if (options.allFiles)
    runner.patterns = scan::kAllFilesPattern;
  if (options.noArchives) {
    runner.checker().lookInsideArchives(false);
    if (!options.allFiles)
      runner.patterns = std::string(scan::kProgramScanPatterns); // archives were walked to open
  }
  applyExclusions(runner, options);
  if (options.action == "leave")
    runner.checker().actionOverride = threats::ThreatAction::Leave;
  else if (options.action == "delete")
    runner.checker().actionOverride = threats::ThreatAction::Delete;
  else if (options.action == "quarantine")
    runner.checker().actionOverride = threats::ThreatAction::Quarantine;
  // Files left for deletion at a start go first: no system does it for us.
  for (const std::string& path : threats::ThreatRemover(p, home).carryOutPendingDeletions())
    observer.deletedAtStart(path);
  runner.checker().observer = &observer;
  int found = body(runner, p, signatures, observer);
  if (std::error_code error = runner.saveFileKeys())
    std::cerr << "quorvane: warning: the file-key cache could not be saved: " << error.message()
              << "\n";
  observer.clearProgress();
  removeDetected(runner, p, home, options, observer);
  std::cout << std::flush;
  if (logged && logged->failed()) // the run is done; that its record is not is an error
    throw CommandError{printable(options.log) + ": the log could not be written"};
  return found;
}

/// 1 when a threat was found; else 2 when something could not be checked (or failed); else 0.
int exitStatus(int found, bool incomplete) {
  return found > 0 ? kExitFound : incomplete ? kExitError : kExitOk;
}

/// The paths of the --file-list files ("-": standard input), one a line (blank lines skipped),
/// or with --null each ending in a NUL byte. A line holding a NUL byte ends the command: the name
/// it was meant to give cannot be told.
std::vector<std::string> listedPaths(platform::Platform& p, const ScanOptions& options) {
  std::vector<std::string> paths;
  for (const std::string& list : options.fileLists) {
    std::string text = list == "-" ? std::string(std::istreambuf_iterator<char>(std::cin), {})
                                   : readNamedFile(p, list);
    if (options.nullSeparated) {
      for (std::string_view rest = text; !rest.empty();) {
        std::size_t end = std::min(rest.find('\0'), rest.size());
        if (end > 0)
          paths.emplace_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
      }
      continue;
    }
    std::size_t number = 0;
    for (std::string_view line : app::splitLines(text)) {
      ++number;
      if (line.find('\0') != std::string_view::npos)
        throw CommandError{"--file-list " + printable(list) + ": line " + std::to_string(number) +
                           " holds a NUL byte (lists from find -print0 need --null)"};
      if (!line.empty())
        paths.emplace_back(line);
    }
  }
  return paths;
}

/// Standard input as a file to read, ending at `limit`, the larger of the keys' and the content
/// size limit: data that long is judged by no engine (as a file of that size), so no more of it
/// is read.
class StandardInput final : public platform::InputFile {
public:
  explicit StandardInput(std::uint64_t limit) : limit_(limit) {}
  platform::ErrorOr<std::size_t> read(void* buffer, std::size_t size) override {
    if (given_ >= limit_ ||
        !(std::cin.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size)) ||
          std::cin.gcount() > 0))
      return std::size_t{0};
    auto n = static_cast<std::size_t>(std::cin.gcount());
    given_ += n;
    return n;
  }
  platform::FileStatus status() const override { return {}; }

private:
  std::uint64_t limit_;
  std::uint64_t given_ = 0;
};

/// The data on standard input, checked as a file of its own ("stdin"): true when it is listed.
/// Nothing can be deleted or quarantined there; the detection is reported and counted.
bool checkStandardInput(platform::Platform& p, const std::string& home,
                        engine::SignatureDatabase& signatures, CliObserver& observer,
                        scan::ScanState& state, bool archives) {
  ++state.filesScanned; // one file, whatever it turns out to be
  StandardInput input(std::max(engine::kSizeLimit, engine::contentSizeLimit(p)));
  engine::ContentCheck check(p, home, signatures);
  if (archives)
    check.openArchives(engine::ArchiveLimits{});
  engine::Verdict verdict = check.checkData(input, 64 * 1024);
  if (verdict.kind == engine::VerdictKind::NotChecked)
    throw CommandError{"standard input: " + verdict.notChecked};
  if (verdict.kind != engine::VerdictKind::Listed)
    return false;
  threats::ThreatRow row;
  row.fileName = row.fullPath = "stdin";
  row.size = verdict.size;
  row.digest = verdict.digest;
  if (!verdict.name.empty())
    row.threatName = verdict.name; // else the row's own: a key without a name
  row.engine = verdict.engine;
  row.member = verdict.member;
  observer.detected(row, verdict.digest);
  return true;
}

} // namespace

void addScanCommand(CLI::App& app, Context& context, int& status) {
  auto* cmd = app.add_subcommand("scan", "Scan folders and files for known threats");
  auto options = std::make_shared<ScanOptions>();
  cmd->add_option("PATH", options->paths,
                  "Folders to walk and files to check; - checks the data on standard input");
  addActionOption(cmd, *options);
  addOutputOptions(cmd, *options);
  addArchiveOption(cmd, *options);
  cmd->add_flag("--all-files", options->allFiles, "Check every regular file, not only programs");
  cmd->add_flag("-r,--recursive", options->recursive,
                "Accepted for habit: folders are always walked with their subfolders");
  cmd->add_option("--exclude", options->excludeFiles,
                  "Leave out walked files whose path matches this regular expression, searched "
                  "anywhere in the path (repeatable; the supported syntax is in the README)")
      ->allow_extra_args(false);
  cmd->add_option("--exclude-dir", options->excludeFolders,
                  "Do not enter folders whose path (without the final /) matches this regular "
                  "expression, searched anywhere in the path (repeatable)")
      ->allow_extra_args(false);
  cmd->add_option("-f,--file-list", options->fileLists,
                  "Also check the paths in this file, one a line (- reads them from standard "
                  "input); a path listed twice is checked once")
      ->allow_extra_args(false);
  cmd->add_flag("-0,--null", options->nullSeparated,
                "The --file-list names end in NUL bytes, not line ends (find -print0)");
  cmd->callback([&context, &status, options] {
    if (options->paths.empty() && options->fileLists.empty())
      throw CommandError{"scan: name a PATH or give --file-list"};
    bool dataFromInput =
        std::find(options->paths.begin(), options->paths.end(), "-") != options->paths.end();
    bool listFromInput = std::find(options->fileLists.begin(), options->fileLists.end(), "-") !=
                         options->fileLists.end();
    if (dataFromInput && listFromInput)
      throw CommandError{"scan: - and --file-list - cannot both read standard input"};
    bool failed = false;
    long long notChecked = 0;
    auto started = std::chrono::steady_clock::now();
    int found = withRunner(
        context, *options,
        [&](scan::ScanRunner& runner, platform::Platform& p, engine::SignatureDatabase& signatures,
            CliObserver& observer) {
          std::vector<std::string> given = options->paths;
          std::vector<std::string> listed = listedPaths(p, *options);
          given.insert(given.end(), listed.begin(), listed.end());
          std::vector<std::string> targets;
          bool readStandardInput = false;
          // A path given twice (as written, or through links to one real path) is checked once. A
          // second name of the same file (a hard link) is checked as well: each name is a file that
          // is reported and acted on by that name.
          std::unordered_set<std::string> givenPaths, realPaths;
          for (const std::string& name : given) {
            if (name == "-") {
              readStandardInput = true;
              continue;
            }
            std::string path = app::absolutePath(name, p.environment.currentDirectory());
            if (!givenPaths.insert(path).second)
              continue;
            // The links of a named path are resolved once, here: what is walked and acted on is
            // then addressed by its real path.
            auto real = p.files.canonicalPath(path);
            auto st = real ? p.files.status(*real)
                           : platform::ErrorOr<platform::FileStatus>(real.error());
            std::error_code error = st ? std::error_code() : st.error();
            if (st && st->kind == platform::FileKind::Other)
              error = platform::FileError::NotRegular;
            if (error) {
              observer.unusablePath(name, error);
              failed = true;
              continue;
            }
            if (realPaths.insert(*real).second)
              targets.push_back(*real);
          }
          int threats = targets.empty() ? 0 : runner.startCustomScan(targets);
          if (readStandardInput && checkStandardInput(p, context.appFolder(), signatures, observer,
                                                      runner.state(), !options->noArchives))
            ++threats;
          observer.printSummary(runner.state(), threats, started, false);
          notChecked = runner.state().filesNotChecked;
          writeScanMetrics(context, *options, "custom", runner.state(), threats, started);
          return threats;
        });
    status = failed ? kExitError : exitStatus(found, notChecked > 0); // a bad name wins
  });

  struct RunCommand {
    const char* name;
    const char* help;
    int (scan::ScanRunner::*run)();
  };
  static const RunCommand kRuns[] = {
      {"quick", "Quick Scan: the files of every module of every running process",
       &scan::ScanRunner::startQuickScan},
      {"smart",
       "Smart Scan: memory, the system folder (setting \"windows folder\", else /usr or the "
       "Windows folder), startup entries and registered components",
       &scan::ScanRunner::startSmartScan},
  };
  for (const RunCommand& command : kRuns) {
    auto* cmd = app.add_subcommand(command.name, command.help);
    auto runOptions = std::make_shared<ScanOptions>();
    addActionOption(cmd, *runOptions);
    addOutputOptions(cmd, *runOptions);
    addArchiveOption(cmd, *runOptions);
    cmd->callback([&context, &status, runOptions, &command] {
      long long notChecked = 0;
      auto started = std::chrono::steady_clock::now();
      int found = withRunner(context, *runOptions,
                             [&](scan::ScanRunner& runner, platform::Platform&,
                                 engine::SignatureDatabase&, CliObserver& observer) {
                               int threats = (runner.*command.run)();
                               observer.printSummary(runner.state(), threats, started, true);
                               notChecked = runner.state().filesNotChecked;
                               writeScanMetrics(context, *runOptions, command.name,
                                                runner.state(), threats, started);
                               return threats;
                             });
      status = exitStatus(found, notChecked > 0);
    });
  }
}

} // namespace quorvane::cli
