// SPDX-License-Identifier: Apache-2.0
// A page of the Win32 main window: a child window holding the page's controls, built from what
// the desktop core says the page shows, calling the core for what its buttons do.
#pragma once

#include "app/language.h"
#include "desktop/texts.h"
#include "platform/platform.h"
#include "winui/window_calls.h"

#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <string>

namespace quorvane::winui {

class BackgroundJobs;

/// The services a page works with. The window owns them and outlives its pages.
struct PageServices {
  /// For work on the window's thread.
  platform::Platform& platform;
  /// For work on other threads: its questions and messages open on the window's thread.
  platform::Platform& background;
  const std::string& appFolder;
  app::Language& language;
  /// Background work; the window does not rebuild its pages while any runs.
  BackgroundJobs& jobs;

  /// The caption `key` of the chosen language, `english` when it has none (UTF-8).
  std::string text(const char* key, const char* english) const {
    return language.readLanguageText(key, english);
  }
  std::string text(desktop::LanguageText caption) const { return text(caption.key, caption.text); }
};

/// One page. The window creates it once per language, places it, shows one page at a time and
/// hands it the messages of its controls.
class Page {
public:
  explicit Page(const PageServices& services) : services_(services) {}
  virtual ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  /// Makes the page's window (hidden) as a child of `parent` and builds its controls.
  void create(HWND parent);
  HWND window() const { return window_; }
  /// Places the page within `area` of its parent at `dpi` (96 is 100 %), then its controls.
  void place(const RECT& area, UINT dpi);
  UINT dpi() const { return dpi_; }
  /// Shows or hides the whole page.
  void show(bool visible);

  /// Before the page shows: reads again what it lists (records, stored values).
  virtual void refresh() {}

protected:
  /// Builds the controls, as children of window().
  virtual void build() = 0;
  /// Places the controls within the page's client area of `width` x `height` pixels at dpi().
  virtual void layout(int width, int height) = 0;
  /// WM_COMMAND from control `id`; true when handled.
  virtual bool command(int id, int code, HWND control) {
    static_cast<void>(id), static_cast<void>(code), static_cast<void>(control);
    return false;
  }
  /// WM_NOTIFY (list views, custom draw); true when handled, with the message's `result`.
  virtual bool notify(const NMHDR& header, LRESULT& result) {
    static_cast<void>(header), static_cast<void>(result);
    return false;
  }
  /// WM_CTLCOLORSTATIC and kin: a brush for `control`, or nullptr for the default.
  virtual HBRUSH controlColour(HDC dc, HWND control) {
    static_cast<void>(dc), static_cast<void>(control);
    return nullptr;
  }
  /// `pixels` at 96 dpi, at the page's dpi.
  int scaled(int pixels) const { return ::MulDiv(pixels, static_cast<int>(dpi_), 96); }

  const PageServices& services_;

private:
  static LRESULT CALLBACK pageProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
  UINT dpi_ = 96;
};

} // namespace quorvane::winui
