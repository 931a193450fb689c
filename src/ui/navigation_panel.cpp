// SPDX-License-Identifier: Apache-2.0
// The window's navigation panel.
#include "ui/navigation_panel.h"

#include "ui/pictures.h"
#include "ui/qt_text.h"

#include <QVBoxLayout>

namespace quorvane::ui {

// Builds the column from top to bottom: the shield picture, the brand name, a fixed gap, and then
// one button per entry of desktop::kNavigationLinks, in the order of that table. The object name
// "nav" together with WA_StyledBackground lets the window's style sheet paint the column's
// background and its buttons.
QWidget* buildNavigationPanel(const PageServices& services, QWidget* parent,
                              std::function<void(desktop::NavigationTarget)> chosen) {
  auto* navPanel = new QWidget(parent);
  navPanel->setObjectName("nav");
  navPanel->setAttribute(Qt::WA_StyledBackground);
  navPanel->setMinimumWidth(170);
  auto* nav = new QVBoxLayout(navPanel);
  nav->setContentsMargins(0, 12, 0, 12);
  nav->setSpacing(2);
  auto* brand = plainLabel(navPanel);
  brand->setPixmap(shieldPicture(true, 56));
  brand->setAccessibleName("Quorvane Antimalware");
  brand->setAlignment(Qt::AlignCenter);
  nav->addWidget(brand);
  auto* brandName = plainLabel("Quorvane", navPanel);
  brandName->setObjectName("brand");
  brandName->setAlignment(Qt::AlignCenter);
  nav->addWidget(brandName);
  nav->addSpacing(14);
  for (const desktop::NavigationLink& link : desktop::kNavigationLinks) {
    // The button is created with `parent` rather than navPanel, but addWidget below moves it into
    // the panel.
    QPushButton* button = captionedButton(services.text(link.caption), parent);
    // The lambda copies `chosen` and this link's target, so each button reports its own target.
    QObject::connect(button, &QPushButton::clicked, navPanel,
                     [chosen, target = link.target] { chosen(target); });
    // The stretch goes in just before the HideToTray button. That button and every link after it
    // are pushed to the bottom of the column, while the earlier links stay at the top.
    if (link.target == desktop::NavigationTarget::HideToTray)
      nav->addStretch();
    nav->addWidget(button);
  }
  return navPanel;
}

} // namespace quorvane::ui
