// SPDX-License-Identifier: Apache-2.0
// File-system facility: the few file operations the product needs, addressed by path. The
// operations that act on a file that was checked (delete, copy into the quarantine) take the
// identity of the checked file and act on that file only, never on what a link or a swapped
// folder puts at the path a moment later.
#pragma once

#include "platform/error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::platform {

enum class FileKind { Regular, Directory, Other };

/// Which file a path named at one moment: its device and inode.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool known() const { return device != 0 || inode != 0; }
  bool operator==(const FileIdentity&) const = default;
};

/// Which version of a file: its identity, size and both of its times. The status-change time
/// moves on every write and every time-stamp change, and no user can set it back, so a file that
/// was written and had its modification time set back still counts as another version.
struct FileVersion {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool operator==(const FileVersion&) const = default;
};

/// What a status query tells of one path (links followed).
struct FileStatus {
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0; ///< modification time, nanoseconds since the epoch
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool executable = false; ///< any execute permission bit set (regular files)
  std::uint32_t mode = 0;  ///< the permission bits (07777)
  std::int64_t changedNs = 0; ///< status-change time, nanoseconds since the epoch (0: unknown)
  bool foreignOwner = false;  ///< owned by another user than this process's (where owners exist)

  FileIdentity identity() const { return {device, inode}; }
  FileVersion version() const { return {device, inode, size, modifiedNs, changedNs}; }

  /// True when both describe the same unchanged file (same identity, size and time).
  bool sameVersionAs(const FileStatus& other) const {
    return kind == other.kind && size == other.size && modifiedNs == other.modifiedNs &&
           device == other.device && inode == other.inode;
  }
};

/// One entry of a folder listing.
struct DirEntry {
  std::string name;
  FileKind kind = FileKind::Other; ///< links are reported as Other, never followed
  bool executable = false;         ///< a regular file with an execute permission bit
  std::uint64_t size = 0;          ///< of a regular file
  FileIdentity identity;           ///< of the entry itself (a link's own, never its target's)
  /// The first bytes of the file, when the listing was asked to read them (see HeadRequest);
  /// empty when it was not, or when the file could not be read.
  std::string head;
  /// The head was asked for and could not be read from the file listed (no permission, gone, or
  /// another file or a link swapped in since).
  bool headUnreadable = false;
  std::int64_t modifiedNs = 0; ///< its times, as FileStatus gives them (0: not told)
  std::int64_t changedNs = 0;
  FileVersion version() const {
    return {identity.device, identity.inode, size, modifiedNs, changedNs};
  }
};

/// What a walk's listing reads of its files while it has the folder open: the first `size` bytes
/// of each regular file that `wanted` accepts (called with the entry's kind, mode, size and
/// identity filled in).
struct HeadRequest {
  std::size_t size = 0;
  std::function<bool(const DirEntry&)> wanted;
};

/// A file opened for sequential reading.
class InputFile {
public:
  virtual ~InputFile() = default;
  /// Reads up to `size` bytes; 0 at the end of the file.
  virtual ErrorOr<std::size_t> read(void* buffer, std::size_t size) = 0;
  /// The status of the open file (what was opened, whatever the path names now).
  virtual FileStatus status() const = 0;
};

/// A new file written in pieces under a name of its own, put in place only once complete; a file
/// dropped before that is removed.
class TemporaryFile {
public:
  virtual ~TemporaryFile() = default;
  [[nodiscard]] virtual std::error_code write(std::string_view bytes) = 0;
  /// Reads what was written, from its start.
  virtual ErrorOr<std::unique_ptr<InputFile>> readBack() = 0;
  /// Flushes the file to the disk and renames it to `name` in its folder, replacing what is
  /// there (a link there is replaced, never followed); in place it is readable by all (0644),
  /// or by this user only (0600) once keepPrivate() was called.
  [[nodiscard]] virtual std::error_code putInPlace(const std::string& name) = 0;
  void keepPrivate() { private_ = true; }
  /// Puts it in place without flushing it to the disk first: for a file whose reader tells a
  /// torn copy from a whole one (a checksum) and loses nothing it cannot make again, which a
  /// power cut may then leave torn.
  void skipFlush() { flush_ = false; }

protected:
  bool private_ = false;
  bool flush_ = true;
};

