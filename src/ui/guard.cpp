// SPDX-License-Identifier: Apache-2.0
// The window's guards.
#include "ui/guard.h"

namespace quorvane::ui {

// Both guards report through the same signal, and the flag tells auto-protect's finds (true) from
// drive protection's (false). The callbacks run on the guard's thread, so the signals reach
// receivers on other threads queued.
Guard::Guard(platform::Platform& platform, const std::string& appFolder,
             engine::SignatureDatabase& signatures)
    : loop_(platform, appFolder, signatures, {}) {
  loop_.autoProtect().onThreat = [this](const threats::AlertRecord& record) {
    Q_EMIT threatFound(QString::fromStdString(record.text()), true,
                       QString::fromStdString(record.threatName));
  };
  loop_.driveProtect().onThreat = [this](const threats::AlertRecord& record) {
    Q_EMIT threatFound(QString::fromStdString(record.text()), false,
                       QString::fromStdString(record.threatName));
  };
  loop_.onSignaturesReplaced = [this](std::size_t count) {
    Q_EMIT signaturesReplaced(static_cast<qlonglong>(count));
  };
}

// The return value of the loop's start is discarded. run() then blocks this thread until stop()
// ends the loop.
void Guard::start() {
  static_cast<void>(loop_.start()); // without the system's news of starts, the passes find them
  loop_.run();
}

} // namespace quorvane::ui
