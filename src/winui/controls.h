// SPDX-License-Identifier: Apache-2.0
// The Win32 view's small pieces: UTF-8 text on controls, the common controls the pages are made
// of, fonts and sizes at the window's dpi.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::winui {

/// UTF-16 for the wide calls; invalid UTF-8 shows as U+FFFD.
std::wstring wideText(std::string_view text);
/// A control's or window's text, as UTF-8.
std::string windowText(HWND window);
/// Sets a control's or window's text from UTF-8.
void setWindowText(HWND window, std::string_view text);

/// The dpi `window` is shown at (96 is 100 %).
UINT windowDpi(HWND window);
/// `pixels` at 96 dpi, at `dpi`.
inline int scaledFor(int pixels, UINT dpi) { return ::MulDiv(pixels, static_cast<int>(dpi), 96); }
/// The system's message font at `dpi`, `points` larger (0: as the system has it), bold if asked;
/// fonts are kept for the program's life, one per kind.
HFONT uiFont(UINT dpi, int points = 0, bool bold = false);
/// Gives `window` and every child of it the message font at `dpi`, but for the controls marked
/// with keepOwnFont.
void applyFont(HWND window, UINT dpi);
/// Marks a control with a font of its own (a heading), which applyFont leaves alone.
void keepOwnFont(HWND control);

/// Places a control at 96-dpi coordinates scaled to `dpi`.
void placeControl(HWND control, int x, int y, int width, int height, UINT dpi);

/// The controls pages are made of, children of `parent`, visible, identified by `id`. The
/// caption of a button or label is its accessible name too; an edit, list or box is named by
/// the label made just before it.
HWND makeButton(HWND parent, int id, std::string_view caption, bool isDefault = false);
HWND makeCheckBox(HWND parent, int id, std::string_view caption);
HWND makeRadioButton(HWND parent, int id, std::string_view caption, bool firstOfGroup);
HWND makeLabel(HWND parent, int id, std::string_view text, DWORD extraStyle = 0);
/// A link-like label that reports a click (SS_NOTIFY) with its id.
HWND makeLinkLabel(HWND parent, int id, std::string_view text);
HWND makeEdit(HWND parent, int id, std::string_view text, bool readOnly = false);
HWND makeDropDownList(HWND parent, int id, const std::vector<std::string>& items, int selected);
HWND makeProgressBar(HWND parent, int id);
HWND makeGroupBox(HWND parent, int id, std::string_view caption);

/// A list view of whole rows (report style, full-row select), with these column captions and
/// widths at 96 dpi; `checkBoxes` puts a tick before every row.
struct ListColumn {
  std::string caption;
  int width;
};
HWND makeListView(HWND parent, int id, const std::vector<ListColumn>& columns,
                  bool checkBoxes = false);
/// Replaces a list view's rows; each row holds one text per column.
void setListRows(HWND list, const std::vector<std::vector<std::string>>& rows);
/// The row's tick in a list view with tick boxes.
bool listRowTicked(HWND list, int row);
void setListRowTicked(HWND list, int row, bool ticked);

/// "#rrggbb" as a COLORREF; black for anything else.
COLORREF colourOf(std::string_view hex);
/// A solid brush of `colour`, kept for the program's life (one per colour).
HBRUSH solidBrush(COLORREF colour);

} // namespace quorvane::winui
