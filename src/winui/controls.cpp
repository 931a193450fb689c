// SPDX-License-Identifier: Apache-2.0
// The common controls of the Win32 view.
#include "winui/controls.h"

#include "platform/windows/wide.h"

#include <map>
#include <mutex>
#include <tuple>

namespace quorvane::winui {

// Every wide call in this file goes through here, so text is turned from UTF-8 into UTF-16 in one
// place.
std::wstring wideText(std::string_view text) {
  return platform::windows::widen(text);
}

// The reported length can be larger than the text actually copied, so the buffer is made from it
// plus one for the terminator and then cut back to what GetWindowTextW says it wrote. For "abc",
// the buffer holds 4 characters, the copy returns 3, and the result is "abc"; a failed copy
// returns 0 and gives an empty string.
std::string windowText(HWND window) {
  int length = ::GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  length = ::GetWindowTextW(window, text.data(), length + 1);
  // A result of zero or below leaves the text empty rather than resizing to a negative size.
  text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
  return platform::windows::narrow(text);
}

void setWindowText(HWND window, std::string_view text) {
  ::SetWindowTextW(window, wideText(text).c_str());
}

UINT windowDpi(HWND window) {
  // GetDpiForWindow is Windows 10's; found at run time so older systems (and older Wine) start.
  using DpiForWindow = UINT(WINAPI*)(HWND);
  // Looked up once per process and kept in a static. A null pointer means this user32 has no such
  // export.
  static const auto dpiForWindow = reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  // A null window (as uiFont passes) or a zero answer falls through to the screen's dpi.
  if (dpiForWindow && window)
    if (UINT dpi = dpiForWindow(window))
      return dpi;
  // The screen's device context gives the system-wide vertical dpi; a zero from it is taken as 96,
  // so callers never divide by zero.
  HDC screen = ::GetDC(nullptr);
  UINT dpi = static_cast<UINT>(::GetDeviceCaps(screen, LOGPIXELSY));
  ::ReleaseDC(nullptr, screen);
  return dpi ? dpi : 96;
}

// One font per (dpi, points, bold) triple, created on first request and never deleted; callers
// must not destroy what they get. The mutex guards the shared map across threads. operator[]
// inserts a null entry first; if CreateFontIndirectW fails, the entry stays null and the next call
// tries again.
HFONT uiFont(UINT dpi, int points, bool bold) {
  static std::mutex mutex;
  static std::map<std::tuple<UINT, int, bool>, HFONT> fonts;
  std::lock_guard lock(mutex);
  HFONT& font = fonts[{dpi, points, bold}];
  if (font)
    return font;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  LOGFONTW shape = metrics.lfMessageFont;
  // The metrics are at the system's dpi; the font is made at the window's.
  UINT systemDpi = windowDpi(nullptr);
  // Rescales the system font height from the system dpi to the window's dpi. For example, a height
  // of -12 at 96 dpi becomes -18 for a 144 dpi window.
  shape.lfHeight = ::MulDiv(shape.lfHeight, static_cast<int>(dpi), static_cast<int>(systemDpi));
  // With the usual negative character height, subtracting makes the font larger. For 4 points at
  // 144 dpi this takes away MulDiv(4, 144, 72) = 8, so -18 becomes -26.
  if (points != 0)
    shape.lfHeight -= ::MulDiv(points, static_cast<int>(dpi), 72);
  if (bold)
    shape.lfWeight = FW_BOLD;
  font = ::CreateFontIndirectW(&shape);
  return font;
}

namespace {

// A window property whose mere presence marks a control; GetPropW returns null when the property
// is absent.
constexpr wchar_t kOwnFontMark[] = L"QuorvaneOwnFont";

} // namespace

// The value 1 only needs to be non-null so that the GetPropW test in applyFont sees it.
void keepOwnFont(HWND control) {
  ::SetPropW(control, kOwnFontMark, reinterpret_cast<HANDLE>(1));
}

// EnumChildWindows reaches grandchildren too, so controls inside page windows are covered. The
// font handle travels through the LPARAM because the callback lambda captures nothing and so can
// be converted to a plain function pointer.
void applyFont(HWND window, UINT dpi) {
  HFONT font = uiFont(dpi);
  ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  ::EnumChildWindows(
      window,
      [](HWND child, LPARAM value) -> BOOL {
        // A control given a font of its own (a heading) keeps it.
        if (!::GetPropW(child, kOwnFontMark))
          ::SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(value), TRUE);
        // TRUE keeps the enumeration going over the remaining children.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(font));
}

// All four values are scaled, so callers lay out in 96-dpi units only. For example, x = 20 at 120
// dpi becomes 25.
void placeControl(HWND control, int x, int y, int width, int height, UINT dpi) {
  ::MoveWindow(control, scaledFor(x, dpi), scaledFor(y, dpi), scaledFor(width, dpi),
               scaledFor(height, dpi), TRUE);
}

namespace {

// Controls start at zero size and position; placeControl or a layout pass sizes them later. The id
// travels in the HMENU slot, as Win32 does for child windows, and comes back in WM_COMMAND.
HWND makeControl(HWND parent, int id, const wchar_t* type, std::string_view text, DWORD style,
                 DWORD extendedStyle = 0) {
  return ::CreateWindowExW(extendedStyle, type, wideText(text).c_str(),
                           WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           ::GetModuleHandleW(nullptr), nullptr);
}

} // namespace

HWND makeButton(HWND parent, int id, std::string_view caption, bool isDefault) {
  return makeControl(parent, id, WC_BUTTONW, caption,
                     WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON));
}

HWND makeCheckBox(HWND parent, int id, std::string_view caption) {
  return makeControl(parent, id, WC_BUTTONW, caption, WS_TABSTOP | BS_AUTOCHECKBOX);
}

// Only the first button of a group carries WS_GROUP and WS_TABSTOP. Tab stops on the group, and
// the arrow keys move among its members up to the next button marked first.
HWND makeRadioButton(HWND parent, int id, std::string_view caption, bool firstOfGroup) {
  return makeControl(parent, id, WC_BUTTONW, caption,
                     BS_AUTORADIOBUTTON | (firstOfGroup ? WS_GROUP | WS_TABSTOP : 0));
}

HWND makeLabel(HWND parent, int id, std::string_view text, DWORD extraStyle) {
  // SS_NOPREFIX: a file name with "&" shows as it is.
  return makeControl(parent, id, WC_STATICW, text, SS_LEFT | SS_NOPREFIX | extraStyle);
}

HWND makeLinkLabel(HWND parent, int id, std::string_view text) {
  // SS_NOTIFY makes the static send STN_CLICKED to its parent through WM_COMMAND, carrying the id
  // given here.
  return makeControl(parent, id, WC_STATICW, text, SS_LEFT | SS_NOPREFIX | SS_NOTIFY);
}

HWND makeEdit(HWND parent, int id, std::string_view text, bool readOnly) {
  return makeControl(parent, id, WC_EDITW, text,
                     WS_TABSTOP | ES_AUTOHSCROLL | (readOnly ? ES_READONLY : 0),
                     WS_EX_CLIENTEDGE);
}

// An index past the items leaves the box with nothing selected.
HWND makeDropDownList(HWND parent, int id, const std::vector<std::string>& items, int selected) {
  HWND box = makeControl(parent, id, WC_COMBOBOXW, "",
                         WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_HASSTRINGS);
  for (const std::string& item : items)
    ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wideText(item).c_str()));
  ::SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  return box;
}

