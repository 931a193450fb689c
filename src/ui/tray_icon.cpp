// The program's icon in the notification area and its menu.
#include "ui/tray_icon.h"

#include "ui/qt_text.h"

#include "desktop/tray_menu.h"

#include <QApplication>
#include <QCursor>

namespace quorvane::ui {

TrayIcon::TrayIcon(platform::Platform& platform, QWidget* window)
    : QObject(window), p_(platform),
      area_(std::make_unique<app::TrayArea>(tray_, static_cast<std::uintptr_t>(window->winId()))) {
  area_->setIcon(std::string(desktop::trayIconName(true)));
  tray_.onEvent = [this](app::TrayMouse mouse) { handleEvent(mouse); };
  buildMenu(window);
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::buildMenu(QWidget* window) {
  menu_ = new QMenu("file", window);
  menu_->setObjectName("file");
  for (const desktop::TrayEntry& entry : desktop::kTrayMenu) {
    if (entry.command == desktop::TrayCommand::Separator) {
      menu_->addSeparator();
      continue;
    }
    QAction* action = menu_->addAction(qText(entry.caption));
    switch (entry.command) {
    case desktop::TrayCommand::Open:
      connect(action, &QAction::triggered, this, &TrayIcon::openRequested);
      break;
    case desktop::TrayCommand::LiveUpdate:
      connect(action, &QAction::triggered, this, &TrayIcon::liveUpdateRequested);
      break;
    case desktop::TrayCommand::QuickScan:
      connect(action, &QAction::triggered, this, &TrayIcon::quickScanRequested);
      break;
    case desktop::TrayCommand::SmartScan:
      connect(action, &QAction::triggered, this, &TrayIcon::smartScanRequested);
      break;
    case desktop::TrayCommand::ScanAtStartup:
      startWithSystemEntry_ = action;
      action->setCheckable(true);
      action->setChecked(desktop::scanAtStartupMarked(p_));
      connect(action, &QAction::triggered, this, [this] {
        // The click already flipped the mark; the switch starts from the mark it had.
        startWithSystemEntry_->setChecked(
            desktop::switchScanAtStartup(p_, !startWithSystemEntry_->isChecked()));
      });
      break;
    case desktop::TrayCommand::History:
      connect(action, &QAction::triggered, this, &TrayIcon::historyRequested);
      break;
    case desktop::TrayCommand::AutoProtect:
      autoProtectEntry_ = action;
      action->setObjectName("autoProtect");
      connect(action, &QAction::triggered, this, &TrayIcon::autoProtectToggleRequested);
      break;
    case desktop::TrayCommand::About:
      connect(action, &QAction::triggered, this, &TrayIcon::aboutRequested);
      break;
    case desktop::TrayCommand::Exit:
      connect(action, &QAction::triggered, qApp, &QApplication::quit);
      break;
    case desktop::TrayCommand::Separator:
      break;
    }
  }
  // Attached to the icon, the menu is also offered by trays that draw menus themselves.
  tray_.icon().setContextMenu(menu_);
}

bool TrayIcon::available() {
  return tray_.available();
}

void TrayIcon::showIcon() {
  area_->setToolTip(desktop::kTrayTip);
  area_->setVisible(true);
}

void TrayIcon::hideIcon() {
  area_->setVisible(false);
}

void TrayIcon::showAutoProtect(bool enabled) {
  autoProtectEntry_->setText(qText(desktop::autoProtectCaption(enabled)));
  area_->setIcon(std::string(desktop::trayIconName(enabled)));
}

void TrayIcon::handleEvent(app::TrayMouse mouse) {
  switch (mouse.event) {
  case app::TrayEvent::MouseMove:
    area_->setToolTip(desktop::kTrayTip);
    break;
  case app::TrayEvent::MouseDown:
    if (mouse.button == 2 && !tray_.icon().contextMenu())
      menu_->popup(QCursor::pos());
    break;
  case app::TrayEvent::DblClick:
    Q_EMIT openRequested();
    break;
  default:
    break;
  }
}

} // namespace quorvane::ui
