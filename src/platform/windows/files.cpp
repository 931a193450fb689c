// SPDX-License-Identifier: Apache-2.0
// Windows file system: the Win32 file calls on wide paths, each given the literal "\\?\" form so
// that a name means the file of that name. Identities are the volume serial number and the file
// index; a reparse point (a symbolic link or a junction) is a link: walks never follow it, and
// nothing is read, written or deleted through one where the Linux body refuses a link. A link
// the system shows as the file it leads to (a Linux one under Wine) is told by the path the
// system gives for the open file.
#include "platform/windows/windows_platform.h"

#include "platform/platform.h"
#include "platform/windows/handle.h"
#include "platform/windows/wide.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

namespace quorvane::platform::windows {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

/// The current folder, in the plain form ("C:\dir" or "\\server\share\dir").
std::wstring currentFolder() {
  std::wstring folder(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    if (n == 0)
      return {};
    if (n < folder.size()) {
      folder.resize(n);
      break;
    }
    folder.resize(n);
  }
  if (folder.rfind(L"\\\\?\\UNC\\", 0) == 0)
    return L"\\\\" + folder.substr(8);
  if (folder.rfind(L"\\\\?\\", 0) == 0)
    return folder.substr(4);
  return folder;
}

/// The literal form of a path for the file calls: made absolute against the current folder,
/// "." and ".." resolved here, backslashes only, and given the "\\?\" (or "\\?\UNC\") prefix.
/// Windows' own path handling (GetFullPathNameW and every call given a plain path) drops trailing
/// dots and spaces and turns "con.exe" or "nul.exe" into a device; the prefixed form names the
/// file that is there, and lifts MAX_PATH. A path already in a prefixed form is kept as it is.
std::wstring win32Path(const std::string& path) {
  std::wstring wide = widen(path);
  for (wchar_t& c : wide)
    if (c == L'/')
      c = L'\\';
  if (wide.empty() || wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0 ||
      wide.rfind(L"\\??\\", 0) == 0)
    return wide;
  auto isLetter = [](wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); };
  bool drive = wide.size() >= 2 && isLetter(wide[0]) && wide[1] == L':';
  if (drive && (wide.size() == 2 || wide[2] != L'\\')) {
    // "C:name": relative to that drive's current folder, which Windows keeps for the process.
    std::wstring base(MAX_PATH, L'\0');
    DWORD n = ::GetFullPathNameW(wide.substr(0, 2).c_str(), static_cast<DWORD>(base.size()),
                                 base.data(), nullptr);
    if (n == 0 || n >= base.size())
      return wide;
    base.resize(n);
    wide = base + L"\\" + wide.substr(2);
  } else if (!drive && wide.rfind(L"\\\\", 0) != 0) {
    std::wstring base = currentFolder();
    if (base.empty())
      return wide;
    if (wide[0] == L'\\') // rooted on the current folder's drive or share
      base = base.rfind(L"\\\\", 0) == 0 ? base.substr(0, base.find(L'\\', base.find(L'\\', 2) + 1))
                                         : base.substr(0, 2);
    wide = base + L"\\" + wide;
  }
  // The root, then the names below it.
  std::wstring literal;
  std::size_t at;
  if (wide.rfind(L"\\\\", 0) == 0) {
    std::size_t server = wide.find(L'\\', 2);
    std::size_t share = server == std::wstring::npos ? server : wide.find(L'\\', server + 1);
    if (server == std::wstring::npos || server == 2 || share == server + 1)
      return wide; // no server and share: nothing a file call could open
    at = share == std::wstring::npos ? wide.size() : share;
    literal = L"\\\\?\\UNC\\" + wide.substr(2, at - 2);
  } else {
    literal = L"\\\\?\\" + wide.substr(0, 2);
    at = 2;
  }
  std::size_t rootLength = literal.size();
  while (at < wide.size()) {
    std::size_t end = wide.find(L'\\', at + 1);
    if (end == std::wstring::npos)
      end = wide.size();
    std::wstring_view name(wide.data() + at + 1, end - at - 1);
    if (name == L"..") {
      std::size_t cut = literal.rfind(L'\\');
      if (literal.size() > rootLength && cut >= rootLength)
        literal.resize(cut);
    } else if (!name.empty() && name != L".") {
      literal += L'\\';
      literal += name;
    }
    at = end;
  }
  if (literal.size() == rootLength)
    literal += L'\\';
  return literal;
}

/// True when both texts are the same ignoring letter case, as the file system compares names.
bool sameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

/// The name without its trailing dots and spaces: the form Windows' path handling gives it.
std::wstring_view withoutTrailingDots(std::wstring_view name) {
  while (!name.empty() && (name.back() == L'.' || name.back() == L' '))
    name.remove_suffix(1);
  return name;
}

