// SPDX-License-Identifier: Apache-2.0
// Where a window goes on a screen.
#include "desktop/screen_placement.h"

#include <algorithm>

namespace quorvane::desktop {

ScreenRect placedWithin(const ScreenRect& available, int wantedWidth, int wantedHeight,
                        int minimumWidth, int minimumHeight) {
  int width = std::max(std::min(wantedWidth, available.width), minimumWidth);
  int height = std::max(std::min(wantedHeight, available.height), minimumHeight);
  // Centred, a little above the middle; then inside the area, its top-left corner first.
  int x = available.left + (available.width - width) / 2;
  int y = available.top + (available.height - height) / 2 - 7;
  x = std::max(available.left, std::min(x, available.left + available.width - width));
  y = std::max(available.top, std::min(y, available.top + available.height - height));
  return {x, y, width, height};
}

} // namespace quorvane::desktop
