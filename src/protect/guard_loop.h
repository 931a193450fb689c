// SPDX-License-Identifier: Apache-2.0
// The guard's loop, which the command-line monitor and the desktop program both run: auto-protect
// checks new programs on every tick, a drive that arrives is handled at once, and the signature
// table is rebuilt when vir.sig changed.
#pragma once

#include "engine/file_key_cache.h"
#include "engine/sigtable.h"
#include "platform/platform.h"
#include "protect/autoprotect.h"
#include "protect/drive_protect.h"
#include "protect/message_dispatcher.h"
#include "scan/path_exclusions.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace quorvane::protect {

/// How often vir.sig is looked at for a new table (and the stored exclusions read again).
inline constexpr std::chrono::seconds kTableReloadInterval{10};
/// How often what the guard's checks read goes to the stored file-key cache (and at the end).
inline constexpr std::chrono::minutes kFileKeySaveInterval{5};

class GuardLoop {
public:
  struct Options {
    bool watchDrives = true; ///< false: arriving drives are left alone
    /// How often vir.sig is looked at.
    std::chrono::milliseconds tableReloadInterval = kTableReloadInterval;
  };

  GuardLoop(platform::Platform& platform, const std::string& appFolder,
            engine::SignatureDatabase& signatures, Options options);
  GuardLoop(const GuardLoop&) = delete;
  GuardLoop& operator=(const GuardLoop&) = delete;

  AutoProtect& autoProtect() { return autoProtect_; }
  DriveProtect& driveProtect() { return driveProtect_; }
  /// The file-key cache of the application folder the guard's checks share (a blocking guard
  /// beside the loop takes it too), loaded by start() and saved while run() runs; null when the
  /// setting turns it off.
  engine::FileKeyCache* fileKeyCache() { return fileKeys_ ? &*fileKeys_ : nullptr; }
  /// The stored exclusions the guards leave alone (a blocking guard beside the loop takes them
  /// too): read when the loop is made and again by run() at the table's interval.
  const scan::StoredExclusions& exclusions() const { return exclusions_; }
  /// Writes what the checks read since the last save to the stored file-key cache (run() does so
  /// every kFileKeySaveInterval and on its way out; a blocking guard stopped later calls it once
  /// more). A cache that cannot be saved costs only speed: the files are read again.
  void saveFileKeys() {
    if (fileKeys_)
      (void)fileKeys_->save();
  }

  /// The start: the file-key cache loaded, the drives present now (never handled), a first pass
  /// over every program already running, then the system's news of program starts. Why starts
  /// are not heard (the passes go on alone then); none when they are.
  std::error_code start();
  /// Runs until stop() is called or `stopWhen` says so: ticks auto-protect every
  /// kAutoProtectTickMs, handles a drive change the moment the system tells of it, and rebuilds the
  /// table from a changed vir.sig at the options' interval. The start's news of program starts is
  /// stopped on the way out.
  void run();
  /// Ends run() within one tick. Safe from any thread.
  void stop() { stopping_ = true; }
  /// Whether stop() was called.
  bool stopping() const { return stopping_; }
  /// News of a device change from elsewhere (a window told of a volume's arrival): the drive
  /// guard looks at the drives at the loop's next wait, on the loop's thread, as for a change the
  /// loop saw itself. Safe from any thread.
  void noteDeviceChange() { deviceChanged_ = true; }

  /// Asked between two waits whether to end run() (the command's interrupt, say).
  std::function<bool()> stopWhen;
  /// Called after every tick, on the loop's thread.
  std::function<void()> afterTick;
  /// Called when the table was replaced by a changed vir.sig, with its signature count.
  std::function<void(std::size_t)> onSignaturesReplaced;
  /// Called when run() took up exclusions stored meanwhile, with them.
  std::function<void(const scan::PathExclusions&)> onExclusionsChanged;

private:
  platform::Platform& p_;
  engine::SignatureDatabase& signatures_;
  Options options_;
  std::optional<engine::FileKeyCache> fileKeys_; ///< outlives the guards that use it
  scan::StoredExclusions exclusions_;            ///< so do these
  AutoProtect autoProtect_;
  DriveProtect driveProtect_;
  MessageDispatcher dispatcher_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> deviceChanged_{false};
};

} // namespace quorvane::protect
