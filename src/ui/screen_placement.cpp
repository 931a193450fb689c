// SPDX-License-Identifier: Apache-2.0
// Where a window goes on a screen.
#include "ui/screen_placement.h"

#include "desktop/screen_placement.h"

namespace quorvane::ui {

QRect placedWithin(const QRect& available, const QSize& wanted, const QSize& minimum) {
  desktop::ScreenRect placed = desktop::placedWithin(
      {available.left(), available.top(), available.width(), available.height()},
      wanted.width(), wanted.height(), minimum.width(), minimum.height());
  return QRect(placed.left, placed.top, placed.width, placed.height);
}

} // namespace quorvane::ui
