// SPDX-License-Identifier: Apache-2.0
// What several pages of the Win32 main window are made of: headings, the page's flow and scroll,
// a read-only list of records with optional ticks, and the language chooser.
#pragma once

#include "threats/quarantine.h"
#include "threats/threatlog.h"
#include "winui/controls.h"
#include "winui/page.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::winui {

/// A label drawn in the page's heading font (bold, larger), kept through dpi changes by
/// `fitHeading`.
HWND headingLabel(HWND parent, int id, const std::string& text);
/// Gives a heading its font at `dpi`.
void fitHeading(HWND heading, UINT dpi);

/// Lets `page` paint its background under its children too: a group box draws its frame only, so
/// the page must paint what lies within it (else another page's old pixels stay there).
void paintWithinGroupBoxes(HWND page);

/// Makes every child of `page` that is not an option button start a group of its own, so the
/// arrow keys move within each group of options only.
void endOptionGroups(HWND page);

/// The size of `page`'s window (with its scroll bar, if any); 0 x 0 before it is placed.
SIZE pageSize(HWND page);

/// The width in pixels of a control's text in its font (one line).
int textWidth(HWND control);
/// The height in pixels `control`'s text takes when wrapped at `width` pixels.
int wrappedHeight(HWND control, int width);
/// A button wide enough for its caption at `dpi`, at least 80 pixels at 96 dpi.
int buttonWidth(HWND button, UINT dpi);

/// Places controls from the top of a page down, within its width: a line of its own for a
/// control, or a row of controls side by side that wraps when the page is too narrow.
class PageFlow {
public:
  /// A page `width` pixels wide at `dpi`, with margins of 12 pixels at 96 dpi, its content
  /// scrolled up by `scrolledBy` pixels.
  PageFlow(int width, UINT dpi, int scrolledBy = 0);
  int left() const { return margin_; }
  int innerWidth() const { return width_ - 2 * margin_; }
  int top() const { return y_; }
  int scaled(int pixels) const { return scaledFor(pixels, dpi_); }
  /// A control on a line of its own, `height` pixels high, as wide as `width` (the inner width
  /// when 0). An `indent` keeps it that many pixels from both sides (within a box).
  void line(HWND control, int height, int width = 0, int indent = 0);
  /// A label on lines of its own, wrapped at the inner width less `indent` on both sides.
  void text(HWND label, int indent = 0);
  /// Controls side by side, each `height` pixels high and as wide as given, wrapping onto
  /// another line where the next does not fit.
  struct Item {
    HWND control;
    int width;
  };
  void row(const std::vector<Item>& items, int height, int indent = 0);
  /// Room between groups of controls, in pixels at 96 dpi.
  void gap(int pixels) { y_ += scaled(pixels); }
  /// Moves down to `y` pixels.
  void moveTo(int y) { y_ = y; }

private:
  int width_;
  UINT dpi_;
  int margin_;
  int y_;
};

/// A list view's NM_CUSTOMDRAW: each row's text in the colour `colourOfRow` gives it (nothing:
/// the list's own). True when handled, with the message's `result`.
bool drawRowColours(const NMHDR& header, LRESULT& result,
                    const std::function<std::optional<std::uint32_t>(std::size_t)>& colourOfRow);

/// A tick box's or option's state.
bool buttonTicked(HWND button);
void setButtonTicked(HWND button, bool ticked);

/// A list of records (date, file, path, threat) with a tick before each row when `checkable`.
class RecordList {
public:
  /// Makes the list as a child of `parent` with `headings` as its column captions; the label
  /// made just before it names it.
  void create(HWND parent, int id, std::vector<std::string> headings, bool checkable);
  HWND window() const { return list_; }
  /// Shows `records`, every tick cleared.
  void setRecords(std::vector<threats::ThreatRecord> records);
  /// The rows with their ticks, for the quarantine's commands.
  std::vector<threats::QuarantineRow> rows() const;
  /// Column widths for a list `width` pixels wide at `dpi`.
  void fitColumns(int width, UINT dpi);
  /// The list's notifications to its page: a tick the user changed recolours its row (ticked
  /// red, unticked grey). True when handled, with the message's `result`.
  bool notify(const NMHDR& header, LRESULT& result);

private:
  HWND list_ = nullptr;
  bool checkable_ = false;
  bool filling_ = false; ///< ticks the list sets itself are not the user's
  std::vector<threats::QuarantineRow> rows_;
  std::vector<bool> tickChanged_;
};

/// A page taller than its area scrolls: a scroll bar at its side and the mouse wheel move its
/// controls. The page lays out from PageFlow(width(...), dpi, offset()) and then calls fit.
class PageScroll {
public:
  PageScroll() = default;
  PageScroll(const PageScroll&) = delete;
  PageScroll& operator=(const PageScroll&) = delete;
  ~PageScroll();
  /// Lets `page` scroll; once, after its controls are made. A control the keyboard focus moves
  /// to is scrolled into view.
  void attach(HWND page);
  /// How far the content is scrolled up, in pixels.
  int offset() const { return offset_; }
  /// The room for the content of a page `width` pixels wide: less the scroll bar while it shows.
  int width(int width, UINT dpi) const;
  /// After a layout whose content ended `contentBottom` pixels below the page's top (as placed,
  /// scrolled): shows the bar when the content is taller than `height`. True when the page must
  /// lay out again (the bar came or went, or the offset changed).
  bool fit(int contentBottom, int height, UINT dpi);

private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR id, DWORD_PTR self);
  void scrollTo(int offset);
  /// Scrolls so that `control` (a child of the page) shows whole, if it can.
  void showControl(HWND control);
  static LRESULT CALLBACK followFocus(int code, WPARAM wParam, LPARAM lParam);

  HWND page_ = nullptr;
  int offset_ = 0;
  int content_ = 0; ///< the content's whole height
  int height_ = 0;  ///< the page's
  int line_ = 20;   ///< one step of the arrows and the wheel
  bool barShown_ = false;
};

/// The language files to choose from, the current one shown.
class LanguageChooser {
public:
  /// Makes the drop-down list as a child of `parent`.
  void create(HWND parent, int id, const PageServices& services);
  HWND window() const { return box_; }
  /// On the list's CBN_SELCHANGE: stores the file chosen and then calls `chosen`.
  void choose(const PageServices& services, const std::function<void()>& chosen);

private:
  HWND box_ = nullptr;
  std::vector<std::string> files_;
};

} // namespace quorvane::winui
