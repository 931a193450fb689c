// SPDX-License-Identifier: Apache-2.0
// `quorvane monitor`: real-time protection in the foreground until interrupted.
#include "cli/context.h"
#include "cli/messages.h"
#include "cli/metrics_file.h"

#include "app/appfolder.h"
#include "engine/content_check.h"
#include "engine/datafiles.h"
#include "engine/sigtable.h"
#include "platform/stop_request.h"
#include "protect/exec_blocker.h"
#include "protect/guard_loop.h"
#include "protect/guard_state.h"
#include "scan/scan_runs.h"
#include "schedule/scheduler.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <chrono>
#include <iostream>

namespace quorvane::cli {
namespace {

/// The metrics file of a running guard, written by the guard's loop and the scheduled scan's
/// thread; nothing when none was asked for.
class GuardMetrics {
public:
  // An empty path makes every method a no-op; otherwise the scan figures already in the file are
  // taken up before anything is written back.
  GuardMetrics(platform::Platform& platform, std::string path)
      : p_(platform), path_(std::move(path)) {
    if (!path_.empty())
      metrics_.keepScansFromFile(p_.files, path_);
  }
  // Called from the schedule thread while guard() is called from the loop; the mutex serialises
  // them, and a finished scan is written at once, never throttled.
  void scanFinished(const std::string& kind, const ScanFigures& figures) {
    if (path_.empty())
      return;
    std::lock_guard lock(mutex_);
    metrics_.scanFinished(kind, figures);
    writeLocked();
  }
  /// The guard's counters now; written at most every 10 s unless `now`.
  void guard(const GuardFigures& figures, bool now) {
    if (path_.empty())
      return;
    std::lock_guard lock(mutex_);
    metrics_.guard(figures);
    auto at = std::chrono::steady_clock::now();
    // Unless `now` or nothing has been written yet, a write within 10 s of the last is skipped;
    // the figures are still recorded in metrics_ and go out with the next write. Example: written
    // at 0 s, a call at 4 s is skipped, one at 11 s writes.
    if (!now && written_ && at - lastWrite_ < std::chrono::seconds(10))
      return;
    writeLocked();
  }

private:
  // Caller must hold mutex_. lastWrite_ is set before the write, so a failing file is retried, and
  // reported, at most every 10 s through guard().
  void writeLocked() {
    lastWrite_ = std::chrono::steady_clock::now();
    written_ = true;
    if (std::error_code error = metrics_.write(p_.files, path_))
      tell(std::cerr, MessageEvent::Problem, "quorvane: " + printable(path_) + ": " + error.message());
  }
  platform::Platform& p_;
  std::string path_;
  std::mutex mutex_;
  MetricsFile metrics_;
  std::chrono::steady_clock::time_point lastWrite_;
  bool written_ = false;
};

/// The scheduled scan on a thread of its own, with a platform of its own (its own connection to
/// the registry store), so that protection goes on while a scan runs.
class ScheduleThread {
public:
  ScheduleThread(std::string folder, GuardMetrics& metrics)
      : folder_(std::move(folder)), metrics_(metrics) {
    // thread_ is declared last, so folder_, metrics_, mutex_, wake_ and stop_ are all initialised
    // before run() starts on the new thread.
    thread_ = std::thread([this] { run(); });
  }
  // stop_ is only looked at between ticks, so a scheduled scan already running is finished before
  // the join returns.
  ~ScheduleThread() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

private:
  void run() {
    // The platform, notifier and signature database are built on this thread itself, so the only
    // object shared with the guard loop is metrics_.
    platform::SystemPlatform system(folder_);
    StdoutNotifier notifier(false, false);
    platform::Platform p = platform::withNotifier(system.get(), notifier);
    engine::SignatureDatabase signatures(p.files, platform::joinPath(folder_, app::kVirSigFile));
    // Each scan reloads the signature table first and uses a fresh runner with the app folder's
    // file keys; the metrics label is "quick" only for startQuickScan, any other start is recorded
    // as "smart".
    auto scan = [&](const char* name, int (scan::ScanRunner::*start)()) {
      signatures.loadSignatureTable();
      scan::ScanRunner runner(p, folder_, signatures);
      runner.useAppFolderFileKeys();
      tell(std::cout, MessageEvent::Info, "Scheduled scan: " + std::string(name) + " started");
      auto started = std::chrono::steady_clock::now();
      int found = (runner.*start)();
      metrics_.scanFinished(start == &scan::ScanRunner::startQuickScan ? "quick" : "smart",
                            finishedScanFigures(p.clock, runner.state(), found, started));
      tell(std::cout, MessageEvent::Info,
           "Scheduled scan: " + std::string(name) + " finished, " + std::to_string(found) +
               " threats found");
    };
    schedule::Scheduler scheduler(p,
                                  {{},
                                   [&] { scan("Quick Scan", &scan::ScanRunner::startQuickScan); },
                                   [&] { scan("Smart Scan", &scan::ScanRunner::startSmartScan); }});
    std::unique_lock lock(mutex_);
    // The lock is released while loading and ticking so the destructor can set stop_; the schedule
    // is reloaded on passes 0, 10, 20 and so on. `second` counts passes, not wall time, so a long
    // scan inside tick() stretches it.
    for (int second = 0; !stop_; ++second) {
      lock.unlock();
      if (second % 10 == 0)
        scheduler.loadSchedule(); // a schedule stored meanwhile is taken up
      scheduler.tick();
      lock.lock();
      // With the predicate, a stop set while the lock was released ends the wait at once instead
      // of sleeping the full second.
      wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; });
    }
  }

