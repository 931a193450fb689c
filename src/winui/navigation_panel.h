// SPDX-License-Identifier: Apache-2.0
// The window's navigation panel: the brand, then a button per link of the desktop core's
// navigation, on a band of its own at the window's left.
#pragma once

#include "desktop/navigation.h"
#include "winui/page.h"

#include <windows.h>

#include <optional>
#include <vector>

namespace quorvane::winui {

class NavigationPanel {
public:
  /// The panel's width at 96 dpi.
  static constexpr int kWidth = 170;

  /// Makes the brand and the links as children of `parent`; made again, the old ones go.
  void create(HWND parent, const PageServices& services);
  /// Places the panel down the left of `parent`'s client area `height` pixels high, at `dpi`.
  void place(int height, UINT dpi);
  /// The link behind a WM_COMMAND from control `id`, if it is one of the panel's.
  std::optional<desktop::NavigationTarget> linkOf(int id) const;
  /// Paints the band behind the panel.
  void paintBand(HDC dc, int height, UINT dpi) const;
  /// The colours of the panel's labels; nullptr for a control that is not the panel's.
  HBRUSH labelColour(HDC dc, HWND control) const;
  /// Enables or disables the links (they wait while a scan runs).
  void enable(bool enabled);

private:
  HWND brand_ = nullptr;
  HWND brandName_ = nullptr;
  std::vector<HWND> links_;
};

} // namespace quorvane::winui