/// A lock held on a file until this object goes.
class FileLock {
public:
  virtual ~FileLock() = default;
};

/// Ends the path of a file that was deleted while a process still had it open or loaded.
inline constexpr std::string_view kDeletedMark = " (deleted)";

/// The path without kDeletedMark, and whether it carried it.
inline std::pair<std::string_view, bool> withoutDeletedMark(std::string_view path) {
  if (path.size() > kDeletedMark.size() && path.ends_with(kDeletedMark))
    return {path.substr(0, path.size() - kDeletedMark.size()), true};
  return {path, false};
}

class FileSystem {
public:
  virtual ~FileSystem() = default;

  virtual ErrorOr<FileStatus> status(const std::string& path) = 0;
  /// Opens a regular file for reading (links followed). A FIFO, device or socket is refused
  /// (FileError::NotRegular) without waiting for a writer.
  virtual ErrorOr<std::unique_ptr<InputFile>> openRead(const std::string& path) = 0;
  /// As openRead, but a link in the last place of the path is refused too: what a walk listed as
  /// a file is read as that file or not at all.
  virtual ErrorOr<std::unique_ptr<InputFile>> openEntry(const std::string& path) = 0;
  /// True when this user may create and change files in the folder (or change the file).
  virtual bool isWritable(const std::string& path) = 0;
  /// The path with every link, "." and ".." resolved. A link the kernel keeps to a file deleted
  /// since it was opened (a running program's, on Linux /proc/PID/exe) resolves to the file's
  /// old path followed by kDeletedMark; the link itself still reads the file.
  virtual ErrorOr<std::string> canonicalPath(const std::string& path) = 0;
  /// The whole content of a file.
  virtual ErrorOr<std::string> readFile(const std::string& path) = 0;
  /// Replaces the file's content (the old content stays whole if writing fails). The file keeps
  /// its permission bits; a new one is readable by everyone (0644 less the creation mask).
  [[nodiscard]] virtual std::error_code writeFile(const std::string& path,
                                                  std::string_view data) = 0;
  /// Creates the file with `data`, readable and writable as `mode` allows (0600: this user
  /// only). An existing path of any kind, a link included, is refused (std::errc::file_exists);
  /// a failed write leaves no file.
  [[nodiscard]] virtual std::error_code
  createNewFile(const std::string& path, std::string_view data, std::uint32_t mode) = 0;
  /// Claims a new file in `folder` named `baseName`, a number and ".tmp-" with the process's
  /// number (the form stale temporaries are known by), created never through a link and only
  /// when the name is free; readable and writable by this user only.
  virtual ErrorOr<std::unique_ptr<TemporaryFile>>
  createTemporaryFile(const std::string& folder, const std::string& baseName) = 0;
  /// Appends to the file, creating it when absent; the bytes land in one write.
  [[nodiscard]] virtual std::error_code appendFile(const std::string& path,
                                                   std::string_view data) = 0;
  /// Removes the file, or a link itself, never what a link leads to: a link the system shows as
  /// its target is refused (FileError::UnsafeLink).
  [[nodiscard]] virtual std::error_code removeFile(const std::string& path) = 0;
  /// Removes an empty folder.
  [[nodiscard]] virtual std::error_code removeDirectory(const std::string& path) = 0;
  /// Creates one folder; an existing folder is not an error.
  [[nodiscard]] virtual std::error_code createDirectory(const std::string& path) = 0;
  [[nodiscard]] virtual std::error_code copyFile(const std::string& from,
                                                 const std::string& to) = 0;
  virtual ErrorOr<std::vector<DirEntry>> listDirectory(const std::string& path) = 0;
  /// Lists the folder at `path` only when it is the folder `listed` names (a walk's subfolder as
  /// its parent listed it): a link or another folder swapped in since gives FileError::Changed.
  ErrorOr<std::vector<DirEntry>> listCheckedDirectory(const std::string& path,
                                                      const FileIdentity& listed) {
    return listFolder(path, &listed, {});
  }
  /// Lists the folder at `path` (when `listed` is given, only while it is that folder, as
  /// listCheckedDirectory) and reads the heads `heads` asks for. Each head is read from the file
  /// the listing saw, named relative to the open folder: never through a link, never from a file
  /// swapped in since (its head stays empty and headUnreadable is set, as for a file that cannot
  /// be read), and without reading ahead of the bytes asked for.
  virtual ErrorOr<std::vector<DirEntry>>
  listFolder(const std::string& path, const FileIdentity* listed, const HeadRequest& heads) = 0;