  std::string folder_;
  GuardMetrics& metrics_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

/// Why blocking could not start, for people.
std::string blockingUnavailable(std::error_code error) {
  // The error from openExecGate is compared with portable std::errc conditions; any other error
  // falls back to its own message.
  if (error == std::errc::operation_not_permitted)
    return "it needs root (CAP_SYS_ADMIN)";
  if (error == std::errc::function_not_supported || error == std::errc::invalid_argument)
    return "this kernel cannot ask before a program starts (Linux 5.0 or later is needed)";
  if (error == std::errc::not_supported)
    return "this system cannot ask before a program starts";
  return error.message();
}

/// The blocking guard and the gate it answers, while they run; the state file says so to the
/// desktop program for as long as it lives.
struct BlockingGuard {
  // Both stay null unless the gate opened; the blocker is built on *gate and is tested for null
  // wherever blocking matters below.
  std::unique_ptr<platform::ExecGate> gate;
  std::unique_ptr<protect::ExecBlocker> blocker;
};

/// Tells how many stored exclusions the guard honours (at the start only when there are any), and
/// each one it cannot use.
void tellExclusions(const scan::PathExclusions& exclusions, bool changed) {
  // At the start (changed false) the count is told only when there are exclusions or refused ones;
  // after a change it is always told, even when it is 0.
  if (changed || exclusions.size() > 0 || !exclusions.refused().empty())
    tell(std::cout, MessageEvent::Info,
         "Exclusions: " + std::to_string(exclusions.size()) +
             " left alone by the guard ('quorvane exclude list' shows them)");
  for (const scan::PathExclusions::Refused& refused : exclusions.refused())
    tell(std::cerr, MessageEvent::Problem,
         "quorvane: the stored exclusion " + printable(refused.expression) +
             " is not used: " + printable(refused.problem));
}

} // namespace