/// The path the system gives for what the handle opened, in the literal form; empty when it
/// gives none.
std::wstring finalPathOf(HANDLE handle) {
  for (DWORD kind : {FILE_NAME_NORMALIZED, FILE_NAME_OPENED}) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      DWORD n =
          ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), kind);
      if (n == 0)
        break;
      if (n < path.size()) {
        path.resize(n);
        return path;
      }
      path.resize(n + 1);
    }
  }
  return {};
}

std::int64_t nanosecondsSinceEpoch(const FILETIME& time) {
  std::int64_t ticks = (static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return (ticks - 116444736000000000LL) * 100;
}

FileStatus toStatus(const BY_HANDLE_FILE_INFORMATION& info, bool disk) {
  FileStatus status;
  bool link = info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
  status.kind = link || !disk                                        ? FileKind::Other
                : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory
                                                                     : FileKind::Regular;
  status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  status.modifiedNs = nanosecondsSinceEpoch(info.ftLastWriteTime);
  status.device = info.dwVolumeSerialNumber;
  status.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  status.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  if (status.kind == FileKind::Directory)
    status.mode |= 0111;
  return status;
}

ErrorOr<BY_HANDLE_FILE_INFORMATION> informationOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info))
    return lastWin32Error();
  return info;
}

bool isLink(const BY_HANDLE_FILE_INFORMATION& info) {
  return info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
}

ErrorOr<FileStatus> statusOfHandle(HANDLE handle) {
  auto info = informationOf(handle);
  if (!info)
    return info.error();
  return toStatus(*info, ::GetFileType(handle) == FILE_TYPE_DISK);
}

