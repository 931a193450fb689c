// SPDX-License-Identifier: Apache-2.0
// The window's guards on a thread of their own, so that hashing never holds up the window: the
// guard's loop (auto-protect, drive protection, the signature table's rebuild), whose news comes
// back to the window as signals.
#pragma once

#include "engine/sigtable.h"
#include "platform/platform.h"
#include "protect/guard_loop.h"

#include <QObject>
#include <QString>

namespace quorvane::ui {

class Guard final : public QObject {
  Q_OBJECT
public:
  Guard(platform::Platform& platform, const std::string& appFolder,
        engine::SignatureDatabase& signatures);

  protect::AutoProtect& autoProtect() { return loop_.autoProtect(); }
  protect::DriveProtect& driveProtect() { return loop_.driveProtect(); }
  /// Ends the loop within one tick; call it before the guard's thread is asked to quit.
  void stop() { loop_.stop(); }

public Q_SLOTS:
  /// On the guard's thread: the loop's start, then the loop until stop().
  void start();

Q_SIGNALS:
  /// vir.sig changed and the table now holds this many signatures (an update landed).
  void signaturesReplaced(qlonglong count);
  /// A threat was found and handled: the alert's record (its four fields) and what was found;
  /// `fromProcesses` is true for a running program, false for a drive's file.
  void threatFound(const QString& record, bool fromProcesses, const QString& threatName);

private:
  protect::GuardLoop loop_;
};

} // namespace quorvane::ui
