// SPDX-License-Identifier: Apache-2.0
// What several pages of the Win32 main window are made of.
#include "winui/pages/page_support.h"

#include "desktop/results_page.h"

#include <algorithm>

namespace quorvane::winui {

// The label is made like any other and then passed to keepOwnFont; its heading font comes from
// fitHeading, which the page calls at each layout.
HWND headingLabel(HWND parent, int id, const std::string& text) {
  HWND heading = makeLabel(parent, id, text);
  keepOwnFont(heading);
  return heading;
}

// The redraw flag TRUE repaints the heading at once in the new font. Call this before measuring
// the heading, since wrappedHeight measures in whatever font the control holds at that moment.
void fitHeading(HWND heading, UINT dpi) {
  ::SendMessageW(heading, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont(dpi, 4, true)), TRUE);
}

namespace {

/// Measures `text` in `control`'s font within `bounds` as DrawText `format` says.
RECT measured(HWND control, const std::wstring& text, RECT bounds, UINT format) {
  // The screen DC taken here is released before returning, on every path.
  HDC dc = ::GetDC(control);
  auto font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
  // The control's own font is selected so the measure matches what the control draws; with no font
  // set, the DC's default font measures.
  HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &bounds,
              format | DT_CALCRECT | DT_NOPREFIX);
  // The DC's previous font goes back before the DC is released.
  if (old)
    ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);
  // With DT_CALCRECT nothing is drawn: DrawText moves `right` out to the text's width for one
  // line, or `bottom` down to the wrapped height.
  return bounds;
}

/// Places `control`; a drop-down list is given room below it for its open list.
void place(HWND control, int x, int y, int width, int height, UINT dpi) {
  // A combo box's window height includes its dropped list, so the extra 200 pixels at 96 dpi set
  // how long the open list may be, not the closed box's height.
  wchar_t type[32] = {};
  ::GetClassNameW(control, type, 32);
  if (::lstrcmpiW(type, WC_COMBOBOXW) == 0)
    height += scaledFor(200, dpi);
  ::MoveWindow(control, x, y, width, height, TRUE);
}

} // namespace

// Clearing WS_CLIPCHILDREN means the page's own painting is no longer cut out around its children,
// group boxes included.
void paintWithinGroupBoxes(HWND page) {
  ::SetWindowLongPtrW(page, GWL_STYLE, ::GetWindowLongPtrW(page, GWL_STYLE) & ~WS_CLIPCHILDREN);
}

