// SPDX-License-Identifier: Apache-2.0
// The guard's loop.
#include "protect/guard_loop.h"

#include <algorithm>

namespace quorvane::protect {
namespace {

/// The handle the drive messages are delivered to: the loop is the only window it knows.
constexpr WindowHandle kGuardWindow = 1;

} // namespace

GuardLoop::GuardLoop(platform::Platform& platform, const std::string& appFolder,
                     engine::SignatureDatabase& signatures, Options options)
    : p_(platform), signatures_(signatures), options_(options), exclusions_(platform),
      autoProtect_(platform, appFolder, signatures),
      driveProtect_(platform, appFolder, signatures, autoProtect_) {
  if (engine::fileKeyCacheWanted(platform)) {
    fileKeys_.emplace(platform, appFolder);
    // The drive guard never uses it: a removable drive's identities are never taken on trust.
    autoProtect_.useFileKeyCache(&*fileKeys_);
  }
  autoProtect_.useExclusions(&exclusions_);
  driveProtect_.useExclusions(&exclusions_);
  dispatcher_.attach(kGuardWindow, driveProtect_);
  if (options_.watchDrives)
    dispatcher_.addMessage(kGuardWindow, kDeviceChangeMessage, MessageDispatcher::After);
}

std::error_code GuardLoop::start() {
  if (fileKeys_)
    fileKeys_->load(); // a restarted guard answers the programs it knew at once
  if (options_.watchDrives) {
    driveProtect_.listUsbDrives();
    // The mounts are watched from now on, so a drive that arrives during the long first pass is
    // told of at the first wait; what changed before this is in the list already.
    p_.drives.waitForChange(std::chrono::milliseconds(0));
  }
  autoProtect_.tick(); // the first pass checks every program already running
  // Starts heard from the system are checked the moment they happen; the passes stay for what
  // the news misses.
  return autoProtect_.watchStarts();
}

void GuardLoop::run() {
  using Clock = std::chrono::steady_clock;
  const auto tickInterval = std::chrono::milliseconds(kAutoProtectTickMs);
  auto nextTick = Clock::now() + tickInterval;
  auto nextReload = Clock::now() + options_.tableReloadInterval;
  auto nextSave = Clock::now() + kFileKeySaveInterval;
  while (!stopping_ && !(stopWhen && stopWhen())) {
    auto now = Clock::now();
    if (now < nextTick) {
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - now);
      bool changed = p_.drives.waitForChange(wait + std::chrono::milliseconds(1));
      changed = deviceChanged_.exchange(false) || changed;
      if (changed && options_.watchDrives)
        dispatcher_.dispatch(kGuardWindow, kDeviceChangeMessage);
      continue;
    }
    autoProtect_.tick();
    if (afterTick)
      afterTick();
    // A long check does not pile ticks up.
    nextTick = std::max(nextTick + tickInterval, Clock::now());
    if (now >= nextReload) {
      if (signatures_.reloadSignatureTableTick() && onSignaturesReplaced)
        onSignaturesReplaced(signatures_.current()->signatureCount());
      if (exclusions_.refresh() && onExclusionsChanged)
        onExclusionsChanged(*exclusions_.current());
      nextReload = now + options_.tableReloadInterval;
    }
    if (now >= nextSave) {
      saveFileKeys();
      nextSave = Clock::now() + kFileKeySaveInterval;
    }
  }
  autoProtect_.stopWatchingStarts();
  saveFileKeys();
}

} // namespace quorvane::protect
