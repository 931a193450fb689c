// SPDX-License-Identifier: Apache-2.0
// The threat alert window.
#include "winui/alert_window.h"

#include "winui/controls.h"
#include "winui/window_class.h"
#include "winui/window_commands.h"

#include <shellapi.h>

#include <algorithm>

namespace quorvane::winui {
namespace {

// A link's control id is kFirstLinkId plus its Link value, and handle maps an id back by
// subtraction: 112 is 110 + kLeave.
enum ControlId { kCloseId = 100, kFirstLinkId = 110 };
// This order must match the captions array in build and the indexes of links_.
enum Link { kDelete, kQuarantine, kLeave, kReadMore, kSafe };
// The slide timer drives step() while rising and again while sinking. The hold timer ticks once,
// when the window is fully up.
constexpr UINT_PTR kSlideTimer = 1, kHoldTimer = 2;
// layout and placeControl work in these 96-dpi units and scale them by dpi_.
constexpr int kWidth = 330; ///< at 96 dpi
const COLORREF kBackground = RGB(0xff, 0xf8, 0xf0);
const COLORREF kThreatColour = RGB(0xc0, 0x39, 0x2b);
const COLORREF kLinkColour = RGB(0x0b, 0x5c, 0xad);

/// A control with a font of its own, which the window's font does not replace.
void giveOwnFont(HWND control, HFONT font) {
  keepOwnFont(control);
  ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

} // namespace

AlertWindow::AlertWindow(platform::Platform& platform, std::string appFolder,
                         const app::Language& language, threats::AlertRecord record, bool safeLink)
    : p_(platform), folder_(std::move(appFolder)), record_(std::move(record)) {
  registerWindowClass(kAlertWindowClass, &ownedWindowProcedure<AlertWindow>,
                      solidBrush(kBackground));
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area_, 0);
  // Topmost, out of the task bar, and never taking the focus from what the user is doing.
  window_ = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE |
                                  WS_EX_CONTROLPARENT,
                              kAlertWindowClass, wideText(desktop::kAlertTitle).c_str(),
                              WS_POPUP | WS_BORDER | WS_CLIPCHILDREN, area_.right, area_.bottom,
                              kWidth, 100, nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
  // Without a window nothing is built and no timer starts, so only a later close() runs, and it
  // only calls closed.
  if (!window_)
    return;
  // The DPI is read before build because the fonts depend on it. layout runs after build because
  // it skips the controls build hid.
  dpi_ = windowDpi(window_);
  build(language, safeLink);
  int width = scaledFor(kWidth, dpi_);
  // The window is then placed with its top at area_.bottom, wholly below the work area, and step()
  // raises it into view.
  int height = layout();
  // The top edge at the bottom of the free area, the right edge at its right edge.
  ::SetWindowPos(window_, HWND_TOPMOST, area_.right - width, area_.bottom, width, height,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
  ::SetTimer(window_, kSlideTimer, kAlertSlideMs, nullptr);
}

AlertWindow::~AlertWindow() {
  // closed is cleared first, so destroying the alert from its owner does not call back into that
  // owner.
  closed = nullptr; // the owner is letting it go
  close();
}

void AlertWindow::build(const app::Language& language, bool safeLink) {
  heading_ = makeLabel(window_, 0, desktop::kAlertTitle);
  close_ = makeButton(window_, kCloseId, "\u00d7");
  file_ = makeLabel(window_, 0, record_.name);
  threat_ = makeLabel(window_, 0, desktop::alertThreatText(record_));
  notice_ = makeLabel(window_, 0, desktop::captionIn(language, desktop::kThreatRemovedNotice));
  const std::string captions[] = {
      std::string(desktop::kDeleteThisFileCaption),
      std::string(desktop::kQuarantineThisFileCaption),
      std::string(desktop::kLeaveThisFileCaption),
      std::string(desktop::kReadMoreCaption),
      desktop::captionIn(language, desktop::kMarkSafeCaption),
  };
  // The 5 is the count of Link values; handle accepts the same range of ids.
  for (int i = 0; i < 5; ++i) {
    links_[i] = makeLinkLabel(window_, kFirstLinkId + i, captions[i]);
    // A link is reached by Tab like a button.
    ::SetWindowLongPtrW(links_[i], GWL_STYLE,
                        ::GetWindowLongPtrW(links_[i], GWL_STYLE) | WS_TABSTOP);
  }
  // alertParts decides whether the notice, the three file choices and the safe link show. layout
  // skips the hidden ones, so the window gets shorter.
  desktop::AlertParts parts = desktop::alertParts(p_, safeLink);
  ::ShowWindow(notice_, parts.removedNotice ? SW_SHOW : SW_HIDE);
  for (int link : {kDelete, kQuarantine, kLeave})
    ::ShowWindow(links_[link], parts.choices ? SW_SHOW : SW_HIDE);
  ::ShowWindow(links_[kSafe], parts.safeLink ? SW_SHOW : SW_HIDE);
  // applyFont runs before the two own fonts are given, so it does not overwrite them;
  // WM_DPICHANGED repeats the same order.
  applyFont(window_, dpi_);
  giveOwnFont(heading_, uiFont(dpi_, 2, true));
  giveOwnFont(file_, uiFont(dpi_, 0, true));
}

namespace {

/// Shown as far as the control itself goes (the window may not be shown yet).
bool shownItself(HWND control) {
  // IsWindowVisible is false for every child while the parent is hidden, so the control's own
  // WS_VISIBLE bit is read instead.
  return (::GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) != 0;
}

} // namespace

// The result is the height in pixels. With the notice hidden and all five links shown, y goes 10,
// 40, 62, 86, then 5 × 22 to 196, and the height is scaledFor(204).
int AlertWindow::layout() {
  const int inner = kWidth - 24;
  int y = 10;
  placeControl(heading_, 12, y, inner - 30, 24, dpi_);
  // 330 - 36 puts the 24-wide button's right edge at 318, leaving the same 12 margin as on the
  // left.
  placeControl(close_, kWidth - 36, y, 24, 22, dpi_);
  y += 30;
  placeControl(file_, 12, y, inner, 20, dpi_);
  y += 22;
  placeControl(threat_, 12, y, inner, 20, dpi_);
  y += 24;
  if (shownItself(notice_)) {
    placeControl(notice_, 12, y, inner, 36, dpi_);
    y += 40;
  }
  for (HWND link : links_) {
    if (!shownItself(link))
      continue;
    placeControl(link, 12, y, inner, 20, dpi_);
    y += 22;
  }
  return scaledFor(y + 8, dpi_);
}

void AlertWindow::step() {
  RECT at{};
  ::GetWindowRect(window_, &at);
  int height = at.bottom - at.top;
  int stepBy = scaledFor(kAlertSlideStep, dpi_);
  if (phase_ == Phase::Rising) {
    // The max clamps the last step, so the window stops with its bottom exactly at area_.bottom
    // instead of overshooting.
    int top = std::max(static_cast<int>(at.top) - stepBy, static_cast<int>(area_.bottom) - height);
    ::SetWindowPos(window_, HWND_TOPMOST, at.left, top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    // Once fully up, the slide timer stops and the hold timer starts. When it fires, handle
    // switches to Sinking and restarts the slide timer.
    if (top + height <= area_.bottom) {
      ::KillTimer(window_, kSlideTimer);
      phase_ = Phase::Shown;
      ::SetTimer(window_, kHoldTimer, kAlertHoldMs, nullptr);
    }
    return;
  }
  if (phase_ == Phase::Sinking) {
    int top = at.top + stepBy;
    ::SetWindowPos(window_, HWND_TOPMOST, at.left, top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    // When the top reaches area_.bottom, the window is wholly below the work area and is closed.
    if (top >= area_.bottom)
      close();
  }
}

void AlertWindow::act(desktop::AlertChoice choice) {
  // A choice with nothing to do yields empty work. Otherwise runWork, when set, takes the work; if
  // not, it runs here on p_.
  if (desktop::AlertWork work = desktop::alertWork(choice, folder_, record_)) {
    if (runWork)
      runWork(std::move(work));
    else
      work(p_);
  }
  // The alert closes after every choice, even one that brought no work.
  close();
}

void AlertWindow::deleteThisFile() {
  act(desktop::AlertChoice::Delete);
}

void AlertWindow::quarantineThisFile() {
  act(desktop::AlertChoice::Quarantine);
}

void AlertWindow::leaveThisFile() {
  act(desktop::AlertChoice::Leave);
}

void AlertWindow::markSafe() {
  act(desktop::AlertChoice::MarkSafe);
}

void AlertWindow::readMore() {
  // Read more does not close the alert, so the user can still choose afterwards.
  desktop::openReadMorePage(p_, folder_, record_);
}

void AlertWindow::close() {
  // The Gone check makes close idempotent, so the destructor after an earlier close does not run
  // closed a second time.
  if (phase_ == Phase::Gone)
    return;
  phase_ = Phase::Gone;
  if (window_) {
    HWND window = window_;
    // window_ is cleared and the object is detached from the window before DestroyWindow, so a
    // reentrant close finds no window.
    window_ = nullptr;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    ::DestroyWindow(window); // its timers go with it
  }
  if (closed)
    closed();
}

LRESULT AlertWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_TIMER:
    // The hold timer is one-shot: it is killed on its first tick.
    if (wParam == kHoldTimer) {
      ::KillTimer(window_, kHoldTimer);
      phase_ = Phase::Sinking;
      ::SetTimer(window_, kSlideTimer, kAlertSlideMs, nullptr);
    } else if (wParam == kSlideTimer) {
      step();
    }
    return 0;
  case WM_COMMAND: {
    int id = LOWORD(wParam);
    if (id == kCloseId) {
      close();
      return 0;
    }
    // Both click codes are accepted, so a link works whether makeLinkLabel yields a static or a
    // button.
    if (id >= kFirstLinkId && id < kFirstLinkId + 5 &&
        (HIWORD(wParam) == STN_CLICKED || HIWORD(wParam) == BN_CLICKED)) {
      switch (id - kFirstLinkId) {
      case kDelete:
        deleteThisFile();
        break;
      case kQuarantine:
        quarantineThisFile();
        break;
      case kLeave:
        leaveThisFile();
        break;
      case kReadMore:
        readMore();
        break;
      case kSafe:
        markSafe();
        break;
      default:
        break;
      }
      return 0;
    }
    break;
  }
  case WM_CTLCOLORSTATIC: {
    auto dc = reinterpret_cast<HDC>(wParam);
    auto control = reinterpret_cast<HWND>(lParam);
    ::SetBkColor(dc, kBackground);
    bool isLink = std::find(std::begin(links_), std::end(links_), control) != std::end(links_);
    ::SetTextColor(dc, isLink ? kLinkColour : control == file_ ? kThreatColour : RGB(0, 0, 0));
    return reinterpret_cast<LRESULT>(solidBrush(kBackground));
  }
  case WM_SETCURSOR:
    // For WM_SETCURSOR, wParam is the window under the cursor, so the hand cursor shows only over
    // links.
    if (std::find(std::begin(links_), std::end(links_), reinterpret_cast<HWND>(wParam)) !=
        std::end(links_)) {
      ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
      return TRUE;
    }
    break;
  case WM_MOUSEACTIVATE:
    // Clicks never activate the window, which keeps the WS_EX_NOACTIVATE promise that focus stays
    // where the user was.
    return MA_NOACTIVATE;
  case WM_DPICHANGED:
    // HIWORD(wParam) is the new vertical DPI. The fonts are reapplied in the same order as in
    // build, and the controls are laid out again.
    dpi_ = HIWORD(wParam);
    applyFont(window_, dpi_);
    giveOwnFont(heading_, uiFont(dpi_, 2, true));
    giveOwnFont(file_, uiFont(dpi_, 0, true));
    layout();
    return 0;
  default:
    break;
  }
  return ::DefWindowProcW(window_, message, wParam, lParam);
}

} // namespace quorvane::winui