HWND makeProgressBar(HWND parent, int id) {
  // The range is 0 to 100, so callers set the position as a percentage.
  HWND bar = makeControl(parent, id, PROGRESS_CLASSW, "", PBS_SMOOTH);
  ::SendMessageW(bar, PBM_SETRANGE32, 0, 100);
  return bar;
}

HWND makeGroupBox(HWND parent, int id, std::string_view caption) {
  return makeControl(parent, id, WC_BUTTONW, caption, BS_GROUPBOX);
}

// LVS_SINGLESEL means at most one row can be selected at a time.
HWND makeListView(HWND parent, int id, const std::vector<ListColumn>& columns, bool checkBoxes) {
  HWND list = makeControl(parent, id, WC_LISTVIEWW, "",
                          WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL,
                          WS_EX_CLIENTEDGE);
  DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP;
  if (checkBoxes)
    extended |= LVS_EX_CHECKBOXES;
  ListView_SetExtendedListViewStyle(list, extended);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // The wide caption is kept in a local that lives across the insert, because pszText points
    // into it.
    std::wstring caption = wideText(columns[i].caption);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = caption.data();
    column.cx = columns[i].width;
    ::SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  }
  return list;
}

// Redraw is off while rows are replaced and turned back on afterwards, then the whole list is
// repainted once.
void setListRows(HWND list, const std::vector<std::vector<std::string>>& rows) {
  ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  ListView_DeleteAllItems(list);
  // Row indexes follow vector order. The first cell inserts the row, and each later cell sets that
  // row's sub-item text; a row shorter than the columns leaves the rest blank.
  for (std::size_t row = 0; row < rows.size(); ++row) {
    for (std::size_t cell = 0; cell < rows[row].size(); ++cell) {
      std::wstring text = wideText(rows[row][cell]);
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = static_cast<int>(row);
      item.iSubItem = static_cast<int>(cell);
      item.pszText = text.data();
      ::SendMessageW(list, cell == 0 ? LVM_INSERTITEMW : LVM_SETITEMTEXTW, row,
                     reinterpret_cast<LPARAM>(&item));
    }
  }
  ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(list, nullptr, TRUE);
}

// ListView_GetCheckState returns nonzero when the row's box is ticked.
bool listRowTicked(HWND list, int row) {
  return ListView_GetCheckState(list, row) != 0;
}

void setListRowTicked(HWND list, int row, bool ticked) {
  ListView_SetCheckState(list, row, ticked ? TRUE : FALSE);
}

// Only exactly seven characters starting with '#' are read; any other length or a bad hex digit
// gives black. For example, "#1a2B3c" gives red 26, green 43, blue 60, and digits of either case
// are accepted.
COLORREF colourOf(std::string_view hex) {
  if (hex.size() != 7 || hex[0] != '#')
    return RGB(0, 0, 0);
  auto part = [&](std::size_t at) -> int {
    int value = 0;
    for (std::size_t i = at; i < at + 2; ++i) {
      char c = hex[i];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      // -1 marks a non-hex character, which the caller below turns into black.
      if (digit < 0)
        return -1;
      value = value * 16 + digit;
    }
    return value;
  };
  int red = part(1), green = part(3), blue = part(5);
  if (red < 0 || green < 0 || blue < 0)
    return RGB(0, 0, 0);
  return RGB(red, green, blue);
}

// One brush per colour, created on first request and never deleted. The result can be returned
// straight from WM_CTLCOLOR* handlers without any cleanup.
HBRUSH solidBrush(COLORREF colour) {
  static std::mutex mutex;
  static std::map<COLORREF, HBRUSH> brushes;
  std::lock_guard lock(mutex);
  HBRUSH& brush = brushes[colour];
  if (!brush)
    brush = ::CreateSolidBrush(colour);
  return brush;
}

} // namespace quorvane::winui
