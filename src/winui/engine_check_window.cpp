// SPDX-License-Identifier: Apache-2.0
// The engine check window.
#include "winui/engine_check_window.h"

#include "app/language.h"
#include "desktop/about_page.h"
#include "winui/controls.h"
#include "winui/tray_icon.h"
#include "winui/window_class.h"

namespace quorvane::winui {
namespace {

constexpr wchar_t kEngineCheckClass[] = L"QuorvaneEngineCheckWindow";
// The only timer this window sets; handle tells it apart by this id.
constexpr UINT_PTR kClockTimer = 1;
// These are client-area sizes, not frame sizes. start scales them and adds the caption through
// AdjustWindowRectEx.
constexpr int kWidth = 360, kHeight = 220; ///< the client area at 96 dpi

} // namespace

// calls_ is declared before notifier_ and jobs_, so it exists when they are given it. background_
// is the platform with message boxes forwarded to this window's thread, which makes it the one
// handed to work on other threads.
EngineCheckWindow::EngineCheckWindow(platform::Platform& platform, std::string appFolder,
                                     engine::SignatureDatabase& signatures)
    : p_(platform), folder_(std::move(appFolder)), signatures_(signatures),
      notifier_(platform.notifier, calls_),
      background_(platform::withNotifier(platform, notifier_)),
      jobs_(std::make_unique<BackgroundJobs>(calls_)) {
  // The wait cursor is the class cursor, so it shows over the whole window.
  registerWindowClass(kEngineCheckClass, &ownedWindowProcedure<EngineCheckWindow>,
                      reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), ::LoadCursorW(nullptr, IDC_WAIT));
  // The language is loaded only for the window's title.
  app::Language language(platform, folder_);
  language.loadLanguage();
  window_ = ::CreateWindowExW(
      0, kEngineCheckClass, wideText(language.readLanguageText("011", "Please Wait")).c_str(),
      WS_CAPTION | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT, kWidth, kHeight, nullptr,
      nullptr, ::GetModuleHandleW(nullptr), this);
  // With no window, start reports finished at once and the destructor skips DestroyWindow.
  if (!window_)
    return;
  // Calls posted from the job thread can be delivered only once calls_ knows this window.
  calls_.attach(window_);
  dpi_ = windowDpi(window_);
  ::SendMessageW(window_, WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(shieldIcon(true, ::GetSystemMetrics(SM_CXICON))));
  // The icon is set in layout, because its size depends on the dpi.
  logo_ = makeLabel(window_, 0, "", SS_ICON | SS_CENTERIMAGE);
  title_ = makeLabel(window_, 0, desktop::kProgramName, SS_CENTER);
  // The notice carries the current year from the platform clock.
  notice_ = makeLabel(window_, 0, desktop::copyrightNotice(p_.clock.localNow().year), SS_CENTER);
  version_ = makeLabel(window_, 0, std::string("VERSION ") + QUORVANE_VERSION, SS_CENTER);
  bar_ = makeProgressBar(window_, 0);
  layout();
}

EngineCheckWindow::~EngineCheckWindow() {
  // Work waiting for a message box is let go with no; then the check itself is waited for.
  calls_.close();
  // Resetting jobs_ joins the job thread before the window and result_ go, since the work writes
  // into result_.
  jobs_.reset();
  if (window_)
    ::DestroyWindow(window_);
}

void EngineCheckWindow::layout() {
  // applyFont comes first; the title then gets its larger bold font. The keepOwnFont mark keeps
  // later applyFont calls from overwriting it.
  applyFont(window_, dpi_);
  keepOwnFont(title_);
  ::SendMessageW(title_, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont(dpi_, 4, true)), TRUE);
  // A 64-pixel icon at 96 dpi, so 96 pixels at 144 dpi.
  int iconSize = scaledFor(64, dpi_);
  ::SendMessageW(logo_, STM_SETICON, reinterpret_cast<WPARAM>(shieldIcon(true, iconSize)), 0);
  // All positions are in 96-dpi units against the fixed 360-pixel width; placeControl scales them.
  placeControl(logo_, 0, 10, kWidth, 66, dpi_);
  placeControl(title_, 10, 82, kWidth - 20, 28, dpi_);
  placeControl(notice_, 10, 114, kWidth - 20, 20, dpi_);
  placeControl(version_, 10, 136, kWidth - 20, 20, dpi_);
  placeControl(bar_, 20, 170, kWidth - 40, 18, dpi_);
}