  /// Deletes the regular file at `path` only while it is the file `checked` names: the entry is
  /// compared and removed within one open handle of its folder, so a link put in its place or a
  /// folder swapped for a link makes nothing else go (FileError::Changed). A read-only file goes
  /// too; one that cannot go keeps its read-only state.
  [[nodiscard]] virtual std::error_code removeCheckedFile(const std::string& path,
                                                          const FileIdentity& checked) = 0;
  /// Copies the regular file at `from`, when it is the file `checked` names, to the new file `to`
  /// created with `mode`. `to` must not exist (std::errc::file_exists): a name is claimed by
  /// creating it. A failed copy leaves no file at `to`.
  [[nodiscard]] virtual std::error_code copyCheckedFile(const std::string& from,
                                                        const FileIdentity& checked,
                                                        const std::string& to,
                                                        std::uint32_t mode) = 0;
  /// Puts the regular file at `from` (no link) back at `to` with `mode`, creating the missing
  /// folders above it. Nothing is written through a link: `to` must not exist in any form
  /// (std::errc::file_exists), folders it creates are never followed, and a link above it is
  /// followed only when it belongs to the system or to this user (FileError::UnsafeLink).
  [[nodiscard]] virtual std::error_code restoreFile(const std::string& from, const std::string& to,
                                                    std::uint32_t mode) = 0;
  /// Creates a folder only this user may enter (an existing folder is made so); a link in its
  /// place is refused.
  [[nodiscard]] virtual std::error_code createPrivateDirectory(const std::string& path) = 0;
  /// Reads up to `size` bytes from the start of the file.
  virtual ErrorOr<std::string> readHead(const std::string& path, std::size_t size) = 0;
  /// Takes the exclusive lock of the file (created when missing) without waiting; another
  /// holder, in this or another process, gives std::errc::resource_unavailable_try_again.
  virtual ErrorOr<std::unique_ptr<FileLock>> tryLock(const std::string& path) = 0;
  /// Takes the exclusive lock of the file (created when missing, readable by this user only),
  /// waiting while another holder has it. Two handles of one process exclude each other too.
  virtual ErrorOr<std::unique_ptr<FileLock>> lock(const std::string& path) = 0;

  /// Opens the folder that keeps the program's data files and holds it open. The folder opened
  /// must be this user's or the system's (FileError::ForeignOwner) and no one else may write to
  /// it, the sticky bit notwithstanding (FileError::WritableByOthers); where the system has no
  /// such owners, any folder passes. From then on every path below it is reached through the
  /// held folder, whatever its path or the folders above it name later, and no link inside it is
  /// followed: a link where a data file or one of its folders should be is refused
  /// (FileError::UnsafeLink), by reads as by writes, and status() reports the link itself.
  [[nodiscard]] virtual std::error_code openDataFolder(const std::string& folder) = 0;

  /// Whether the files of the file system numbered `device` keep their identity (device and
  /// inode) and times as the kernel set them, so that an unchanged version is an unchanged
  /// content: local disk file systems of known kinds not on removable, USB, loop or network
  /// block devices. No wherever this cannot be told.
  virtual bool keepsStableIdentities(std::uint64_t device) {
    (void)device;
    return false;
  }
};

} // namespace quorvane::platform