/// Opens the literal path as CreateFileW does; folders open too.
Handle openLiteral(const std::wstring& literal, DWORD access, DWORD disposition, DWORD flags) {
  return Handle(::CreateFileW(literal.c_str(), access, kShareAll, nullptr, disposition,
                              flags | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

/// The folder part and the last name of a literal path.
std::pair<std::wstring_view, std::wstring_view> splitLastName(std::wstring_view path) {
  std::size_t cut = path.rfind(L'\\');
  if (cut == std::wstring_view::npos)
    return {{}, path};
  return {path.substr(0, cut), path.substr(cut + 1)};
}

/// Whether the open `file`, whose final path is `final`, is the entry `name` of the folder whose
/// final path is `folder`: not a file in another folder or under another name that a link there
/// leads to. (Wine shows a link of the Linux side as the file it leads to, and a walk must not
/// follow it; the file index cannot tell, as both give the target's.) Wine gives a name back
/// without its trailing dots and spaces: such a name passes only when the shortened name is not
/// the same file, a link or a second name of it.
bool isEntryOf(HANDLE file, std::wstring_view final, std::wstring_view folder,
               std::wstring_view name) {
  while (!folder.empty() && folder.back() == L'\\')
    folder.remove_suffix(1); // a drive's root
  auto [finalFolder, finalName] = splitLastName(final);
  if (folder.empty() || !sameIgnoringCase(finalFolder, folder))
    return false;
  if (sameIgnoringCase(finalName, name))
    return true;
  std::wstring_view shortened = withoutTrailingDots(name);
  if (shortened.size() == name.size() || !sameIgnoringCase(finalName, shortened))
    return false;
  Handle sibling = openLiteral(std::wstring(folder) + L'\\' + std::wstring(shortened),
                               FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  if (!sibling.valid())
    return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  auto self = informationOf(file);
  auto other = informationOf(sibling.get());
  return self && other &&
         (self->dwVolumeSerialNumber != other->dwVolumeSerialNumber ||
          self->nFileIndexHigh != other->nFileIndexHigh ||
          self->nFileIndexLow != other->nFileIndexLow);
}

/// The folder part of a literal path as it can be opened: a root with its backslash (without one
/// it names the volume).
std::wstring openableFolder(std::wstring_view folder) {
  std::wstring parent(folder);
  bool share = parent.rfind(L"\\\\?\\UNC\\", 0) == 0;
  std::size_t skip = std::min<std::size_t>(parent.size(), share ? 8 : 4);
  if (std::count(parent.begin() + static_cast<std::ptrdiff_t>(skip), parent.end(), L'\\') ==
      (share ? 1 : 0))
    parent += L'\\';
  return parent;
}

/// Whether the open `file` is the entry its literal path names (see isEntryOf). The system's
/// final path is the literal path itself in the usual case; otherwise (a link or another spelling
/// of a folder above it) the folder's own final path is asked for.
bool opensItsOwnEntry(HANDLE file, const std::wstring& literal) {
  std::wstring final = finalPathOf(file);
  if (final.empty())
    return false;
  if (sameIgnoringCase(final, literal))
    return true;
  auto [folder, name] = splitLastName(literal);
  if (name.empty())
    return true; // a drive's or a share's root: no link
  Handle opened = openLiteral(openableFolder(folder), FILE_READ_ATTRIBUTES, OPEN_EXISTING, 0);
  return opened.valid() && isEntryOf(file, final, finalPathOf(opened.get()), name);
}

/// The literal path with its last name replaced by the short (8.3) name the folder gives that
/// entry; empty when there is none. A name holding a character Windows forbids in names ("*",
/// "?", seen in a folder Wine maps from Linux) is listed, but no file call takes it: its short
/// name reaches the same entry.
std::wstring shortNameForm(const std::wstring& literal) {
  auto [folder, name] = splitLastName(literal);
  if (name.find_first_of(L"*?<>|\"") == std::wstring_view::npos)
    return {};
  Handle listed = openLiteral(openableFolder(folder), FILE_LIST_DIRECTORY, OPEN_EXISTING, 0);
  std::vector<unsigned char> buffer(64 * 1024);
  FILE_INFO_BY_HANDLE_CLASS query = FileIdBothDirectoryRestartInfo;
  while (listed.valid() && ::GetFileInformationByHandleEx(listed.get(), query, buffer.data(),
                                                          static_cast<DWORD>(buffer.size()))) {
    query = FileIdBothDirectoryInfo;
    for (std::size_t at = 0;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
      if (std::wstring_view(info->FileName, info->FileNameLength / sizeof(wchar_t)) == name &&
          info->ShortNameLength > 0)
        return std::wstring(folder) + L'\\' +
               std::wstring(info->ShortName, info->ShortNameLength / sizeof(wchar_t));
      if (info->NextEntryOffset == 0)
        break;
      at += info->NextEntryOffset;
    }
  }
  return {};
}

/// Opens `path`; with `noLink` a reparse point in its place is opened as itself, not followed,
/// and a link the system does not show as one is refused (FileError::UnsafeLink).
ErrorOr<Handle> openPath(const std::string& path, DWORD access, DWORD disposition, bool noLink,
                         DWORD flags = 0) {
  if (noLink)
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  std::wstring literal = win32Path(path);
  Handle handle = [&] {
    Handle opened = openLiteral(literal, access, disposition, flags);
    if (opened.valid() || ::GetLastError() != ERROR_INVALID_NAME || disposition != OPEN_EXISTING)
      return opened;
    std::wstring alias = shortNameForm(literal);
    if (alias.empty()) {
      ::SetLastError(ERROR_INVALID_NAME);
      return opened;
    }
    return openLiteral(alias, access, disposition, flags);
  }();
  if (!handle.valid())
    return lastWin32Error();
  if (noLink && disposition != CREATE_NEW && !opensItsOwnEntry(handle.get(), literal))
    return FileError::UnsafeLink;
  return handle;
}

/// Opens `path` as openPath does with `noLink`, creating the file when it is missing: never
/// through a link, not even one that leads nowhere yet (a file would be made where it leads).
ErrorOr<Handle> openOrCreateEntry(const std::string& path, DWORD access) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto existing = openPath(path, access, OPEN_EXISTING, true);
    if (existing || existing.error() != std::errc::no_such_file_or_directory)
      return existing;
    auto created = openPath(path, access, CREATE_NEW, true);
    if (created || created.error() != std::errc::file_exists)
      return created; // else made by another meanwhile, or a link that leads nowhere
  }
  return FileError::UnsafeLink;
}

/// Opens a regular file for reading; a folder, a device or (with `noLink`) a link is refused.
ErrorOr<std::pair<Handle, FileStatus>> openRegular(const std::string& path, bool noLink) {
  auto handle = openPath(path, GENERIC_READ, OPEN_EXISTING, noLink, FILE_FLAG_SEQUENTIAL_SCAN);
  if (!handle)
    return handle.error();
  auto info = informationOf(handle->get());
  if (!info)
    return info.error();
  if (isLink(*info))
    return FileError::UnsafeLink;
  FileStatus status = toStatus(*info, ::GetFileType(handle->get()) == FILE_TYPE_DISK);
  if (status.kind == FileKind::Directory)
    return std::errc::is_a_directory;
  if (status.kind != FileKind::Regular)
    return FileError::NotRegular;
  return std::pair<Handle, FileStatus>(std::move(*handle), status);
}

std::error_code writeAll(HANDLE handle, std::string_view data) {
  while (!data.empty()) {
    DWORD piece = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!::WriteFile(handle, data.data(), piece, &written, nullptr))
      return lastWin32Error();
    data.remove_prefix(written);
  }
  return {};
}

/// Reads up to `size` bytes; fewer only at the end.
ErrorOr<std::size_t> readSome(HANDLE handle, void* buffer, std::size_t size) {
  DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD read = 0;
  if (!::ReadFile(handle, buffer, piece, &read, nullptr))
    return lastWin32Error();
  return read;
}

class Win32InputFile final : public InputFile {
public:
  Win32InputFile(Handle handle, FileStatus status) : handle_(std::move(handle)), status_(status) {}
  ErrorOr<std::size_t> read(void* buffer, std::size_t size) override {
    return readSome(handle_.get(), buffer, size);
  }
  FileStatus status() const override { return status_; }

private:
  Handle handle_;
  FileStatus status_;
};

/// A regular file opened for reading, through a final link unless `noLink`.
ErrorOr<std::unique_ptr<InputFile>> openInput(const std::string& path, bool noLink) {
  auto file = openRegular(path, noLink);
  if (!file)
    return file.error();
  return std::unique_ptr<InputFile>(
      std::make_unique<Win32InputFile>(std::move(file->first), file->second));
}

std::error_code copyContent(HANDLE in, HANDLE out) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    auto n = readSome(in, buffer.data(), buffer.size());
    if (!n)
      return n.error();
    if (*n == 0)
      break;
    if (auto error = writeAll(out, std::string_view(buffer.data(), *n)))
      return error;
  }
  if (!::FlushFileBuffers(out))
    return lastWin32Error();
  return {};
}