void EngineCheckWindow::start() {
  if (!window_) {
    if (finished)
      finished();
    return;
  }
  // The client area at the window's dpi, centred on the primary screen's free area.
  RECT frame{0, 0, scaledFor(kWidth, dpi_), scaledFor(kHeight, dpi_)};
  ::AdjustWindowRectEx(&frame, WS_CAPTION, FALSE, 0);
  // The free area of the primary screen, that is, without the task bar.
  RECT area{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  // For example, a 540-pixel-wide frame on a free area from 0 to 1920 gets left = 690.
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  ::SetWindowPos(window_, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  ::EnableWindow(window_, FALSE); // nothing to do here but wait
  // The bar's range is stretched so that the current second sits 100 steps short of the end. At
  // 10:00:00, now is 36000, the range is 0 to 36100, and the position is 36000; each timer tick
  // then sets the position to the current second.
  int now = p_.clock.secondsSinceMidnight();
  ::SendMessageW(bar_, PBM_SETRANGE32, 0, now + 100);
  ::SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(now), 0);
  ::ShowWindow(window_, SW_SHOWNORMAL);
  ::UpdateWindow(window_);
  // The bar follows the clock, one step a second, 100 steps short of full at the start.
  ::SetTimer(window_, kClockTimer, 50, nullptr);
  // Called on the job thread. It only posts, and the posted call switches the bar to a 0 to 100
  // percent range. Setting downloading_ stops the clock timer from overwriting the percentage.
  auto progress = [this](int percent) {
    static_cast<void>(calls_.post([this, percent] {
      downloading_ = true;
      ::SendMessageW(bar_, PBM_SETRANGE32, 0, 100);
      ::SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    }));
  };
  // The work runs on its own thread. The second function runs on this thread after the work has
  // ended, so it reads result_ only once the work has finished writing it.
  jobs_->run(
      [this, progress] {
        result_ = update::runEngineCheck(background_, folder_, signatures_, progress, false);
      },
      [this] {
        ::KillTimer(window_, kClockTimer);
        ::ShowWindow(window_, SW_HIDE);
        // One message that says what to do, with the way to the settings.
        if (!result_.download)
          settingsWanted_ = p_.notifier.ask(
              update::missingDatabaseAdvice(p_, result_) + "\r\rOpen the settings now?",
              {std::string(update::kNoEngineTitle), platform::MessageIcon::Critical});
        // The window is only hidden here; it is destroyed with the object.
        if (finished)
          finished();
      });
}

LRESULT EngineCheckWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  // Runs the calls posted through calls_ (the progress updates and the job's end) on this thread.
  case kRunQueuedCalls:
    calls_.runPending();
    return 0;
  case WM_TIMER:
    // Once a download reports progress, the clock no longer drives the bar.
    if (wParam == kClockTimer && !downloading_)
      ::SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(p_.clock.secondsSinceMidnight()), 0);
    return 0;
  case WM_DPICHANGED: {
    // The new dpi is in the high word; lParam points to the rectangle the system suggests at that
    // dpi.
    dpi_ = HIWORD(wParam);
    const auto* suggested = reinterpret_cast<const RECT*>(lParam);
    ::SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    layout();
    return 0;
  }
  case WM_CLOSE:
    // Swallowing WM_CLOSE keeps DefWindowProcW from destroying the window while the check still
    // runs.
    return 0; // the check ends the window itself
  // Labels paint transparently over the window's own background colour.
  case WM_CTLCOLORSTATIC:
    ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
    return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
  default:
    break;
  }
  return ::DefWindowProcW(window_, message, wParam, lParam);
}

} // namespace quorvane::winui
