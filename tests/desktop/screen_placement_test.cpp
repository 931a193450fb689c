// SPDX-License-Identifier: Apache-2.0
#include "desktop/screen_placement.h"

#include <gtest/gtest.h>

namespace quorvane::desktop {
namespace {

TEST(ScreenPlacementTest, TheWindowStaysOnTheScreen) {
  struct Case {
    ScreenRect available;
    ScreenRect placed;
  } cases[] = {
      {{0, 0, 1280, 800}, {230, 113, 820, 560}},    // centred, a little above the middle
      {{0, 0, 1024, 768}, {102, 97, 820, 560}},
      {{0, 27, 1280, 773}, {230, 126, 820, 560}},   // below a top panel
      {{1280, 0, 1024, 768}, {1382, 97, 820, 560}}, // the second of two screens
      {{-1024, 0, 1024, 768}, {-922, 97, 820, 560}}, // a screen left of the primary one
      {{0, 0, 800, 600}, {0, 13, 800, 560}},        // narrower than wanted: as wide as it is
      {{0, 0, 640, 480}, {0, 0, 700, 500}},         // smaller than the minimum: top-left first
  };
  for (const Case& c : cases)
    EXPECT_EQ(placedWithin(c.available, 820, 560, 700, 500), c.placed)
        << c.available.left << "," << c.available.width;
}

TEST(ScreenPlacementTest, WithoutAMinimumTheWindowShrinksWhollyIntoTheArea) {
  // 820 x 560 at twice the size, on a 1024 x 768 screen with a task bar of 60 pixels.
  ScreenRect area{0, 0, 1024, 708};
  ScreenRect placed = placedWithin(area, 1640, 1120, 0, 0);
  EXPECT_EQ(placed, area);
}

} // namespace
} // namespace quorvane::desktop
