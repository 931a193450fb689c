// SPDX-License-Identifier: Apache-2.0
// The window's navigation panel: the brand, then a button per link of the desktop core's
// navigation.
#pragma once

#include "desktop/navigation.h"
#include "ui/pages/page_support.h"

#include <QWidget>

#include <functional>

namespace quorvane::ui {

/// The panel; a click on a link calls `chosen` with where it leads.
QWidget* buildNavigationPanel(const PageServices& services, QWidget* parent,
                              std::function<void(desktop::NavigationTarget)> chosen);

} // namespace quorvane::ui
