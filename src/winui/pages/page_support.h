// What several pages of the Win32 main window are made of: a captioned button, a read-only list
// of records with optional ticks, and the language chooser.
#pragma once

#include "threats/quarantine.h"
#include "threats/threatlog.h"
#include "winui/page.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace quorvane::winui {

/// A push button whose caption is its accessible name, reachable by Tab.
HWND captionedButton(HWND parent, int id, const std::string& caption);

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

private:
  HWND list_ = nullptr;
  std::vector<threats::QuarantineRow> rows_;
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
