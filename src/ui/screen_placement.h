// SPDX-License-Identifier: Apache-2.0
// Where a window goes on a screen.
#pragma once

#include <QRect>
#include <QSize>

namespace quorvane::ui {

/// Where a window of `wanted` size goes on a screen whose free area is `available`: no larger
/// than that area (nor smaller than `minimum`), centred a little above the middle, and moved
/// inside the area wherever it fits.
QRect placedWithin(const QRect& available, const QSize& wanted, const QSize& minimum);

} // namespace quorvane::ui
