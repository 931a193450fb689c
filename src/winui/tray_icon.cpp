// SPDX-License-Identifier: Apache-2.0
// The program's icon in the notification area and its menu.
#include "winui/tray_icon.h"

#include "winui/controls.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace quorvane::winui {

// One icon is cached per (state, size) under a mutex. The map's operator[] inserts a null entry on
// first lookup; if creation fails, the entry stays null, so a later call tries again.
HICON shieldIcon(bool autoProtectOn, int size) {
  static std::mutex mutex;
  static std::map<std::pair<bool, int>, HICON> icons;
  std::lock_guard lock(mutex);
  HICON& icon = icons[{autoProtectOn, size}];
  if (icon)
    return icon;
  BITMAPV5HEADER shape{};
  shape.bV5Size = sizeof shape;
  shape.bV5Width = size;
  // A negative height makes the DIB top-down, so row y is pixels[y * size].
  shape.bV5Height = -size; // top row first
  shape.bV5Planes = 1;
  shape.bV5BitCount = 32;
  // With these masks each 32-bit pixel holds alpha in the top byte, then red, green and blue.
  shape.bV5Compression = BI_BITFIELDS;
  shape.bV5RedMask = 0x00ff0000;
  shape.bV5GreenMask = 0x0000ff00;
  shape.bV5BlueMask = 0x000000ff;
  shape.bV5AlphaMask = 0xff000000;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HBITMAP colour = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&shape),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (!colour || !bits)
    return nullptr;
  // The shield: straight sides down to the middle, then a curve to the point; a lighter band
  // down its left half. Premultiplied, with a soft edge one pixel wide.
  COLORREF fill = autoProtectOn ? RGB(0x2e, 0x9d, 0x48) : RGB(0x8a, 0x8f, 0x94);
  COLORREF light = autoProtectOn ? RGB(0x5c, 0xc4, 0x72) : RGB(0xb4, 0xb8, 0xbc);
  auto* pixels = static_cast<std::uint32_t*>(bits);
  const double s = size;
  for (int y = 0; y < size; ++y) {
    double v = (y + 0.5) / s; // 0 at the top, 1 at the bottom
    // Half the shield's width at row v, as a fraction of size. It grows from 0.36 to 0.44 over the
    // first 0.08, stays 0.44down to the middle, then narrows to 0 at v = 0.96. For example, at v =
    // 0.73 it is 0.44 * sqrt(0.5), about 0.311.
    double half = v < 0.08 ? 0.36 + v : v < 0.5 ? 0.44 : 0.44 * std::sqrt(std::max(0.0, (0.96 - v) / 0.46));
    for (int x = 0; x < size; ++x) {
      double u = (x + 0.5) / s - 0.5;
      // Coverage is the distance inside the edge, in pixels, plus 0.5, clamped to 0..1. With size
      // 16 and half 0.44: x = 14 (u = 0.40625) gives 1.04, so 1; x = 15 (u = 0.46875) gives 0.04.
      double inside = std::min(1.0, std::max(0.0, (half - std::abs(u)) * s + 0.5));
      if (v < 0.04 || v > 0.96)
        inside = 0;
      // The lighter band covers the left half and stops two pixels short of the edge.
      COLORREF c = u < 0 && std::abs(u) < half - 2.0 / s ? light : fill;
      auto a = static_cast<std::uint32_t>(inside * 255);
      // Premultiplies each colour channel by the coverage alpha, as the alpha-blended icon needs.
      auto channel = [&](int value) { return static_cast<std::uint32_t>(value) * a / 255; };
      pixels[y * size + x] = (a << 24) | (channel(GetRValue(c)) << 16) |
                             (channel(GetGValue(c)) << 8) | channel(GetBValue(c));
    }
  }
  // An empty monochrome mask; the 32-bit colour bitmap's alpha gives the shape.
  HBITMAP mask = ::CreateBitmap(size, size, 1, 1, nullptr);
  ICONINFO parts{TRUE, 0, 0, mask, colour};
  // CreateIconIndirect copies both bitmaps, so they are deleted right after and the icon stays
  // valid.
  icon = ::CreateIconIndirect(&parts);
  ::DeleteObject(mask);
  ::DeleteObject(colour);
  return icon;
}

