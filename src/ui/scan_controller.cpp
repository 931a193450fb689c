// SPDX-License-Identifier: Apache-2.0
// The scan worker of the desktop program.
#include "ui/scan_controller.h"

#include <QDateTime>

namespace quorvane::ui {

ScanController::ScanController(desktop::ScanSession& scans) : scans_(scans) {
  scans_.runner().checker().observer = this;
}

void ScanController::checking(const std::string& path, long long filesScanned) {
  // The window repaints at most every 50 ms; the files go by much faster.
  qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (now - lastReport_ < 50)
    return;
  lastReport_ = now;
  Q_EMIT checkingFile(QString::fromStdString(path), filesScanned);
}

void ScanController::detected(const threats::ThreatRow& row, const std::string&) {
  Q_EMIT threatDetected(QString::fromStdString(row.fileName), QString::fromStdString(row.fullPath));
}

void ScanController::areaFinished(scan::ScanArea area, int count) {
  Q_EMIT areaDone(static_cast<int>(area), count);
}

void ScanController::progress(long long done, long long total) {
  // A step of the bar at most every 50 ms, and always its end.
  qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (done < total && now - lastProgress_ < 50)
    return;
  lastProgress_ = now;
  Q_EMIT progressed(done, total);
}

void ScanController::run(int kind, const QString& path) {
  int threats = scans_.carryOut(static_cast<ScanKind>(kind), path.toStdString());
  Q_EMIT finished(kind, threats);
}

} // namespace quorvane::ui