void addMonitorCommand(CLI::App& app, Context& context, int& status) {
  auto* cmd = app.add_subcommand(
      "monitor", "Guard in the foreground until interrupted: check every program that starts "
                 "and every USB drive that arrives, and run the scheduled scan; one line per "
                 "threat");
  // Each option lives in a shared pointer captured by the callback, which runs after this function
  // has returned.
  auto noDrives = std::make_shared<bool>(false);
  cmd->add_flag("--no-drives", *noDrives, "Leave arriving drives alone");
  auto block = std::make_shared<bool>(false);
  cmd->add_flag("--block", *block,
                "Refuse a listed program before it runs (Linux, root): every mounted file "
                "system asks the guard before it starts a program; without the privilege the "
                "guard checks programs after they start");
  auto blockFolders = std::make_shared<std::vector<std::string>>();
  cmd->add_option("--block-folder", *blockFolders,
                  "With --block: guard only the programs directly in this folder (repeatable; "
                  "for trying the guard without covering the whole machine)")
      ->allow_extra_args(false);
  auto stateFile = std::make_shared<std::string>();
  cmd->add_option("--state-file", *stateFile,
                  "Write the guard's mode to this file while it runs (the system unit's "
                  "/run/quorvane/guard.state, which the desktop program shows)");
  auto metricsFile = std::make_shared<std::string>();
  cmd->add_option("--metrics-file", *metricsFile,
                  "Write the guard's counters (starts checked, refused, let through, cache hits) "
                  "and the scheduled scans' figures to this file in Prometheus's text format, "
                  "for node_exporter's textfile collector, every 10 s while it runs");
  cmd->callback([&context, &status, noDrives, block, blockFolders, stateFile, metricsFile] {
    StdoutNotifier notifier(false, false); // nobody is there to answer
    platform::Platform p = platform::withNotifier(context.platform(), notifier);
    const std::string& folder = context.appFolder();
    engine::SignatureDatabase signatures(p.files, platform::joinPath(folder, app::kVirSigFile));
    signatures.loadSignatureTable();

    protect::GuardLoop guard(p, folder, signatures, {.watchDrives = !*noDrives});
    // Stop requests are caught before the gate opens and the loop starts, so the stopWhen test set
    // below can see one.
    platform::catchStopRequests();

    BlockingGuard blocking;
    std::string mode = "polling: programs are checked after they start";
    // Without --block, or when the gate cannot open, mode keeps the polling text and
    // blocking.blocker stays null.
    if (*block) {
      platform::ExecGateOptions options;
      options.folders = *blockFolders;
      options.exempt.push_back(p.environment.executablePath());
      auto gate = platform::openExecGate(options);
      if (gate) {
        blocking.gate = std::move(*gate);
        blocking.blocker =
            std::make_unique<protect::ExecBlocker>(p, *blocking.gate, folder, signatures);
        // The guard may have no file-key cache; then the blocker runs without one.
        if (engine::FileKeyCache* cache = guard.fileKeyCache()) {
          cache->load(); // before the gate's first start (the loop's start() loads it once)
          blocking.blocker->useFileKeyCache(cache);
        }
        // The guard is declared before `blocking`, so it outlives the blocker that points at its
        // exclusions and cache.
        blocking.blocker->useExclusions(&guard.exclusions());
        blocking.blocker->start();
        mode = "blocking: listed programs are refused before they run (" +
               blocking.gate->coverage() + "); programs already running are checked too";
      } else {
        mode += " (blocking is off: " + blockingUnavailable(gate.error()) + ")";
      }
    }
    // The state file is written once, holding whether blocking is on, this process's id and the
    // mode text; a failed write is reported and monitoring goes on.
    if (!stateFile->empty())
      if (std::error_code error = p.files.writeFile(
              *stateFile, protect::guardStateText(
                              {blocking.blocker != nullptr, platform::currentProcessId(), mode})))
        tell(std::cerr, MessageEvent::Problem,
             "quorvane: " + printable(*stateFile) + ": " + error.message());
    // A relative metrics path is resolved once against the current directory; an empty option
    // gives GuardMetrics an empty path, which turns it off.
    GuardMetrics metrics(p, metricsFile->empty()
                                ? std::string()
                                : app::absolutePath(*metricsFile,
                                                    p.environment.currentDirectory()));
    auto writeGuardMetrics = [&](bool now) {
      GuardFigures figures;
      figures.updatedSeconds = unixSeconds(p.clock);
      figures.blocking = blocking.blocker != nullptr;
      if (blocking.blocker) {
        protect::ExecBlockerCounts counts = blocking.blocker->counts();
        // Example: allowed 100, refused 2, overBudget 3, unchecked 1 gives let through 4 and
        // checked 100 + 2 - 4 = 98.
        figures.startsLetThrough = counts.overBudget + counts.unchecked;
        figures.startsChecked = counts.allowed + counts.refused - figures.startsLetThrough;
        figures.startsRefused = counts.refused;
        // Cache hits add the blocker's two answers from memory, fromCache and fromFileKeys.
        figures.cacheHits = counts.fromCache + counts.fromFileKeys;
      }
      // Without blocking, the figures carry only the time and blocking false, the counters left at
      // their defaults.
      metrics.guard(figures, now);
    };
    // Runs after every loop tick and once more after the blocker stops; each pass prints what
    // reportRefused and takeNotices return.
    auto reportBlocked = [&] {
      writeGuardMetrics(false);
      if (!blocking.blocker)
        return;
      // A start ended after it was let through is told by its notice (below), once.
      for (const threats::AlertRecord& refused : blocking.blocker->reportRefused())
        if (!refused.endedLate)
          tell(std::cout, MessageEvent::Refused,
               "Refused: " + printable(refused.path) + " (" +
                   printable(engine::detectionNameOr(refused.threatName)) + ")",
               {{"QUORVANE_PATH", refused.path},
                {"QUORVANE_MD5", refused.digest},
                {"QUORVANE_NAME", std::string(engine::detectionNameOr(refused.threatName))}});
      for (const protect::ExecBlockerNotice& notice : blocking.blocker->takeNotices()) {
        // LetThrough and Ended notices keep their own events; every other kind is told as a
        // Problem.
        MessageEvent event = notice.kind == protect::ExecBlockerNotice::Kind::LetThrough
                                 ? MessageEvent::LetThrough
                             : notice.kind == protect::ExecBlockerNotice::Kind::Ended
                                 ? MessageEvent::Ended
                                 : MessageEvent::Problem;
        std::vector<platform::JournalField> fields;
        if (!notice.path.empty())
          fields.emplace_back("QUORVANE_PATH", notice.path);
        tell(std::cerr, event, "quorvane: " + printable(notice.text), std::move(fields));
      }
    };

    // A start error does not stop monitoring: program starts are then looked for every
    // kAutoProtectTickMs and the message gives the kernel's reason.
    std::error_code unheard = guard.start();
    tell(std::cout, MessageEvent::Info,
         "Monitoring: " + std::to_string(signatures.current()->signatureCount()) +
             " signatures, " + std::to_string(guard.autoProtect().knownCount()) +
             " processes checked, " + std::to_string(guard.driveProtect().knownDrives().size()) +
             " USB drives present");
    tell(std::cout, MessageEvent::Info, "Guard mode: " + mode);
    tell(std::cout, MessageEvent::Info,
         "Program starts: " +
             (unheard ? "looked for every " + std::to_string(protect::kAutoProtectTickMs) +
                            " ms (the kernel's news of starts: " + unheard.message() + ")"
                      : std::string("checked as the kernel tells of them")));
    tellExclusions(*guard.exclusions().current(), false);
    // Set only after the first tellExclusions, so the start line uses changed false and every
    // later change is always told.
    guard.onExclusionsChanged = [](const scan::PathExclusions& now) { tellExclusions(now, true); };
    writeGuardMetrics(true);
    // The schedule thread starts only after the guard has started and the first metrics are
    // written; being a local declared after `metrics`, it is joined before the metrics it writes
    // to are destroyed.
    ScheduleThread scheduled(folder, metrics);
    // run() returns once a stop has been requested.
    guard.stopWhen = [] { return platform::stopRequested(); };
    guard.afterTick = reportBlocked;
    guard.run();
    // Order matters: stop the blocker, report its last refusals and notices, then save the file
    // keys it gathered.
    if (blocking.blocker) {
      blocking.blocker->stop();
      reportBlocked();
      guard.saveFileKeys(); // what the blocking guard read after the loop's last save
    }
    writeGuardMetrics(true);
    // Done after the final metrics write, so those metrics still show blocking on.
    blocking = {}; // closing the gate lets every start through
    // The state file is removed so it exists only while the guard runs; a failed removal is
    // reported only.
    if (!stateFile->empty())
      if (std::error_code error = p.files.removeFile(*stateFile))
        tell(std::cerr, MessageEvent::Problem,
             "quorvane: " + printable(*stateFile) + ": " + error.message());
    tell(std::cout, MessageEvent::Info, "Monitoring stopped");
    // Once the loop returns the command always ends with success, whatever was reported on the
    // way.
    status = kExitOk;
  });
}

} // namespace quorvane::cli