bool ShellTray::available() {
  // The notification area is taken to be there when the taskbar's window exists.
  return ::FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr;
}

bool ShellTray::notify(platform::TrayCall call, const platform::TrayIconRecord& record) {
  using Record = platform::TrayIconRecord;
  // data_ persists across calls. The icon's id is set only on Add, and uFlags starts again from
  // zero there.
  data_.cbSize = sizeof data_;
  data_.hWnd = window_;
  if (call == platform::TrayCall::Add) {
    data_.uID = record.identifier;
    data_.uFlags = 0;
  }
  // The record's callback is the mouse-move message of older shells; this window hears the
  // icon on a message of its own.
  UINT flags = 0;
  if (record.flags & Record::kMessageValid) {
    flags |= NIF_MESSAGE;
    data_.uCallbackMessage = kTrayCallback;
  }
  if (record.flags & Record::kIconValid) {
    flags |= NIF_ICON;
    data_.hIcon = shieldIcon(record.icon == desktop::trayIconName(true),
                             ::GetSystemMetrics(SM_CXSMICON));
  }
  if (record.flags & Record::kTipValid) {
    flags |= NIF_TIP | NIF_SHOWTIP;
    std::wstring tip = wideText(record.tip);
    lstrcpynW(data_.szTip, tip.c_str(), static_cast<int>(std::size(data_.szTip)));
  }
  // sent carries only this call's flags, while data_ accumulates them for a later re-add.
  NOTIFYICONDATAW sent = data_;
  sent.uFlags = flags;
  switch (call) {
  case platform::TrayCall::Add:
    // The icon, tip and callback of an add are all kept for a later add (after a shell restart).
    data_.uFlags = flags;
    return add(sent);
  case platform::TrayCall::Modify:
    data_.uFlags |= flags;
    // A modify before a successful add, or after a delete, sends nothing and returns false.
    return shown_ && ::Shell_NotifyIconW(NIM_MODIFY, &sent) != FALSE;
  case platform::TrayCall::Delete:
    if (!shown_)
      return false;
    shown_ = false;
    return ::Shell_NotifyIconW(NIM_DELETE, &sent) != FALSE;
  }
  return false;
}

void ShellTray::addAgain() {
  // Re-adds from data_ with every flag gathered so far, but only when the icon was shown before
  // the shell restarted.
  if (shown_)
    add(data_);
}

// Asks for NOTIFYICON_VERSION_4 only after a successful add. newerCallback_ records whether the
// shell accepted it, and handleMessage reads lParam according to it.
bool ShellTray::add(NOTIFYICONDATAW sent) {
  shown_ = ::Shell_NotifyIconW(NIM_ADD, &sent) != FALSE;
  if (shown_) {
    sent.uVersion = NOTIFYICON_VERSION_4;
    newerCallback_ = ::Shell_NotifyIconW(NIM_SETVERSION, &sent) != FALSE;
  }
  return shown_;
}

