// SPDX-License-Identifier: Apache-2.0
// Where a window goes on a screen, whatever draws it.
#pragma once

namespace quorvane::desktop {

/// A rectangle of screen pixels.
struct ScreenRect {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};

/// Where a window of `wantedWidth` x `wantedHeight` goes on a screen whose free area (without
/// panels and task bars) is `available`: no larger than that area (nor smaller than the minimum),
/// centred a little above the middle, and moved inside the area wherever it fits.
ScreenRect placedWithin(const ScreenRect& available, int wantedWidth, int wantedHeight,
                        int minimumWidth, int minimumHeight);

} // namespace quorvane::desktop
