// SPDX-License-Identifier: Apache-2.0
// The custom scan's folder picker.
#include "winui/pages/picker_page.h"

#include "app/text.h"
#include "desktop/picker_page.h"
#include "platform/windows/wide.h"
#include "winui/pages/page_support.h"

#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>

namespace quorvane::winui {

namespace {

// The ids run on from 100, in this order; command matches them.
enum ControlId { kDrivesLabel = 100, kDrives, kBrowse, kPathLabel, kPath, kStartScanning };

/// The text with blanks and line ends cut from both ends.
std::string trimmed(const std::string& text) {
  // The trimmed text is copied into a string of its own.
  return std::string(app::trimSpace(text));
}

/// The system's folder dialog (or, where it is missing, the older folder browser), opening at
/// `start`; the folder chosen, or nothing.
std::string askForFolder(HWND owner, const std::string& title, const std::string& start) {
  std::string chosen;
  // The result is kept so CoUninitialize runs only after a successful call; a thread already in
  // another apartment mode fails here and is not uninitialised.
  HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  IFileOpenDialog* dialog = nullptr;
  if (SUCCEEDED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog)))) {
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // The dialog's own options are kept; it picks only existing file-system folders.
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog->SetTitle(wideText(title).c_str());
    IShellItem* folder = nullptr;
    // A start path that does not parse leaves the dialog at its own starting folder.
    if (!start.empty() &&
        SUCCEEDED(::SHCreateItemFromParsingName(wideText(start).c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(&folder)))) {
      dialog->SetFolder(folder);
      folder->Release();
    }
    IShellItem* result = nullptr;
    // Cancelling makes Show fail, so nothing is chosen.
    if (SUCCEEDED(dialog->Show(owner)) && SUCCEEDED(dialog->GetResult(&result))) {
      PWSTR path = nullptr;
      // The path comes from CoTaskMemAlloc and is freed once converted.
      if (SUCCEEDED(result->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        chosen = platform::windows::narrow(path);
        ::CoTaskMemFree(path);
      }
      result->Release();
    }
    dialog->Release();
  } else {
    // The older browser is used only when the dialog object cannot be made.
    std::wstring caption = wideText(title);
    BROWSEINFOW browse{};
    browse.hwndOwner = owner;
    browse.lpszTitle = caption.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    if (PIDLIST_ABSOLUTE picked = ::SHBrowseForFolderW(&browse)) {
      wchar_t path[MAX_PATH] = {};
      if (::SHGetPathFromIDListW(picked, path))
        chosen = platform::windows::narrow(path);
      ::CoTaskMemFree(picked);
    }
  }
  if (SUCCEEDED(com))
    ::CoUninitialize();
  return chosen;
}

} // namespace

PickerPage::PickerPage(const PageServices& services) : Page(services) {}

// "Start Scanning" stays disabled until a path is picked or typed. The scroll is attached once the
// controls exist, and refresh then fills the drive list.
void PickerPage::build() {
  HWND page = window();
  drivesLabel_ = makeLabel(page, kDrivesLabel, services_.text(desktop::kSelectDriveCaption));
  drives_ = makeDropDownList(page, kDrives, {}, -1);
  browse_ = makeButton(page, kBrowse, services_.text(desktop::kSelectFolderCaption));
  pathLabel_ = makeLabel(page, kPathLabel, services_.text(desktop::kCurrentPathCaption));
  path_ = makeEdit(page, kPath, "");
  startScanning_ = makeButton(page, kStartScanning, services_.text(desktop::kStartScanningCaption));
  ::EnableWindow(startScanning_, FALSE);
  scroll_.attach(page);
  refresh();
}

void PickerPage::refresh() {
  // A missing USERPROFILE gives an empty home folder.
  std::string home = services_.platform.environment.variable("USERPROFILE").value_or("");
  driveRoots_ = desktop::pickerRoots(services_.platform, home);
  ::SendMessageW(drives_, CB_RESETCONTENT, 0, 0);
  for (const std::string& root : driveRoots_)
    ::SendMessageW(drives_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wideText(root).c_str()));
}

// Laid out again whenever fit reports that the bar came or went or the offset was cut.
void PickerPage::layout(int width, int height) {
  PageFlow flow(scroll_.width(width, dpi()), dpi(), scroll_.offset());
  int line = scaled(24);
  flow.text(drivesLabel_);
  flow.line(drives_, line, scaled(260));
  flow.gap(4);
  flow.row({{browse_, buttonWidth(browse_, dpi())}}, scaled(28));
  flow.gap(4);
  flow.text(pathLabel_);
  flow.line(path_, line);
  flow.gap(4);
  flow.row({{startScanning_, buttonWidth(startScanning_, dpi())}}, scaled(30));
  if (scroll_.fit(flow.top(), height, dpi()))
    layout(width, height);
}

bool PickerPage::command(int id, int code, HWND) {
  switch (id) {
  case kDrives:
    if (code != CBN_SELCHANGE)
      return false;
    // CB_GETCURSEL gives -1 without a selection; the index matches `driveRoots_`, filled in the
    // same order.
    if (auto index = ::SendMessageW(drives_, CB_GETCURSEL, 0, 0);
        index >= 0 && static_cast<std::size_t>(index) < driveRoots_.size())
      pick(driveRoots_[static_cast<std::size_t>(index)]);
    return true;
  case kBrowse:
    if (code != BN_CLICKED)
      return false;
    browse();
    return true;
  case kPath:
    // Text set by pick is ignored here; pick enables the button itself.
    if (code != EN_CHANGE || filling_)
      return false;
    ::EnableWindow(startScanning_, !trimmed(windowText(path_)).empty());
    return true;
  case kStartScanning:
    if (code != BN_CLICKED)
      return false;
    // A blank path or no handler does nothing, but the click still counts as handled.
    if (std::string path = trimmed(windowText(path_)); !path.empty() && scanRequested)
      scanRequested(path);
    return true;
  default:
    return false;
  }
}

void PickerPage::pick(const std::string& path) {
  // The flag stops the edit's EN_CHANGE from reaching command.
  filling_ = true;
  setWindowText(path_, path);
  filling_ = false;
  ::EnableWindow(startScanning_, !trimmed(path).empty());
}

void PickerPage::browse() {
  std::string start = trimmed(windowText(path_));
  // The dialog belongs to the top-level window, takes the Browse button's caption as its title,
  // and opens at the typed path.
  std::string chosen =
      askForFolder(::GetAncestor(window(), GA_ROOT), windowText(browse_), start);
  if (!chosen.empty())
    pick(chosen);
}

void PickerPage::reset() {
  // An empty path disables "Start Scanning"; index -1 clears the drive list's selection.
  pick("");
  ::SendMessageW(drives_, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

} // namespace quorvane::winui