// shell_ is declared before area_, so it is built before area_ takes a reference to it and
// destroyed after area_.
TrayIcon::TrayIcon(platform::Platform& platform, HWND window)
    : p_(platform), window_(window), shell_(window),
      area_(std::make_unique<app::TrayArea>(shell_, reinterpret_cast<std::uintptr_t>(window))),
      taskbarCreated_(::RegisterWindowMessageW(L"TaskbarCreated")) {
  area_->setIcon(std::string(desktop::trayIconName(true)));
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::showIcon() {
  area_->setToolTip(desktop::kTrayTip);
  area_->setVisible(true);
  // When the add is refused, the record is set back to hidden so that the next showIcon call adds
  // it again.
  if (!shell_.shown())
    area_->setVisible(false); // refused: a later show tries again
  return shell_.shown();
}

void TrayIcon::hideIcon() {
  area_->setVisible(false);
}

void TrayIcon::showAutoProtect(bool enabled) {
  autoProtectOn_ = enabled;
  area_->setIcon(std::string(desktop::trayIconName(enabled)));
}

namespace {

/// Menu identifiers: the entry's place in the menu, from 1.
UINT entryId(std::size_t index) {
  // Ids start at 1 because TrackPopupMenu with TPM_RETURNCMD returns 0 when nothing was picked.
  return static_cast<UINT>(index + 1);
}

} // namespace

void TrayIcon::popUpMenu(POINT at) {
  HMENU menu = ::CreatePopupMenu();
  for (std::size_t i = 0; i < std::size(desktop::kTrayMenu); ++i) {
    const desktop::TrayEntry& entry = desktop::kTrayMenu[i];
    if (entry.command == desktop::TrayCommand::Separator) {
      ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    std::string_view caption = entry.command == desktop::TrayCommand::AutoProtect
                                   ? desktop::autoProtectCaption(autoProtectOn_)
                                   : entry.caption;
    UINT flags = MF_STRING;
    if (entry.command == desktop::TrayCommand::ScanAtStartup && desktop::scanAtStartupMarked(p_))
      flags |= MF_CHECKED;
    ::AppendMenuW(menu, flags, entryId(i), wideText(caption).c_str());
  }
  // The menu closes when the user clicks elsewhere only when the window is in the foreground.
  ::SetForegroundWindow(window_);
  // TPM_RETURNCMD returns the picked id instead of posting WM_COMMAND, and TPM_NONOTIFY keeps the
  // menu's notifications from the window.
  UINT picked = static_cast<UINT>(::TrackPopupMenu(
      menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, 0,
      window_, nullptr));
  ::PostMessageW(window_, WM_NULL, 0, 0);
  ::DestroyMenu(menu);
  // 0 means the menu was dismissed; otherwise picked - 1 is the entry's index in kTrayMenu.
  if (picked == 0 || picked > std::size(desktop::kTrayMenu))
    return;
  desktop::TrayCommand command = desktop::kTrayMenu[picked - 1].command;
  if (command == desktop::TrayCommand::ScanAtStartup) {
    // Scan at startup is carried out here and never reaches chosen.
    desktop::switchScanAtStartup(p_, desktop::scanAtStartupMarked(p_));
    return;
  }
  if (chosen)
    chosen(command);
}

bool TrayIcon::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Without the non-zero check, a failed registration would leave 0, and the WM_NULL that
  // popUpMenu posts would be taken for a shell restart.
  if (message == taskbarCreated_ && taskbarCreated_ != 0) {
    shell_.addAgain();
    return true;
  }
  if (message != kTrayCallback)
    return false;
  // With version 4, the event is in lParam's low word; older shells send the whole lParam as the
  // mouse message.
  UINT event = shell_.newerCallback() ? LOWORD(lParam) : static_cast<UINT>(lParam);
  switch (event) {
  case WM_MOUSEMOVE:
    area_->setToolTip(desktop::kTrayTip);
    break;
  case NIN_SELECT:
  case NIN_KEYSELECT:
  case WM_LBUTTONUP:
  case WM_LBUTTONDBLCLK:
    if (chosen)
      chosen(desktop::TrayCommand::Open); // a click brings the window back
    break;
  case WM_CONTEXTMENU:
    // Version 4 shells send WM_CONTEXTMENU with the anchor point in wParam, while older ones send
    // WM_RBUTTONUP and the cursor position is read instead; each path opens the menu only for its
    // own callback style.
    if (shell_.newerCallback())
      popUpMenu(POINT{GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)});
    break;
  case WM_RBUTTONUP:
    if (!shell_.newerCallback()) {
      POINT at{};
      ::GetCursorPos(&at);
      popUpMenu(at);
    }
    break;
  default:
    break;
  }
  // Every callback message is taken, including events not handled above.
  return true;
}

} // namespace quorvane::winui
