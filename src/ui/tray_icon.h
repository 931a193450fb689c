// SPDX-License-Identifier: Apache-2.0
// The program's icon in the notification area: its shield and tip (kept in the tray record,
// app/tray.h), the menu it offers ("file"), and what a click on it does.
#pragma once

#include "app/tray.h"
#include "platform/platform.h"
#include "ui/qt_tray.h"

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QWidget>

#include <memory>

namespace quorvane::ui {

/// The icon and its menu. It does nothing to the window itself: what the window must do (come
/// back, run a scan, show a page) it asks for through its signals.
class TrayIcon final : public QObject {
  Q_OBJECT
public:
  /// The icon of `window` (the record's owner, and the menu's parent), not yet shown.
  TrayIcon(platform::Platform& platform, QWidget* window);
  ~TrayIcon() override;

  /// Whether the desktop has a notification area to show the icon in.
  bool available();
  /// Shows the icon, with its tip.
  void showIcon();
  /// Takes the icon out of the notification area.
  void hideIcon();
  /// Shows whether auto-protect is on: the shield on or off, and the menu entry's new caption.
  void showAutoProtect(bool enabled);
  /// A mouse event on the icon: a move shows the tip, the right button opens the menu (where the
  /// tray does not offer it itself), a double click asks for the window.
  void handleEvent(app::TrayMouse mouse);

  /// The menu ("file") and its entries.
  QMenu* menu() const { return menu_; }
  /// The entry that switches auto-protect.
  QAction* autoProtectEntry() const { return autoProtectEntry_; }
  QtTray& tray() { return tray_; }
  app::TrayArea& area() { return *area_; }

Q_SIGNALS:
  /// "Open Quorvane Antimalware", or a double click on the icon.
  void openRequested();
  void liveUpdateRequested();
  void quickScanRequested();
  void smartScanRequested();
  void historyRequested();
  void autoProtectToggleRequested();
  void aboutRequested();

private:
  void buildMenu(QWidget* window);

  platform::Platform& p_;
  QtTray tray_;
  std::unique_ptr<app::TrayArea> area_; ///< shown in `tray_`, and taken out of it first
  QMenu* menu_ = nullptr;
  QAction* startWithSystemEntry_ = nullptr;
  QAction* autoProtectEntry_ = nullptr;
};

} // namespace quorvane::ui
