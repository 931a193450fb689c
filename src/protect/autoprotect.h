// SPDX-License-Identifier: Apache-2.0
// Auto-protect: every program that starts is checked, and a listed threat is ended, logged,
// reported and acted on ("threatfound") at once.
#pragma once

#include "engine/sigtable.h"
#include "platform/platform.h"
#include "platform/process_starts.h"
#include "protect/threat_check.h"
#include "threats/alert.h"
#include "threats/threat_response.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvane::protect {

/// The interval of the check.
inline constexpr int kAutoProtectTickMs = 250;

/// The full path of the first process whose program path, upper-cased, contains the upper-cased
/// name; "" when none does.
std::string isApplicationRunning(platform::Platform& platform, const std::string& name);

class AutoProtect {
public:
  AutoProtect(platform::Platform& platform, std::string appFolder,
              engine::SignatureDatabase& signatures);
  ~AutoProtect();
  AutoProtect(const AutoProtect&) = delete;
  AutoProtect& operator=(const AutoProtect&) = delete;

  /// On at start: every run starts protected.
  bool enabled() const { return enabled_; }
  void setEnabled(bool on) { enabled_ = on; }
  /// Switches the protection; whether it is on now.
  bool toggle();

  /// The timer's tick: one CheckNewProcesses while protection is on.
  void tick();
  /// One pass: the first checks every running program; later ones the processes that started
  /// (or replaced their program) lately, and every process now and then.
  void checkNewProcesses();
  /// Checks every file a process runs code from (its program, the files it mapped executable, the
  /// script of an interpreter) that was not found clean before; a threat is ended with every other
  /// process running the same file, logged and reported. True for a threat.
  bool checkProcess(platform::ProcessId pid);

  /// Hears of every program start from the system as it happens and checks it at once, besides
  /// the passes (which stay, for what the news misses). An error where the system tells of no
  /// starts, or not to this user; the passes go on alone then.
  std::error_code watchStarts();
  /// Stops hearing of starts (also when this goes).
  void stopWatchingStarts();

  /// Told of every threat found, after it was handled (on the thread that found it).
  std::function<void(const threats::AlertRecord&)> onThreat;

  /// Answers unchanged files from, and keeps what it reads in, this file-key cache (null: none;
  /// it outlives the guard).
  void useFileKeyCache(engine::FileKeyCache* cache) { check_.useFileKeyCache(cache); }
  /// Leaves alone the programs these exclusions name (null: none; they outlive the guard).
  void useExclusions(const scan::StoredExclusions* exclusions) { check_.useExclusions(exclusions); }

  bool firstPassDone() const { return firstPassDone_; }
  std::size_t knownCount() const;

private:
  struct Known {
    std::vector<platform::FileIdentity> clean; ///< files of this process found not listed
    std::uint64_t firstSeen = 0;               ///< the pass that first saw it
    std::vector<platform::FileIdentity> ended; ///< listed files this process was ended for
  };
  bool examine(platform::ProcessId pid, Known& entry);
  void handleThreat(platform::ProcessId pid, const platform::RunningFile& file,
                    const engine::Verdict& verdict);
  void listenForStarts();

  platform::Platform& p_;
  std::string folder_;
  ThreatCheck check_;
  threats::ThreatResponse response_;
  std::atomic<bool> enabled_{true};
  bool firstPassDone_ = false;
  std::uint64_t pass_ = 0;
  mutable std::mutex mutex_; ///< one check at a time: passes and heard starts
  std::map<platform::ProcessId, Known> known_;
  std::unique_ptr<platform::ProcessStartWatch> starts_;
  std::atomic<bool> stopListening_{false};
  std::thread listener_;
};

} // namespace quorvane::protect