/// Creates the new file `to` (never an existing one, nor through a link) and fills it from
/// `in`; the read-only state follows `mode`. A failed copy leaves nothing at `to`.
std::error_code copyIntoNewFile(HANDLE in, const std::string& to, std::uint32_t mode) {
  auto out = openPath(to, GENERIC_WRITE | DELETE, CREATE_NEW, true);
  if (!out)
    return out.error();
  std::error_code error = copyContent(in, out->get());
  if (!error && !(mode & 0200)) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_READONLY;
    if (!::SetFileInformationByHandle(out->get(), FileBasicInfo, &basic, sizeof basic))
      error = lastWin32Error();
  }
  if (error) {
    FILE_DISPOSITION_INFO gone{TRUE};
    ::SetFileInformationByHandle(out->get(), FileDispositionInfo, &gone, sizeof gone);
  }
  return error;
}

/// Lists the open folder `folder` (one query per batch of entries, each with its file index).
ErrorOr<std::vector<DirEntry>> listOpenFolder(HANDLE folder, const std::string& path,
                                              const HeadRequest& heads) {
  auto self = informationOf(folder);
  if (!self)
    return self.error();
  std::vector<DirEntry> entries;
  std::wstring folderLiteral = win32Path(path), folderFinal; // the final path: when first needed
  std::vector<unsigned char> buffer(64 * 1024);
  FILE_INFO_BY_HANDLE_CLASS query = FileIdBothDirectoryRestartInfo;
  while (::GetFileInformationByHandleEx(folder, query, buffer.data(),
                                        static_cast<DWORD>(buffer.size()))) {
    query = FileIdBothDirectoryInfo;
    for (std::size_t at = 0;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
      std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        DirEntry& entry = entries.emplace_back();
        entry.name = narrow(name);
        DWORD attributes = info->FileAttributes;
        entry.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? FileKind::Other
                     : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? FileKind::Directory
                                                                 : FileKind::Regular;
        entry.size = static_cast<std::uint64_t>(info->EndOfFile.QuadPart);
        entry.identity = {self->dwVolumeSerialNumber,
                          static_cast<std::uint64_t>(info->FileId.QuadPart)};
        if (entry.kind == FileKind::Regular && heads.wanted && heads.wanted(entry)) {
          // Read from the file the listing saw, never through a link swapped in since; a link
          // the listing could not tell from a file (Wine's) is found here and is a link to the
          // walk, not followed.
          entry.headUnreadable = true;
          Handle file =
              openLiteral(folderLiteral + L'\\' + std::wstring(name), GENERIC_READ, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN);
          auto opened = file.valid() ? informationOf(file.get())
                                     : ErrorOr<BY_HANDLE_FILE_INFORMATION>(lastWin32Error());
          if (opened &&
              toStatus(*opened, ::GetFileType(file.get()) == FILE_TYPE_DISK).kind ==
                  FileKind::Regular &&
              toStatus(*opened, true).identity() == entry.identity) {
            if (folderFinal.empty())
              folderFinal = finalPathOf(folder);
            std::wstring fileFinal = finalPathOf(file.get());
            if (folderFinal.empty() || fileFinal.empty()) {
              // Not to be told: no head, and the file's own open will refuse it.
            } else if (!isEntryOf(file.get(), fileFinal, folderFinal, name)) {
              entry.kind = FileKind::Other;
              entry.headUnreadable = false;
            } else {
              entry.head.resize(heads.size);
              auto n = readSome(file.get(), entry.head.data(), heads.size);
              entry.head.resize(n ? *n : 0);
              entry.headUnreadable = !n;
            }
          }
        }
      }
      if (info->NextEntryOffset == 0)
        break;
      at += info->NextEntryOffset;
    }
  }
  if (DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES)
    return win32Error(error);
  return entries;
}

} // namespace

