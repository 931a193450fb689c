// SPDX-License-Identifier: Apache-2.0
// The program's icon in the notification area and its menu.
#include "ui/tray_icon.h"

#include "ui/qt_text.h"

#include "desktop/tray_menu.h"

#include <QApplication>
#include <QCursor>

namespace quorvane::ui {

// tray_ is declared before area_, so it already exists when area_ is built over it. The window
// must not be null, because its winId is the record's owner. The icon starts as the "on" shield,
// and from this point on every tray mouse event goes to handleEvent.
TrayIcon::TrayIcon(platform::Platform& platform, QWidget* window)
    : QObject(window), p_(platform),
      area_(std::make_unique<app::TrayArea>(tray_, static_cast<std::uintptr_t>(window->winId()))) {
  area_->setIcon(std::string(desktop::trayIconName(true)));
  tray_.onEvent = [this](app::TrayMouse mouse) { handleEvent(mouse); };
  buildMenu(window);
}

TrayIcon::~TrayIcon() = default;

namespace {

using Request = void (TrayIcon::*)();

/// The signal an entry asks the window with; none for the entries the icon answers itself.
Request requestOf(desktop::TrayCommand command) {
  // Each command maps to the signal it should emit. ScanAtStartup, Exit and Separator get no
  // signal, and buildMenu handles them itself.
  switch (command) {
  case desktop::TrayCommand::Open:
    return &TrayIcon::openRequested;
  case desktop::TrayCommand::LiveUpdate:
    return &TrayIcon::liveUpdateRequested;
  case desktop::TrayCommand::QuickScan:
    return &TrayIcon::quickScanRequested;
  case desktop::TrayCommand::SmartScan:
    return &TrayIcon::smartScanRequested;
  case desktop::TrayCommand::History:
    return &TrayIcon::historyRequested;
  case desktop::TrayCommand::AutoProtect:
    return &TrayIcon::autoProtectToggleRequested;
  case desktop::TrayCommand::About:
    return &TrayIcon::aboutRequested;
  case desktop::TrayCommand::ScanAtStartup:
  case desktop::TrayCommand::Exit:
  case desktop::TrayCommand::Separator:
    break;
  }
  return nullptr;
}

} // namespace

void TrayIcon::buildMenu(QWidget* window) {
  // The menu is parented to the window, so the window owns it and deletes it.
  menu_ = new QMenu("file", window);
  menu_->setObjectName("file");
  for (const desktop::TrayEntry& entry : desktop::kTrayMenu) {
    if (entry.command == desktop::TrayCommand::Separator) {
      menu_->addSeparator();
      continue;
    }
    QAction* action = menu_->addAction(qText(entry.caption));
    // Connecting the action to a pointer to a signal member means that triggering the entry emits
    // that signal.
    if (Request request = requestOf(entry.command))
      connect(action, &QAction::triggered, this, request);
    if (entry.command == desktop::TrayCommand::ScanAtStartup) {
      startWithSystemEntry_ = action;
      action->setCheckable(true);
      // The starting mark comes from desktop::scanAtStartupMarked when the menu is built.
      action->setChecked(desktop::scanAtStartupMarked(p_));
      // After a click, the mark is set to whatever switchScanAtStartup returns, so it shows the
      // result of the switch and not just the click.
      connect(action, &QAction::triggered, this, [this] {
        // The click already flipped the mark; the switch starts from the mark it had.
        startWithSystemEntry_->setChecked(
            desktop::switchScanAtStartup(p_, !startWithSystemEntry_->isChecked()));
      });
    } else if (entry.command == desktop::TrayCommand::AutoProtect) {
      autoProtectEntry_ = action;
      action->setObjectName("autoProtect");
    } else if (entry.command == desktop::TrayCommand::Exit) {
      // Exit quits the whole application through qApp rather than asking the window.
      connect(action, &QAction::triggered, qApp, &QApplication::quit);
    }
  }
  // Attached to the icon, the menu is also offered by trays that draw menus themselves.
  tray_.icon().setContextMenu(menu_);
}

bool TrayIcon::available() {
  return tray_.available();
}

void TrayIcon::showIcon() {
  // The tip is set again every time the icon is shown, just before it becomes visible.
  area_->setToolTip(desktop::kTrayTip);
  area_->setVisible(true);
}

void TrayIcon::hideIcon() {
  area_->setVisible(false);
}

void TrayIcon::showAutoProtect(bool enabled) {
  // The entry's caption and the shield's name are both taken from the same enabled flag, so they
  // change together.
  autoProtectEntry_->setText(qText(desktop::autoProtectCaption(enabled)));
  area_->setIcon(std::string(desktop::trayIconName(enabled)));
}

void TrayIcon::handleEvent(app::TrayMouse mouse) {
  switch (mouse.event) {
  case app::TrayEvent::MouseMove:
    area_->setToolTip(desktop::kTrayTip);
    break;
  case app::TrayEvent::MouseDown:
    // Button 2 is the right button. The menu is opened at the cursor only when no context menu is
    // attached to the icon, so trays that show the attached menu never get a second one.
    if (mouse.button == 2 && !tray_.icon().contextMenu())
      menu_->popup(QCursor::pos());
    break;
  case app::TrayEvent::DblClick:
    // QtTray also reports a single Trigger activation as a double click, so on those trays one
    // click asks for the window too.
    Q_EMIT openRequested();
    break;
  default:
    break;
  }
}

} // namespace quorvane::ui
