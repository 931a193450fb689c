// SPDX-License-Identifier: Apache-2.0
// Auto-protect.
#include "protect/autoprotect.h"

#include "app/text.h"
#include "threats/process_helpers.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace quorvane::protect {
namespace {

/// A program seen this few passes ago may still replace itself (a fork before its exec) or map
/// the program a loader starts: it is looked at again on every pass. Older ones are looked at
/// again every kSweepPasses passes (two seconds).
constexpr std::uint64_t kYoungPasses = 8;
constexpr std::uint64_t kSweepPasses = 8;
/// A process heard starting is looked at at once and again after these delays: a loader maps
/// the program it starts, and an interpreter opens its script, a moment after the start; on a
/// busy machine that moment can last a second.
constexpr std::chrono::milliseconds kLooksAfterStart[] = {
    std::chrono::milliseconds(2), std::chrono::milliseconds(10), std::chrono::milliseconds(50),
    std::chrono::milliseconds(250), std::chrono::milliseconds(1000)};
/// How long the listener waits for news before it looks whether it should stop.
constexpr auto kListenWait = std::chrono::milliseconds(100);

} // namespace

std::string isApplicationRunning(platform::Platform& platform, const std::string& name) {
  std::string wanted = app::toUpper(name);
  for (const platform::ProcessInfo& process : platform.processes.list())
    if (!process.programFile.empty() &&
        app::toUpper(process.programFile).find(wanted) != std::string::npos)
      return process.programFile;
  return {};
}

AutoProtect::AutoProtect(platform::Platform& platform, std::string appFolder,
                         engine::SignatureDatabase& signatures)
    : p_(platform), folder_(std::move(appFolder)), check_(platform, folder_, signatures),
      response_(platform, folder_) {}

AutoProtect::~AutoProtect() {
  stopWatchingStarts();
}

bool AutoProtect::toggle() {
  bool on = !enabled_;
  enabled_ = on;
  return on;
}

void AutoProtect::tick() {
  if (enabled_)
    checkNewProcesses();
}

std::size_t AutoProtect::knownCount() const {
  std::lock_guard lock(mutex_);
  return known_.size();
}

bool AutoProtect::examine(platform::ProcessId pid, Known& entry) {
  auto files = p_.processes.runningFiles(pid);
  if (!files)
    return false;
  for (const platform::RunningFile& file : *files) {
    if (file.identity.known() &&
        std::find(entry.clean.begin(), entry.clean.end(), file.identity) != entry.clean.end())
      continue; // found clean before: not read again
    if (check_.excludedRunningFile(file))
      continue; // left alone (asked again at the next look: the exclusions may change)
    engine::Verdict verdict = check_.verdictOfRunningFile(file);
    if (verdict.kind == engine::VerdictKind::NotListed && file.identity.known())
      entry.clean.push_back(file.identity);
    if (verdict.kind == engine::VerdictKind::Listed) {
      if (file.identity.known() &&
          std::find(entry.ended.begin(), entry.ended.end(), file.identity) != entry.ended.end()) {
        // Ended for this very file already and not yet gone (a second start of it may be news
        // before the end is): ended again, not reported and acted on twice.
        (void)p_.processes.terminate(pid);
        return true;
      }
      handleThreat(pid, file, verdict);
      if (file.identity.known())
        entry.ended.push_back(file.identity);
      return true;
    }
    // An unreadable file is looked at again on the next look at the process.
  }
  return false;
}

void AutoProtect::checkNewProcesses() {
  std::lock_guard lock(mutex_);
  ++pass_;
  std::vector<platform::ProcessId> running = p_.processes.ids();
  // Forget the processes that ended: a program that starts again is new again.
  std::map<platform::ProcessId, Known> still;
  std::size_t at = 0;
  for (auto& [pid, entry] : known_) {
    while (at < running.size() && running[at] < pid)
      ++at;
    if (at < running.size() && running[at] == pid)
      still.emplace(pid, std::move(entry));
  }
  known_.swap(still);

  bool sweep = pass_ % kSweepPasses == 0;
  platform::ProcessId self = platform::currentProcessId();
  for (platform::ProcessId pid : running) {
    if (pid == self)
      continue;
    auto [it, added] = known_.try_emplace(pid, Known{{}, pass_, {}});
    // The first pass checks every program running; later passes the new ones, and all of them
    // now and then (only files not found clean before are read).
    if (added || sweep || pass_ - it->second.firstSeen <= kYoungPasses)
      examine(pid, it->second);
  }
  firstPassDone_ = true;
}

bool AutoProtect::checkProcess(platform::ProcessId pid) {
  std::lock_guard lock(mutex_);
  auto [it, added] = known_.try_emplace(pid, Known{{}, pass_, {}});
  return examine(pid, it->second);
}

void AutoProtect::handleThreat(platform::ProcessId pid, const platform::RunningFile& file,
                               const engine::Verdict& verdict) {
  ReportedFile reported = reportedFile(file.path, file.nameFromProgram, file.identity);
  threats::AlertRecord record{reported.name, verdict.digest, reported.path, 0,
                              threatNameOf(verdict)};
  threats::ResponseResult result = response_.respond(
      record.detection(), threats::threatActionSetting(p_).value_or(threats::ThreatAction::Leave),
      [&] {
        // This process and every other one running this very file end; others that share its
        // name keep running.
        std::error_code failed = p_.processes.terminate(pid);
        check_.endProcessesRunning(file.identity, file.path);
        if (failed && failed != std::errc::no_such_process)
          record.pid = pid; // it could not be ended
      },
      [&] { threats::ThreatAlert(p_, folder_).showThreatAlert(record); });
  if (!result.logged)
    p_.notifier.messageBox(reported.path + ": " + threats::notLoggedText(result.logged));
  if (onThreat)
    onThreat(record);
}

std::error_code AutoProtect::watchStarts() {
  if (listener_.joinable())
    return {};
  auto watch = platform::openProcessStartWatch();
  if (!watch)
    return watch.error();
  starts_ = std::move(*watch);
  stopListening_ = false;
  listener_ = std::thread([this] { listenForStarts(); });
  return {};
}

void AutoProtect::stopWatchingStarts() {
  stopListening_ = true;
  if (listener_.joinable())
    listener_.join();
  starts_.reset();
}

void AutoProtect::listenForStarts() {
  using Clock = std::chrono::steady_clock;
  // Processes to look at again, when.
  std::vector<std::pair<Clock::time_point, std::pair<platform::ProcessId, std::size_t>>> later;
  while (!stopListening_) {
    auto wait = kListenWait;
    auto now = Clock::now();
    for (const auto& [due, what] : later)
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::max(due - now, Clock::duration::zero())));
    bool missed = false;
    std::vector<platform::ProcessId> started = starts_->waitForStarts(wait, missed);
    if (!enabled_)
      continue;
    now = Clock::now();
    for (platform::ProcessId pid : started) {
      {
        std::lock_guard lock(mutex_);
        known_[pid].firstSeen = pass_; // a new program: young again for the passes
      }
      if (!checkProcess(pid))
        later.push_back({now + kLooksAfterStart[0], {pid, 0}});
    }
    auto due = std::exchange(later, {});
    for (auto& [when, what] : due) {
      auto [pid, step] = what;
      if (when > now) {
        later.push_back({when, what});
        continue;
      }
      if (!checkProcess(pid) && step + 1 < std::size(kLooksAfterStart))
        later.push_back({now + kLooksAfterStart[step + 1], {pid, step + 1}});
    }
    if (missed)
      checkNewProcesses(); // news was lost: the whole table is looked at
  }
}

} // namespace quorvane::protect
