// SPDX-License-Identifier: Apache-2.0
// The window's navigation panel.
#include "winui/navigation_panel.h"

#include "winui/controls.h"
#include "winui/tray_icon.h"

#include <algorithm>
#include <iterator>

namespace quorvane::winui {
namespace {

/// The links' control identifiers: the link's place in the navigation, from here.
constexpr int kFirstLinkId = 41001;
const COLORREF kBand = RGB(0x17, 0x32, 0x4d);

} // namespace

void NavigationPanel::create(HWND parent, const PageServices& services) {
  for (HWND control : links_)
    ::DestroyWindow(control);
  links_.clear();
  if (!brand_) {
    brand_ = makeLabel(parent, 0, "", SS_ICON | SS_CENTERIMAGE | SS_CENTER);
    brandName_ = makeLabel(parent, 0, "Quorvane", SS_CENTER);
  }
  for (std::size_t i = 0; i < std::size(desktop::kNavigationLinks); ++i)
    links_.push_back(makeButton(parent, kFirstLinkId + static_cast<int>(i),
                                services.text(desktop::kNavigationLinks[i].caption)));
}

void NavigationPanel::place(int height, UINT dpi) {
  keepOwnFont(brandName_);
  ::SendMessageW(brandName_, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont(dpi, 4, true)), TRUE);
  ::SendMessageW(brand_, STM_SETICON,
                 reinterpret_cast<WPARAM>(shieldIcon(true, scaledFor(56, dpi))), 0);
  for (HWND link : links_)
    ::SendMessageW(link, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont(dpi)), TRUE);
  const int bottom = height * 96 / static_cast<int>(dpi);
  const int step = 34, links = static_cast<int>(links_.size());
  // On a low window (a small screen at a large scale) the brand gives its room to the links.
  bool brandFits = bottom >= 116 + links * step + 12;
  ::ShowWindow(brand_, brandFits ? SW_SHOWNA : SW_HIDE);
  ::ShowWindow(brandName_, brandFits ? SW_SHOWNA : SW_HIDE);
  placeControl(brand_, 0, 12, kWidth, 60, dpi);
  placeControl(brandName_, 0, 74, kWidth, 28, dpi);
  int y = brandFits ? 116 : 12;
  for (int i = 0; i < links; ++i) {
    // The last link stands apart at the bottom, where there is room for that.
    bool last = i + 1 == links;
    int at = last ? std::max(y, bottom - 12 - 30) : y;
    placeControl(links_[static_cast<std::size_t>(i)], 12, at, kWidth - 24, 30, dpi);
    y += step;
  }
}

std::optional<desktop::NavigationTarget> NavigationPanel::linkOf(int id) const {
  int index = id - kFirstLinkId;
  if (index < 0 || index >= static_cast<int>(std::size(desktop::kNavigationLinks)))
    return std::nullopt;
  return desktop::kNavigationLinks[index].target;
}

void NavigationPanel::paintBand(HDC dc, int height, UINT dpi) const {
  RECT band{0, 0, scaledFor(kWidth, dpi), height};
  ::FillRect(dc, &band, solidBrush(kBand));
}

HBRUSH NavigationPanel::labelColour(HDC dc, HWND control) const {
  if (control != brand_ && control != brandName_)
    return nullptr;
  ::SetTextColor(dc, RGB(0xff, 0xff, 0xff));
  ::SetBkColor(dc, kBand);
  return solidBrush(kBand);
}

void NavigationPanel::enable(bool enabled) {
  for (HWND link : links_)
    ::EnableWindow(link, enabled ? TRUE : FALSE);
}

} // namespace quorvane::winui