std::error_code WindowsFileSystem::openDataFolder(const std::string& folder) {
  // Held without sharing deletion: while this program runs, the folder cannot be renamed,
  // removed or replaced, so its path keeps naming the folder opened here. Windows keeps owners
  // as access lists that this check does not judge: any folder that opens passes.
  // (An open for attributes alone would not take part in sharing: the listing right makes it.)
  HANDLE handle =
      ::CreateFileW(win32Path(folder).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return lastWin32Error();
  std::shared_ptr<void> held(handle, ::CloseHandle);
  auto status = statusOfHandle(handle);
  if (!status)
    return status.error();
  if (status->kind != FileKind::Directory)
    return std::make_error_code(std::errc::not_a_directory);
  heldFolder_ = std::move(held);
  heldFolderPath_ = folder;
  while (heldFolderPath_.size() > 1 && isPathSeparator(heldFolderPath_.back()))
    heldFolderPath_.pop_back();
  return {};
}

bool WindowsFileSystem::insideDataFolder(const std::string& path) const {
  return heldFolder_ && path.size() > heldFolderPath_.size() &&
         path.compare(0, heldFolderPath_.size(), heldFolderPath_) == 0 &&
         isPathSeparator(path[heldFolderPath_.size()]);
}

ErrorOr<FileStatus> WindowsFileSystem::status(const std::string& path) {
  bool noLink = insideDataFolder(path);
  auto handle = openPath(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, noLink);
  if (!handle && handle.error() == FileError::UnsafeLink) {
    // A link the system shows as the file it leads to: reported as a link, as on other systems.
    auto link = openPath(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, false);
    auto status = link ? statusOfHandle(link->get()) : ErrorOr<FileStatus>(link.error());
    if (status)
      status->kind = FileKind::Other;
    return status;
  }
  if (!handle)
    return handle.error();
  return statusOfHandle(handle->get());
}

ErrorOr<std::unique_ptr<InputFile>> WindowsFileSystem::openRead(const std::string& path) {
  return openInput(path, insideDataFolder(path));
}

ErrorOr<std::unique_ptr<InputFile>> WindowsFileSystem::openEntry(const std::string& path) {
  return openInput(path, true);
}

bool WindowsFileSystem::isWritable(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(win32Path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return false;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    return static_cast<bool>(openPath(path, FILE_ADD_FILE, OPEN_EXISTING, false));
  return !(attributes & FILE_ATTRIBUTE_READONLY) &&
         static_cast<bool>(openPath(path, FILE_WRITE_DATA, OPEN_EXISTING, false));
}

namespace {

/// Whether the literal path names the open file now (the same volume and file index).
bool namesOpenFile(const std::wstring& literal, HANDLE file) {
  Handle named =
      openLiteral(literal, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  if (!named.valid())
    return false;
  auto self = informationOf(file);
  auto other = informationOf(named.get());
  return self && other && self->dwVolumeSerialNumber == other->dwVolumeSerialNumber &&
         self->nFileIndexHigh == other->nFileIndexHigh &&
         self->nFileIndexLow == other->nFileIndexLow;
}

} // namespace

ErrorOr<std::string> WindowsFileSystem::canonicalPath(const std::string& path) {
  std::wstring literal = win32Path(path);
  Handle handle = openLiteral(literal, FILE_READ_ATTRIBUTES, OPEN_EXISTING, 0);
  if (!handle.valid())
    return lastWin32Error();
  std::wstring final = finalPathOf(handle.get());
  if (final.empty())
    return lastWin32Error();
  if (!namesOpenFile(final, handle.get())) {
    // Wine gives the name back without its trailing dots and spaces, which may name a sibling:
    // the name as given, in the folder the system gave, when that is the file opened.
    auto [folder, name] = splitLastName(final);
    std::wstring_view given = splitLastName(literal).second;
    std::wstring named = std::wstring(folder) + L'\\' + std::wstring(given);
    if (!sameIgnoringCase(withoutTrailingDots(given), name) || !namesOpenFile(named, handle.get()))
      return FileError::Changed;
    final = std::move(named);
  }
  std::wstring_view full = final;
  if (full.rfind(L"\\\\?\\UNC\\", 0) == 0)
    return "\\\\" + narrow(full.substr(8));
  if (full.rfind(L"\\\\?\\", 0) == 0 && full.size() < MAX_PATH + 4)
    full.remove_prefix(4); // what is shown: the plain form, which the file calls take literally
  return narrow(full);
}

ErrorOr<std::string> WindowsFileSystem::readFile(const std::string& path) {
  auto file = openRegular(path, insideDataFolder(path));
  if (!file)
    return file.error();
  std::string data;
  data.reserve(static_cast<std::size_t>(file->second.size));
  char piece[65536]; // the file may have grown since its size was read
  for (;;) {
    auto n = readSome(file->first.get(), piece, sizeof piece);
    if (!n)
      return n.error();
    if (*n == 0)
      return data;
    data.append(piece, *n);
  }
}

std::error_code WindowsFileSystem::writeFile(const std::string& path, std::string_view data) {
  if (insideDataFolder(path)) {
    // A link in a data file's place is refused, not replaced.
    DWORD attributes = ::GetFileAttributesW(win32Path(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      return FileError::UnsafeLink;
  }
  // Write a sibling and move it over the file, so a failed write leaves the old content.
  std::string temp = path + ".tmp-" + std::to_string(::GetCurrentProcessId());
  ::DeleteFileW(win32Path(temp).c_str()); // left by a killed process of the same number
  std::error_code error;
  {
    auto out = openPath(temp, GENERIC_WRITE, CREATE_NEW, true);
    if (!out)
      return out.error();
    error = writeAll(out->get(), data);
    if (!error && !::FlushFileBuffers(out->get()))
      error = lastWin32Error();
  }
  if (!error && !::MoveFileExW(win32Path(temp).c_str(), win32Path(path).c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = lastWin32Error();
  if (error)
    ::DeleteFileW(win32Path(temp).c_str());
  return error;
}

namespace {

/// A temporary file: written through its own handle, read back and moved by its path.
class Win32TemporaryFile final : public TemporaryFile {
public:
  Win32TemporaryFile(Handle handle, std::string folder, std::string path)
      : handle_(std::in_place, std::move(handle)), folder_(std::move(folder)),
        path_(std::move(path)) {}
  ~Win32TemporaryFile() override {
    if (placed_)
      return;
    handle_.reset();
    ::DeleteFileW(win32Path(path_).c_str());
  }
  std::error_code write(std::string_view bytes) override { return writeAll(handle_->get(), bytes); }
  ErrorOr<std::unique_ptr<InputFile>> readBack() override { return openInput(path_, true); }
  std::error_code putInPlace(const std::string& name) override {
    if (flush_ && !::FlushFileBuffers(handle_->get()))
      return lastWin32Error();
    handle_.reset();
    if (!::MoveFileExW(win32Path(path_).c_str(), win32Path(joinPath(folder_, name)).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return lastWin32Error();
    placed_ = true;
    return {};
  }

private:
  std::optional<Handle> handle_;
  std::string folder_, path_;
  bool placed_ = false;
};

} // namespace

ErrorOr<std::unique_ptr<TemporaryFile>>
WindowsFileSystem::createTemporaryFile(const std::string& folder, const std::string& baseName) {
  static std::atomic<unsigned> counter{0};
  std::string path = joinPath(folder, baseName + "." + std::to_string(++counter) + ".tmp-" +
                                          std::to_string(::GetCurrentProcessId()));
  auto claim = [&] {
    auto out = openPath(path, GENERIC_WRITE, CREATE_NEW, true);
    if (!out && out.error() == std::errc::file_exists) {
      ::DeleteFileW(win32Path(path).c_str()); // left by a killed process of the same number
      return openPath(path, GENERIC_WRITE, CREATE_NEW, true);
    }
    return out;
  };
  auto out = claim();
  if (!out)
    return out.error();
  return std::unique_ptr<TemporaryFile>(
      std::make_unique<Win32TemporaryFile>(std::move(*out), folder, path));
}

std::error_code WindowsFileSystem::createNewFile(const std::string& path, std::string_view data,
                                                 std::uint32_t) {
  std::error_code error;
  {
    auto out = openPath(path, GENERIC_WRITE, CREATE_NEW, true);
    if (!out)
      return out.error();
    error = writeAll(out->get(), data);
  }
  if (error)
    ::DeleteFileW(win32Path(path).c_str());
  return error;
}

std::error_code WindowsFileSystem::appendFile(const std::string& path, std::string_view data) {
  auto out = openOrCreateEntry(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES);
  if (!out)
    return out.error();
  if (auto info = informationOf(out->get()); info && isLink(*info))
    return FileError::UnsafeLink;
  return writeAll(out->get(), data);
}

std::error_code WindowsFileSystem::removeFile(const std::string& path) {
  // Through a handle of the entry itself, as DeleteFileW would, but a link the system shows as
  // the file it leads to is refused: deleting by its name would delete that file.
  auto handle = openPath(path, DELETE | FILE_READ_ATTRIBUTES, OPEN_EXISTING, true);
  if (!handle)
    return handle.error();
  auto status = statusOfHandle(handle->get());
  if (!status)
    return status.error();
  if (status->kind == FileKind::Directory)
    return std::make_error_code(std::errc::is_a_directory);
  FILE_DISPOSITION_INFO gone{TRUE};
  if (!::SetFileInformationByHandle(handle->get(), FileDispositionInfo, &gone, sizeof gone))
    return lastWin32Error();
  return {};
}

std::error_code WindowsFileSystem::removeDirectory(const std::string& path) {
  return ::RemoveDirectoryW(win32Path(path).c_str()) ? std::error_code() : lastWin32Error();
}

std::error_code WindowsFileSystem::createDirectory(const std::string& path) {
  if (::CreateDirectoryW(win32Path(path).c_str(), nullptr))
    return {};
  std::error_code error = lastWin32Error();
  if (error == std::errc::file_exists) {
    auto status = this->status(path);
    if (status && status->kind == FileKind::Directory)
      return {};
  }
  return error;
}

std::error_code WindowsFileSystem::copyFile(const std::string& from, const std::string& to) {
  return ::CopyFileW(win32Path(from).c_str(), win32Path(to).c_str(), FALSE) ? std::error_code()
                                                                            : lastWin32Error();
}

ErrorOr<std::vector<DirEntry>> WindowsFileSystem::listDirectory(const std::string& path) {
  return listFolder(path, nullptr, {});
}

ErrorOr<std::vector<DirEntry>> WindowsFileSystem::listFolder(const std::string& path,
                                                             const FileIdentity* listed,
                                                             const HeadRequest& heads) {
  auto folder =
      openPath(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, OPEN_EXISTING, listed != nullptr);
  if (!folder)
    return folder.error();
  if (listed) {
    auto status = statusOfHandle(folder->get());
    if (!status || status->kind != FileKind::Directory || status->identity() != *listed)
      return FileError::Changed; // a link, or another folder, swapped in since it was listed
  }
  return listOpenFolder(folder->get(), path, heads);
}

ErrorOr<std::string> WindowsFileSystem::readHead(const std::string& path, std::size_t size) {
  auto file = openRegular(path, insideDataFolder(path));
  if (!file)
    return file.error();
  std::string data(size, '\0');
  auto n = readSome(file->first.get(), data.data(), size);
  if (!n)
    return n.error();
  data.resize(*n);
  return data;
}

namespace {

/// Holds a lock on the whole of an open file until it goes.
struct HeldLock final : FileLock {
  explicit HeldLock(Handle file) : handle(std::move(file)) {}
  ~HeldLock() override {
    OVERLAPPED at{};
    ::UnlockFileEx(handle.get(), 0, MAXDWORD, MAXDWORD, &at);
  }
  Handle handle;
};

ErrorOr<std::unique_ptr<FileLock>> lockFile(const std::string& path, bool wait) {
  auto file = openOrCreateEntry(path, GENERIC_READ | GENERIC_WRITE);
  if (!file)
    return file.error();
  OVERLAPPED at{};
  DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (!::LockFileEx(file->get(), flags, 0, MAXDWORD, MAXDWORD, &at))
    return lastWin32Error(); // another holder: ERROR_LOCK_VIOLATION, "try again"
  return std::unique_ptr<FileLock>(std::make_unique<HeldLock>(std::move(*file)));
}

} // namespace

ErrorOr<std::unique_ptr<FileLock>> WindowsFileSystem::tryLock(const std::string& path) {
  return lockFile(path, false);
}

ErrorOr<std::unique_ptr<FileLock>> WindowsFileSystem::lock(const std::string& path) {
  return lockFile(path, true);
}

namespace {

// The extended deletion request of Windows 10 1809 and later, which the headers declare only for
// builds that require that version.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;
struct DispositionInfoEx {
  DWORD flags;
};

/// Marks the open file for deletion. Its name goes at once (POSIX semantics: a handle another
/// program holds with leave to delete does not keep the name taken) and a read-only state does
/// not stop it. Where the system lacks that request (older Windows, Wine, some file systems), the
/// read-only state is cleared through the same handle first and put back if the file cannot go.
std::error_code deleteOpenFile(HANDLE file) {
  DispositionInfoEx request{kDispositionDelete | kDispositionPosixSemantics |
                            kDispositionIgnoreReadOnly};
  if (::SetFileInformationByHandle(file, kFileDispositionInfoEx, &request, sizeof request))
    return {};
  DWORD refused = ::GetLastError();
  if (refused != ERROR_INVALID_PARAMETER && refused != ERROR_NOT_SUPPORTED &&
      refused != ERROR_INVALID_FUNCTION)
    return win32Error(refused); // understood, and refused
  FILE_DISPOSITION_INFO gone{TRUE};
  if (::SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone))
    return {};
  std::error_code error = lastWin32Error();
  FILE_BASIC_INFO basic{};
  if (error != std::errc::permission_denied ||
      !::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
      !(basic.FileAttributes & FILE_ATTRIBUTE_READONLY))
    return error;
  // Times left at zero stay as they are; attributes of zero would too, hence NORMAL.
  FILE_BASIC_INFO writable{};
  writable.FileAttributes = basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
  if (writable.FileAttributes == 0)
    writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileInformationByHandle(file, FileBasicInfo, &writable, sizeof writable))
    return error;
  if (::SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone))
    return {};
  error = lastWin32Error();
  FILE_BASIC_INFO back{};
  back.FileAttributes = basic.FileAttributes;
  ::SetFileInformationByHandle(file, FileBasicInfo, &back, sizeof back);
  return error;
}

} // namespace

std::error_code WindowsFileSystem::removeCheckedFile(const std::string& path,
                                                     const FileIdentity& checked) {
  // Opened as itself (a link in its place is not followed), compared, and deleted through the
  // same handle: what goes is the file that was checked or nothing. Leave to change attributes
  // is asked for where it is given: it lets a read-only file go on systems that need it cleared.
  auto handle = [&] {
    auto opened =
        openPath(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, OPEN_EXISTING, true);
    if (opened || opened.error() != std::errc::permission_denied)
      return opened;
    return openPath(path, DELETE | FILE_READ_ATTRIBUTES, OPEN_EXISTING, true);
  }();
  if (!handle)
    return handle.error();
  auto status = statusOfHandle(handle->get());
  if (!status)
    return status.error();
  if (status->kind != FileKind::Regular || status->identity() != checked)
    return FileError::Changed;
  return deleteOpenFile(handle->get());
}

std::error_code WindowsFileSystem::copyCheckedFile(const std::string& from,
                                                   const FileIdentity& checked,
                                                   const std::string& to, std::uint32_t mode) {
  auto in = openRegular(from, true);
  if (!in)
    return in.error();
  if (checked.known() && in->second.identity() != checked)
    return FileError::Changed;
  return copyIntoNewFile(in->first.get(), to, mode);
}

std::error_code WindowsFileSystem::restoreFile(const std::string& from, const std::string& to,
                                               std::uint32_t mode) {
  auto in = openRegular(from, true);
  if (!in)
    return in.error();
  // The folders above `to`: made when missing; an existing one that is a link is refused (no
  // owner test on Windows: any link above the file is refused).
  std::string folder;
  for (std::size_t cut = to.find_first_of("/\\", 1); cut != std::string::npos;
       cut = to.find_first_of("/\\", cut + 1)) {
    folder = to.substr(0, cut);
    if (folder.size() == 2 && folder[1] == ':')
      continue; // the drive
    DWORD attributes = ::GetFileAttributesW(win32Path(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (!::CreateDirectoryW(win32Path(folder).c_str(), nullptr))
        return lastWin32Error();
    } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      return FileError::UnsafeLink;
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return std::make_error_code(std::errc::not_a_directory);
    }
  }
  return copyIntoNewFile(in->first.get(), to, mode);
}

namespace {

/// The text form of this process's user's security identifier ("S-1-5-21-..."); empty when the
/// token does not say.
std::wstring processUserIdentifier() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
    return {};
  Handle held(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
    return {};
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
    return {};
  std::wstring identifier(text);
  ::LocalFree(text);
  return identifier;
}

} // namespace

std::error_code WindowsFileSystem::createPrivateDirectory(const std::string& path) {
  // Full control for this user (named by the token's own identifier: Wine gives the owner-rights
  // entry no meaning and would leave the folder closed to everyone), the system and the
  // administrators; nothing inherited from above. Never an empty list.
  std::wstring user = processUserIdentifier();
  if (user.empty())
    return std::make_error_code(std::errc::permission_denied);
  std::wstring sddl = L"D:P(A;OICI;FA;;;" + user + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
    return lastWin32Error();
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  std::error_code error;
  std::wstring wide = win32Path(path);
  if (!::CreateDirectoryW(wide.c_str(), &attributes)) {
    error = lastWin32Error();
    DWORD existing = ::GetFileAttributesW(wide.c_str());
    if (error == std::errc::file_exists && existing != INVALID_FILE_ATTRIBUTES &&
        (existing & FILE_ATTRIBUTE_DIRECTORY)) {
      if (existing & FILE_ATTRIBUTE_REPARSE_POINT)
        error = FileError::UnsafeLink;
      else if (!::SetFileSecurityW(wide.c_str(), DACL_SECURITY_INFORMATION, descriptor))
        error = lastWin32Error();
      else
        error = {};
    }
  }
  ::LocalFree(descriptor);
  return error;
}

} // namespace quorvane::platform::windows
