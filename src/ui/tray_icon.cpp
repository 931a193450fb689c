// The program's icon in the notification area and its menu.
#include "ui/tray_icon.h"

#include "ui/qt_text.h"

#include "app/settings.h"
#include "app/text.h"
#include "protect/autoprotect.h"
#include "schedule/integration.h"

#include <QApplication>
#include <QCursor>

namespace quorvane::ui {

namespace {

constexpr const char* kTip = "Quorvane Antimalware";

} // namespace

TrayIcon::TrayIcon(platform::Platform& platform, QWidget* window)
    : QObject(window), p_(platform),
      area_(std::make_unique<app::TrayArea>(tray_, static_cast<std::uintptr_t>(window->winId()))) {
  area_->setIcon("quorvane");
  tray_.onEvent = [this](app::TrayMouse mouse) { handleEvent(mouse); };
  buildMenu(window);
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::buildMenu(QWidget* window) {
  menu_ = new QMenu("file", window);
  menu_->setObjectName("file");
  // Trays that speak StatusNotifierItem show this menu themselves and have no double click:
  // its first entry brings the window back.
  menu_->addAction("Open Quorvane Antimalware", this, &TrayIcon::openRequested);
  menu_->addSeparator();
  menu_->addAction("Run Live update", this, &TrayIcon::liveUpdateRequested);
  menu_->addAction("Quick Scan Now", this, &TrayIcon::quickScanRequested);
  menu_->addAction("Start Smart Scan Now", this, &TrayIcon::smartScanRequested);
  menu_->addSeparator();
  startWithSystemEntry_ = menu_->addAction("Start Scanning when windows starts");
  startWithSystemEntry_->setCheckable(true);
  startWithSystemEntry_->setChecked(
      app::leadingInteger(app::SettingsStore(p_).setting("start Quorvane Antimalware")) == 1);
  connect(startWithSystemEntry_, &QAction::triggered, this, [this] {
    // The click already flipped the mark; the switch starts from the mark it had.
    startWithSystemEntry_->setChecked(
        schedule::SystemIntegration(p_).toggleScanAtStartup(!startWithSystemEntry_->isChecked()));
  });
  menu_->addSeparator();
  menu_->addAction("View Recent History", this, &TrayIcon::historyRequested);
  autoProtectEntry_ = menu_->addAction(qText(protect::kDisableAutoProtectCaption));
  autoProtectEntry_->setObjectName("autoProtect");
  connect(autoProtectEntry_, &QAction::triggered, this, &TrayIcon::autoProtectToggleRequested);
  menu_->addSeparator();
  menu_->addAction("About Quorvane Anti Malware", this, &TrayIcon::aboutRequested);
  menu_->addAction("Exit", qApp, &QApplication::quit);
  // Attached to the icon, the menu is also offered by trays that draw menus themselves.
  tray_.icon().setContextMenu(menu_);
}

bool TrayIcon::available() {
  return tray_.available();
}

void TrayIcon::showIcon() {
  area_->setToolTip(kTip);
  area_->setVisible(true);
}

void TrayIcon::hideIcon() {
  area_->setVisible(false);
}

void TrayIcon::showAutoProtect(bool enabled, const QString& caption) {
  autoProtectEntry_->setText(caption);
  area_->setIcon(enabled ? "quorvane" : "quorvane-off");
}

void TrayIcon::handleEvent(app::TrayMouse mouse) {
  switch (mouse.event) {
  case app::TrayEvent::MouseMove:
    area_->setToolTip(kTip);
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