// EnumChildWindows visits descendants at every depth. Every control but an automatic option button
// gets WS_GROUP, so a run of options ends at the first other control after it.
void endOptionGroups(HWND page) {
  ::EnumChildWindows(
      page,
      [](HWND child, LPARAM) -> BOOL {
        LONG_PTR style = ::GetWindowLongPtrW(child, GWL_STYLE);
        wchar_t type[32] = {};
        ::GetClassNameW(child, type, 32);
        bool option = ::lstrcmpiW(type, WC_BUTTONW) == 0 &&
                      (style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
        if (!option)
          ::SetWindowLongPtrW(child, GWL_STYLE, style | WS_GROUP);
        return TRUE;
      },
      0);
}

// GetWindowRect's bounds include the non-client area; a null page or a failed call gives 0 x 0.
SIZE pageSize(HWND page) {
  RECT bounds{};
  if (!page || !::GetWindowRect(page, &bounds))
    return {0, 0};
  return {bounds.right - bounds.left, bounds.bottom - bounds.top};
}

// Starting from an empty rectangle, DT_CALCRECT widens it to the one-line text, so `right` is the
// width.
int textWidth(HWND control) {
  RECT r = measured(control, wideText(windowText(control)), {0, 0, 0, 0}, DT_SINGLELINE);
  return r.right - r.left;
}

// An empty label is measured as one blank so it still takes one line's height, not zero. A width
// below 1 is raised to 1, so the text wraps at every word rather than failing.
int wrappedHeight(HWND control, int width) {
  std::wstring text = wideText(windowText(control));
  if (text.empty())
    text = L" ";
  RECT r = measured(control, text, {0, 0, std::max(width, 1), 0}, DT_WORDBREAK | DT_EDITCONTROL);
  return r.bottom - r.top;
}

// Caption width plus 24, at least 80, at 96 dpi: a 50-pixel caption gives 80, a 100-pixel one
// gives 124.
int buttonWidth(HWND button, UINT dpi) {
  return std::max(textWidth(button) + scaledFor(24, dpi), scaledFor(80, dpi));
}

// The first control starts at the top margin less the scroll offset: scrolled by 30 at 96 dpi, it
// stands at 12 - 30 = -18.
PageFlow::PageFlow(int width, UINT dpi, int scrolledBy)
    : width_(width), dpi_(dpi), margin_(scaledFor(12, dpi)), y_(scaledFor(12, dpi) - scrolledBy) {}

// The room loses `indent` on both sides but never drops below 1 pixel; a width of 0 takes the
// whole room, a larger one is cut down to it. Each line is followed by 6 pixels at 96 dpi.
void PageFlow::line(HWND control, int height, int width, int indent) {
  int room = std::max(innerWidth() - 2 * indent, 1);
  place(control, margin_ + indent, y_, width > 0 ? std::min(width, room) : room, height, dpi_);
  y_ += height + scaled(6);
}

// A label wraps at the room less twice `indent`; its height is whatever the wrapped text needs.
void PageFlow::text(HWND label, int indent) {
  int room = std::max(innerWidth() - 2 * indent, 1);
  wchar_t type[32] = {};
  ::GetClassNameW(label, type, 32);
  if (::lstrcmpiW(type, WC_BUTTONW) == 0) {
    // A tick box or option: its text wraps beside the box.
    ::SetWindowLongPtrW(label, GWL_STYLE, ::GetWindowLongPtrW(label, GWL_STYLE) | BS_MULTILINE);
    // The caption is measured 24 pixels narrower, to leave room for the box, and the line is at
    // least 20 pixels high so a short caption still fits the box.
    int height = std::max(wrappedHeight(label, room - scaled(24)), scaled(20));
    line(label, height, room, indent);
    return;
  }
  line(label, wrappedHeight(label, room), room, indent);
}

// `x` counts from the indent. An item wider than the whole room is cut to it.
void PageFlow::row(const std::vector<Item>& items, int height, int indent) {
  int x = indent;
  int spacing = scaled(8);
  int end = innerWidth() - indent;
  for (const Item& item : items) {
    int width = std::min(item.width, std::max(end - indent, 1));
    // A row wraps only when the item is not the first on its line, so an oversized first item
    // never leaves an empty line. At 96 dpi with `end` 300, items 120 and 200 wide: the first sits
    // at 0, `x` becomes 128, and 128 + 200 > 300 puts the second on the next line.
    if (x > indent && x + width > end) {
      x = indent;
      y_ += height + scaled(6);
    }
    place(item.control, margin_ + x, y_, width, height, dpi_);
    x += width + spacing;
  }
  y_ += height + scaled(6);
}

namespace {

/// The scrolling pages of this thread, and the hook that tells them where the focus goes.
thread_local std::vector<PageScroll*> scrollingPages;
// One hook serves every scrolling page of the thread. The first attach installs it; the destructor
// of the last PageScroll removes it.
thread_local HHOOK focusHook = nullptr;

} // namespace

PageScroll::~PageScroll() {
  // If the window is already gone, its WM_NCDESTROY has removed the subclass; leaving the list
  // ensures the hook never calls this object once it is destroyed.
  if (page_ && ::IsWindow(page_))
    ::RemoveWindowSubclass(page_, &PageScroll::procedure, 1);
  std::erase(scrollingPages, this);
  if (scrollingPages.empty() && focusHook) {
    ::UnhookWindowsHookEx(focusHook);
    focusHook = nullptr;
  }
}

// The subclass carries `this` as its reference data, which procedure reads back as `self`. The
// object must therefore stay at this address while attached, which is why copying is deleted.
void PageScroll::attach(HWND page) {
  page_ = page;
  ::SetWindowSubclass(page, &PageScroll::procedure, 1, reinterpret_cast<DWORD_PTR>(this));
  scrollingPages.push_back(this);
  if (!focusHook)
    focusHook = ::SetWindowsHookExW(WH_CBT, &PageScroll::followFocus, nullptr,
                                    ::GetCurrentThreadId());
}

// A WH_CBT hook runs before the focus moves, and `wParam` is the window gaining it. Only pages
// whose bar shows react, and IsChild matches descendants at any depth. The call is always passed
// on to the next hook.
LRESULT CALLBACK PageScroll::followFocus(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_SETFOCUS)
    if (auto gaining = reinterpret_cast<HWND>(wParam))
      for (PageScroll* scroll : scrollingPages)
        if (scroll->barShown_ && ::IsChild(scroll->page_, gaining))
          scroll->showControl(gaining);
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// The walk up stops at the page's direct child, so a control's inner window scrolls its whole
// control into view.
void PageScroll::showControl(HWND control) {
  // A part of a control (an edit within a drop-down list) stands for the control.
  while (::GetParent(control) && ::GetParent(control) != page_)
    control = ::GetParent(control);
  RECT bounds{};
  ::GetWindowRect(control, &bounds);
  ::MapWindowPoints(HWND_DESKTOP, page_, reinterpret_cast<POINT*>(&bounds), 2);
  // The bounds are now in the page's client coordinates, the two corners mapped as two points.
  RECT client{};
  ::GetClientRect(page_, &client);
  // The top is checked first, so a control taller than the page shows from its top. The control
  // ends half a line clear of the edge: with offset 100, top -30 and a 20-pixel line, the new
  // offset is 100 - 30 - 10 = 60.
  if (bounds.top < 0)
    scrollTo(offset_ + bounds.top - line_ / 2);
  else if (bounds.bottom > client.bottom)
    scrollTo(offset_ + bounds.bottom - client.bottom + line_ / 2);
}

// The scroll bar's system width is scaled to `dpi` and divided back by the ratio of
// windowDpi(nullptr) to 96; the width is reduced only while the bar shows.
int PageScroll::width(int width, UINT dpi) const {
  return barShown_ ? width - scaledFor(::GetSystemMetrics(SM_CXVSCROLL), dpi) *
                                 96 / static_cast<int>(windowDpi(nullptr))
                   : width;
}

// `contentBottom` is as placed, already shifted up by the offset. Adding the offset back and a
// 12-pixel bottom margin gives the full height: bottom 500 at offset 100 and 96 dpi makes 612.
bool PageScroll::fit(int contentBottom, int height, UINT dpi) {
  line_ = scaledFor(20, dpi);
  height_ = height;
  content_ = contentBottom + offset_ + scaledFor(12, dpi);
  bool needed = content_ > height;
  bool relayout = needed != barShown_;
  if (relayout) {
    barShown_ = needed;
    ::ShowScrollBar(page_, SB_VERT, needed ? TRUE : FALSE);
  }
  // With 612 of content in a 400-pixel page the offset may reach 212. If the page grows to 700,
  // the bar goes, the limit becomes 0, and an offset of 100 is cut to 0. The controls are not
  // moved here; the relayout this returns places them again.
  int most = needed ? content_ - height : 0;
  if (offset_ > most) {
    offset_ = most;
    relayout = true;
  }
  if (needed) {
    // A range of 0 to content - 1 with a page of `height` lets the thumb's position reach content
    // - height, the same limit scrollTo keeps.
    SCROLLINFO bar{sizeof bar, SIF_RANGE | SIF_PAGE | SIF_POS, 0, content_ - 1,
                   static_cast<UINT>(height), offset_, 0};
    ::SetScrollInfo(page_, SB_VERT, &bar, TRUE);
  }
  // The page paints its background first, then every control where it now stands.
  ::RedrawWindow(page_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  return relayout;
}

// The offset is kept between 0 and content - height. A positive `moved` shifts the pixels down:
// going from 100 to 60 moves everything 40 down.
void PageScroll::scrollTo(int offset) {
  offset = std::clamp(offset, 0, std::max(content_ - height_, 0));
  if (offset == offset_)
    return;
  int moved = offset_ - offset;
  offset_ = offset;
  ::ScrollWindowEx(page_, 0, moved, nullptr, nullptr, nullptr, nullptr, SW_SCROLLCHILDREN);
  SCROLLINFO bar{sizeof bar, SIF_POS, 0, 0, 0, offset_, 0};
  ::SetScrollInfo(page_, SB_VERT, &bar, TRUE);
  ::RedrawWindow(page_, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// `self` is the PageScroll given to SetWindowSubclass in attach.
LRESULT CALLBACK PageScroll::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR, DWORD_PTR self) {
  auto& scroll = *reinterpret_cast<PageScroll*>(self);
  switch (message) {
  case WM_VSCROLL: {
    // The full info is read for nTrackPos, the thumb's live position while it is dragged.
    SCROLLINFO bar{sizeof bar, SIF_ALL, 0, 0, 0, 0, 0};
    ::GetScrollInfo(window, SB_VERT, &bar);
    int to = scroll.offset_;
    switch (LOWORD(wParam)) {
    case SB_LINEUP:
      to -= scroll.line_;
      break;
    case SB_LINEDOWN:
      to += scroll.line_;
      break;
    case SB_PAGEUP:
      to -= scroll.height_;
      break;
    case SB_PAGEDOWN:
      to += scroll.height_;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      to = bar.nTrackPos;
      break;
    case SB_TOP:
      to = 0;
      break;
    // The content's full height is past the end, and scrollTo cuts it to content - height.
    case SB_BOTTOM:
      to = scroll.content_;
      break;
    // Other codes, such as SB_ENDSCROLL, leave the offset as it is, and scrollTo then returns
    // early.
    default:
      break;
    }
    scroll.scrollTo(to);
    return 0;
  }
  // One notch is 120 units and scrolls 3 lines: 120 * 3 * 20 / 120 = 60 pixels up. Without a bar
  // the wheel goes on to the default handling.
  case WM_MOUSEWHEEL:
    if (scroll.barShown_) {
      scroll.scrollTo(scroll.offset_ -
                      GET_WHEEL_DELTA_WPARAM(wParam) * 3 * scroll.line_ / WHEEL_DELTA);
      return 0;
    }
    break;
  // The subclass is removed while the window is going; the message still reaches the next
  // procedure.
  case WM_NCDESTROY:
    ::RemoveWindowSubclass(window, &PageScroll::procedure, 1);
    break;
  default:
    break;
  }
  return ::DefSubclassProc(window, message, wParam, lParam);
}

// A list view sends its custom draw as NMLVCUSTOMDRAW within the header; `clrText` is written,
// hence the const_cast.
bool drawRowColours(const NMHDR& header, LRESULT& result,
                    const std::function<std::optional<std::uint32_t>(std::size_t)>& colourOfRow) {
  if (header.code != NM_CUSTOMDRAW)
    return false;
  auto& draw = const_cast<NMLVCUSTOMDRAW&>(reinterpret_cast<const NMLVCUSTOMDRAW&>(header));
  if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) {
    // Asking for CDRF_NOTIFYITEMDRAW makes the list send an item prepaint for each row.
    result = CDRF_NOTIFYITEMDRAW;
    return true;
  }
  if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
    // The colour holds for the row's text and every column after it.
    if (std::optional<std::uint32_t> colour =
            colourOfRow(static_cast<std::size_t>(draw.nmcd.dwItemSpec)))
      draw.clrText = static_cast<COLORREF>(*colour);
    result = CDRF_DODEFAULT;
    return true;
  }
  // Stages other than prepaint and item prepaint are left to the list.
  return false;
}

bool buttonTicked(HWND button) {
  return ::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void setButtonTicked(HWND button, bool ticked) {
  ::SendMessageW(button, BM_SETCHECK, ticked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Every column starts 150 pixels wide until fitColumns sets them.
void RecordList::create(HWND parent, int id, std::vector<std::string> headings, bool checkable) {
  std::vector<ListColumn> columns;
  for (std::string& heading : headings)
    columns.push_back({std::move(heading), 150});
  list_ = makeListView(parent, id, columns, checkable);
  checkable_ = checkable;
}

// The columns show name, date and path; every row starts unticked and unchanged.
void RecordList::setRecords(std::vector<threats::ThreatRecord> records) {
  rows_.clear();
  std::vector<std::vector<std::string>> shown;
  for (threats::ThreatRecord& record : records) {
    shown.push_back({record.name, record.date, record.path});
    rows_.push_back({std::move(record), false, {}});
  }
  tickChanged_.assign(rows_.size(), false);
  // While `filling_` is set, the LVN_ITEMCHANGED messages the list sends are ignored by notify.
  // `tickChanged_` has the same length as `rows_`.
  filling_ = true;
  setListRows(list_, shown);
  filling_ = false;
}

// The caller gets a copy, so a background job can hold it while the list changes.
std::vector<threats::QuarantineRow> RecordList::rows() const {
  return rows_;
}

// At 96 dpi and 800 pixels: name 150, date 140, path 800 - 150 - 140 - 21 = 489. At 400: name 100,
// date 100, path 179.
void RecordList::fitColumns(int width, UINT dpi) {
  // The name and the date at their size (a quarter each of a narrow list), the path the rest.
  int name = std::min(scaledFor(150, dpi), width / 4);
  int date = std::min(scaledFor(140, dpi), width / 4);
  int scrollBar = scaledFor(21, dpi);
  int path = std::max(width - name - date - scrollBar, width / 4);
  ListView_SetColumnWidth(list_, 0, name);
  ListView_SetColumnWidth(list_, 1, date);
  ListView_SetColumnWidth(list_, 2, path);
}

// Notifications from other controls, and any from a list without ticks, are not handled.
bool RecordList::notify(const NMHDR& header, LRESULT& result) {
  if (header.hwndFrom != list_ || !checkable_)
    return false;
  if (header.code == LVN_ITEMCHANGED) {
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    // Only a change to a valid row's state image (its tick) counts; selection and focus changes do
    // not.
    if (filling_ || change.iItem < 0 || static_cast<std::size_t>(change.iItem) >= rows_.size() ||
        !(change.uChanged & LVIF_STATE) ||
        !((change.uNewState ^ change.uOldState) & LVIS_STATEIMAGEMASK))
      return false;
    auto row = static_cast<std::size_t>(change.iItem);
    rows_[row].checked = listRowTicked(list_, change.iItem);
    tickChanged_[row] = true;
    // The redraw sends custom draw for the row, which recolours it from the new state.
    ListView_RedrawItems(list_, change.iItem, change.iItem);
    result = 0;
    return true;
  }
  return drawRowColours(header, result, [this](std::size_t row) -> std::optional<std::uint32_t> {
    if (row >= rows_.size())
      return std::nullopt;
    return desktop::tickColour(rows_[row].checked, tickChanged_[row]);
  });
  return false;
}

// A current file name that is empty and not found leaves the box with no selection (-1).
void LanguageChooser::create(HWND parent, int id, const PageServices& services) {
  files_ = services.language.availableLanguages();
  auto current = std::find(files_.begin(), files_.end(), services.language.currentFile());
  if (current == files_.end() && !services.language.currentFile().empty()) {
    // A stored name outside the folder's files is still shown as the current one.
    files_.insert(files_.begin(), services.language.currentFile());
    current = files_.begin();
  }
  box_ = makeDropDownList(parent, id, files_,
                          current == files_.end() ? -1 : static_cast<int>(current - files_.begin()));
}

void LanguageChooser::choose(const PageServices& services, const std::function<void()>& chosen) {
  // CB_GETCURSEL gives -1 when nothing is chosen. The index is used into `files_`, so the list's
  // items must stand in the order of `files_`.
  auto index = ::SendMessageW(box_, CB_GETCURSEL, 0, 0);
  if (index < 0 || static_cast<std::size_t>(index) >= files_.size())
    return;
  services.language.chooseLanguage(files_[static_cast<std::size_t>(index)]);
  if (chosen)
    chosen();
}

} // namespace quorvane::winui
