// SPDX-License-Identifier: Apache-2.0
// Linux file system: POSIX calls. Nothing but file access lives here.
#include "platform/linux/linux_platform.h"
#include "platform/linux/file_system_trust.h"
#include "platform/linux/path_resolver.h"
#include "platform/linux/posix_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane::platform {
namespace {

std::error_code lastError() {
  return errnoCode(errno);
}

bool sameFile(const struct stat& st, const FileIdentity& identity) {
  return st.st_dev == identity.device && st.st_ino == identity.inode;
}

/// Files are opened without waiting (no FIFO or device may hold the open), and reads of a
/// regular file do not wait anyway; one that still answers EAGAIN (some network file systems) is
/// switched to plain blocking reads. False when it already was blocking, or cannot be switched.
bool clearNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

class PosixInputFile final : public InputFile {
public:
  PosixInputFile(int fd, FileStatus status) : fd_(fd), status_(status) {}
  FileStatus status() const override { return status_; }
  ErrorOr<std::size_t> read(void* buffer, std::size_t size) override {
    for (;;) {
      ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0)
        return static_cast<std::size_t>(n);
      if (errno == EAGAIN && clearNonBlocking(fd_.get()))
        continue;
      if (errno != EINTR)
        return lastError();
    }
  }

private:
  Fd fd_;
  FileStatus status_;
};

/// Opens a regular file for reading without waiting on a FIFO or device; `extraFlags` may add
/// O_NOFOLLOW. `st` receives the open file's status.
ErrorOr<int> openRegular(int dirfd, const char* path, int extraFlags, struct stat& st) {
  int fd = ::openat(dirfd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extraFlags);
  if (fd < 0) {
    if (errno == ELOOP && (extraFlags & O_NOFOLLOW))
      return FileError::UnsafeLink;
    return lastError();
  }
  if (::fstat(fd, &st) != 0) {
    std::error_code error = lastError();
    ::close(fd);
    return error;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return S_ISDIR(st.st_mode) ? std::make_error_code(std::errc::is_a_directory)
                               : make_error_code(FileError::NotRegular);
  }
  return fd; // still O_NONBLOCK (see clearNonBlocking)
}

/// Whether the file opened may be reached through a link at the end of its path.
enum class FinalLink { AsResolved, Refused };

/// Resolves `path` and opens the regular file there as above: a link at the end is followed only
/// where the resolved path allows it and `finalLink` does not refuse it.
ErrorOr<Fd> openRegular(const LinuxFileSystem::HeldFolder& held, const std::string& path,
                        FinalLink finalLink, struct stat& st) {
  auto reached = resolvePath(held, path);
  if (!reached)
    return reached.error();
  auto fd = openRegular(reached->at(), reached->name(),
                        finalLink == FinalLink::Refused ? O_NOFOLLOW : reached->noFollow(), st);
  if (!fd)
    return fd.error();
  return Fd(*fd);
}

/// The regular file at `path`, opened as above, to be read.
ErrorOr<std::unique_ptr<InputFile>> openInputFile(const LinuxFileSystem::HeldFolder& held,
                                                  const std::string& path, FinalLink finalLink) {
  struct stat st;
  auto fd = openRegular(held, path, finalLink, st);
  if (!fd)
    return fd.error();
  return std::unique_ptr<InputFile>(std::make_unique<PosixInputFile>(fd->release(), toStatus(st)));
}

/// Opens `path` for reading as it is, whatever its kind, without waiting on a FIFO or device and
/// never through a link inside the held data folder; `st` receives the open file's status.
ErrorOr<int> openToRead(const LinuxFileSystem::HeldFolder& held, const std::string& path,
                        struct stat& st) {
  auto reached = resolvePath(held, path);
  if (!reached)
    return reached.error();
  Fd fd(::openat(reached->at(), reached->name(),
                 O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | reached->noFollow()));
  if (fd.get() < 0)
    return reached->openError();
  if (::fstat(fd.get(), &st) != 0)
    return lastError();
  return fd.release();
}

/// The error of an open with O_NOFOLLOW that just failed: a link where the file should be is
/// FileError::UnsafeLink, anything else the system's own error.
std::error_code linkRefusedOrLastError() {
  return errno == ELOOP ? make_error_code(FileError::UnsafeLink) : lastError();
}

/// Copies everything from `in` to `out`, then flushes `out`.
std::error_code copyContent(int in, int out);

std::error_code writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return lastError();
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

} // namespace

LinuxFileSystem::~LinuxFileSystem() {
  if (held_.fd >= 0)
    ::close(held_.fd);
}

std::error_code LinuxFileSystem::openDataFolder(const std::string& folder) {
  // The folder is judged as opened: a folder swapped in at its path (or above it) later is
  // never the one the data files are reached through.
  Fd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0)
    return lastError();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0)
    return lastError();
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return FileError::ForeignOwner;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return FileError::WritableByOthers;
  if (held_.fd >= 0)
    ::close(held_.fd);
  held_.fd = fd.release();
  held_.path = folder;
  while (held_.path.size() > 1 && held_.path.back() == '/')
    held_.path.pop_back();
  return {};
}

ErrorOr<FileStatus> LinuxFileSystem::status(const std::string& path) {
  auto reached = resolvePath(held_, path);
  if (!reached)
    return reached.error();
  struct stat st;
  if (::fstatat(reached->at(), reached->name(), &st, reached->statNoFollow()) != 0)
    return lastError();
  return toStatus(st);
}

ErrorOr<std::unique_ptr<InputFile>> LinuxFileSystem::openRead(const std::string& path) {
  return openInputFile(held_, path, FinalLink::AsResolved);
}

ErrorOr<std::unique_ptr<InputFile>> LinuxFileSystem::openEntry(const std::string& path) {
  return openInputFile(held_, path, FinalLink::Refused);
}

bool LinuxFileSystem::isWritable(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

ErrorOr<std::string> LinuxFileSystem::canonicalPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) {
    std::error_code error = lastError();
    // The kernel's link to a deleted file names it "PATH (deleted)"; the link still reads it.
    struct stat st;
    if (error == std::errc::no_such_file_or_directory && ::stat(path.c_str(), &st) == 0) {
      std::string target(PATH_MAX, '\0');
      ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
      if (n > 0 && static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        if (target.front() == '/' && withoutDeletedMark(target).second)
          return target;
      }
    }
    return error;
  }
  std::string out = resolved;
  std::free(resolved);
  return out;
}

ErrorOr<std::string> LinuxFileSystem::readFile(const std::string& path) {
  struct stat st;
  auto opened = openToRead(held_, path, st);
  if (!opened)
    return opened.error();
  Fd fd(*opened);
  if (S_ISDIR(st.st_mode))
    return std::errc::is_a_directory;
  if (!S_ISREG(st.st_mode))
    return FileError::NotRegular; // never waits on a writer, never reads a device without end
  if (int flags = ::fcntl(fd.get(), F_GETFL); flags >= 0)
    ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  std::string data;
  data.resize(static_cast<std::size_t>(st.st_size));
  std::size_t used = 0;
  char extra[65536]; // the file may have grown, or report no size at all (/proc)
  for (;;) {
    bool intoData = used < data.size();
    char* target = intoData ? data.data() + used : extra;
    std::size_t room = intoData ? data.size() - used : sizeof extra;
    ssize_t n = ::read(fd.get(), target, room);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return lastError();
    }
    if (n == 0)
      break;
    if (intoData) {
      used += static_cast<std::size_t>(n);
    } else {
      data.append(extra, static_cast<std::size_t>(n));
      used = data.size();
    }
  }
  data.resize(used);
  return data;
}

std::error_code LinuxFileSystem::writeFile(const std::string& path, std::string_view data) {
  auto reached = resolvePath(held_, path);
  if (!reached)
    return reached.error();
  // The file keeps its permission bits; a link in a data file's place is refused, not replaced.
  std::optional<mode_t> kept;
  struct stat st;
  if (::fstatat(reached->at(), reached->name(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode) && reached->noFollow())
      return FileError::UnsafeLink;
    if (S_ISREG(st.st_mode))
      kept = st.st_mode & 07777;
  }
  // Write a sibling and rename it over the file, so a failed write leaves the old content.
  std::string temp = std::string(reached->name()) + ".tmp-" + std::to_string(::getpid());
  int folder = reached->at();
  ::unlinkat(folder, temp.c_str(), 0); // left by a killed process of the same number
  Fd fd(::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 kept ? *kept & 0600 : 0644)); // no one else reads it before its bits are set
  if (fd.get() < 0)
    return lastError();
  std::error_code error = writeAll(fd.get(), data);
  if (!error && kept && ::fchmod(fd.get(), *kept) != 0)
    error = lastError();
  if (!error && ::fsync(fd.get()) != 0)
    error = lastError();
  if (!error && ::renameat(folder, temp.c_str(), folder, reached->name()) != 0)
    error = lastError();
  if (error)
    ::unlinkat(folder, temp.c_str(), 0);
  return error;
}

namespace {

/// A temporary file held open with the folder it lies in: written through its own descriptor,
/// read back through another, renamed and removed relative to the folder's handle.
class PosixTemporaryFile final : public TemporaryFile {
public:
  PosixTemporaryFile(Fd folder, std::string name, Fd file)
      : folder_(std::move(folder)), name_(std::move(name)), file_(std::move(file)) {}
  ~PosixTemporaryFile() override {
    if (placed_)
      return;
    // Removed only while the name is still this file's.
    struct stat named, own;
    if (::fstatat(folder_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::fstat(file_.get(), &own) == 0 && named.st_dev == own.st_dev && named.st_ino == own.st_ino)
      ::unlinkat(folder_.get(), name_.c_str(), 0);
  }
  std::error_code write(std::string_view bytes) override { return writeAll(file_.get(), bytes); }
  ErrorOr<std::unique_ptr<InputFile>> readBack() override {
    std::string self = "/proc/self/fd/" + std::to_string(file_.get());
    Fd fd(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0)
      return lastError();
    return std::unique_ptr<InputFile>(std::make_unique<PosixInputFile>(fd.release(), toStatus(st)));
  }
  std::error_code putInPlace(const std::string& name) override {
    // Private while it is written; in place, readable by all as writeFile's files are, unless it
    // is to stay private.
    if (::fchmod(file_.get(), private_ ? 0600 : 0644) != 0 || (flush_ && ::fsync(file_.get()) != 0))
      return lastError();
    if (::renameat(folder_.get(), name_.c_str(), folder_.get(), name.c_str()) != 0)
      return lastError();
    placed_ = true;
    return {};
  }

private:
  Fd folder_;
  std::string name_;
  Fd file_;
  bool placed_ = false;
};

} // namespace

ErrorOr<std::unique_ptr<TemporaryFile>>
LinuxFileSystem::createTemporaryFile(const std::string& folder, const std::string& baseName) {
  static std::atomic<unsigned> counter{0};
  // The data folder as it was judged, never a link.
  auto resolved = resolvePath(held_, folder, PathOption::Folder);
  if (!resolved)
    return resolved.error();
  Fd dirfd = resolved->takeFolder();
  std::string name =
      baseName + "." + std::to_string(++counter) + ".tmp-" + std::to_string(::getpid());
  int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  Fd fd(::openat(dirfd.get(), name.c_str(), flags, 0600));
  if (fd.get() < 0 && errno == EEXIST) {
    // Left by a killed process of the same number (names are never reused within a process).
    ::unlinkat(dirfd.get(), name.c_str(), 0);
    fd.reset(::openat(dirfd.get(), name.c_str(), flags, 0600));
  }
  if (fd.get() < 0)
    return lastError();
  return std::unique_ptr<TemporaryFile>(
      std::make_unique<PosixTemporaryFile>(std::move(dirfd), std::move(name), std::move(fd)));
}

std::error_code LinuxFileSystem::appendFile(const std::string& path, std::string_view data) {
  auto reached = resolvePath(held_, path);
  if (!reached)
    return reached.error();
  Fd fd(::openat(reached->at(), reached->name(),
                 O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644));
  if (fd.get() < 0)
    return linkRefusedOrLastError();
  return writeAll(fd.get(), data);
}

std::error_code LinuxFileSystem::removeFile(const std::string& path) {
  auto reached = resolvePath(held_, path);
  if (!reached)
    return reached.error();
  if (::unlinkat(reached->at(), reached->name(), 0) != 0)
    return lastError();
  return {};
}

namespace {

/// Opens (creating when missing, with `mode`) the lock file at `path`; never through a link.
ErrorOr<int> openLockFile(const LinuxFileSystem::HeldFolder& held, const std::string& path,
                          mode_t mode) {
  auto reached = resolvePath(held, path);
  if (!reached)
    return reached.error();
  int fd = ::openat(reached->at(), reached->name(),
                    O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0)
    return linkRefusedOrLastError();
  return fd;
}

} // namespace

ErrorOr<std::unique_ptr<FileLock>> LinuxFileSystem::tryLock(const std::string& path) {
  struct Held final : FileLock {
    int fd;
    explicit Held(int descriptor) : fd(descriptor) {}
    ~Held() override { ::close(fd); } // closing releases the lock
  };
  auto opened = openLockFile(held_, path, 0644);
  if (!opened)
    return opened.error();
  int fd = *opened;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    std::error_code error = errno == EWOULDBLOCK
                                ? std::make_error_code(std::errc::resource_unavailable_try_again)
                                : lastError();
    ::close(fd);
    return error;
  }
  return std::unique_ptr<FileLock>(std::make_unique<Held>(fd));
}

ErrorOr<std::unique_ptr<FileLock>> LinuxFileSystem::lock(const std::string& path) {
  struct Held final : FileLock {
    int fd;
    explicit Held(int descriptor) : fd(descriptor) {}
    ~Held() override { ::close(fd); }
  };
  auto opened = openLockFile(held_, path, 0600);
  if (!opened)
    return opened.error();
  int fd = *opened;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      std::error_code error = lastError();
      ::close(fd);
      return error;
    }
  }
  return std::unique_ptr<FileLock>(std::make_unique<Held>(fd));
}

std::error_code LinuxFileSystem::removeDirectory(const std::string& path) {
  auto reached = resolvePath(held_, path);
  if (!reached)
    return reached.error();
  if (::unlinkat(reached->at(), reached->name(), AT_REMOVEDIR) != 0)
    return lastError();
  return {};
}

std::error_code LinuxFileSystem::createDirectory(const std::string& path) {
  auto reached = resolvePath(held_, path);
  if (!reached)
    return reached.error();
  if (::mkdirat(reached->at(), reached->name(), 0755) != 0) {
    if (errno == EEXIST) {
      struct stat st;
      if (::fstatat(reached->at(), reached->name(), &st, reached->statNoFollow()) != 0)
        return errnoCode(EEXIST);
      if (S_ISDIR(st.st_mode))
        return {};
      return S_ISLNK(st.st_mode) ? make_error_code(FileError::UnsafeLink) : errnoCode(EEXIST);
    }
    return lastError();
  }
  return {};
}

namespace {

std::error_code copyContent(int in, int out) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      if (errno == EAGAIN && clearNonBlocking(in))
        continue;
      return lastError();
    }
    if (n == 0)
      break;
    if (auto error = writeAll(out, std::string_view(buffer, static_cast<std::size_t>(n))))
      return error;
  }
  if (::fsync(out) != 0)
    return lastError();
  return {};
}

/// Creates `name` in `dirfd` (it must not exist, a link included) with `mode`, its content
/// written by `write` (which syncs it to disk); a failed file is removed again.
std::error_code fillNewFile(int dirfd, const std::string& name, std::uint32_t mode,
                            const std::function<std::error_code(int out)>& write) {
  mode_t bits = static_cast<mode_t>(mode & 07777);
  auto fill = [&](int out) {
    std::error_code error = write(out);
    if (!error && ::fchmod(out, bits) != 0)
      error = lastError(); // the mode without the creation mask
    return error;
  };
  // Made as a file without a name and named only once complete: a run killed midway leaves
  // nothing, and the name is claimed by linkat, which never replaces what is there.
  Fd out(::openat(dirfd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, bits));
  if (out.get() >= 0) {
    std::error_code error = fill(out.get());
    std::string self = "/proc/self/fd/" + std::to_string(out.get());
    if (!error && ::linkat(AT_FDCWD, self.c_str(), dirfd, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
      error = lastError();
    return error;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    return lastError();
  // A file system without unnamed files: the name is claimed first, and removed on failure.
  out.reset(
      ::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits));
  if (out.get() < 0)
    return lastError();
  std::error_code error = fill(out.get());
  if (error)
    ::unlinkat(dirfd, name.c_str(), 0);
  return error;
}

/// Creates `name` in `dirfd` as a copy of what `in` reads, as fillNewFile does.
std::error_code copyIntoNewFile(int in, int dirfd, const std::string& name, std::uint32_t mode) {
  return fillNewFile(dirfd, name, mode, [in](int out) { return copyContent(in, out); });
}

} // namespace

std::error_code LinuxFileSystem::copyFile(const std::string& from, const std::string& to) {
  struct stat st;
  auto input = openRegular(held_, from, FinalLink::AsResolved, st);
  if (!input)
    return input.error();
  auto target = resolvePath(held_, to);
  if (!target)
    return target.error();
  Fd out(::openat(target->at(), target->name(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777));
  if (out.get() < 0)
    return linkRefusedOrLastError();
  return copyContent(input->get(), out.get());
}

std::error_code LinuxFileSystem::createNewFile(const std::string& path, std::string_view data,
                                               std::uint32_t mode) {
  auto parent = resolvePath(held_, path, PathOption::Parent);
  if (!parent)
    return parent.error();
  return fillNewFile(parent->at(), parent->nameText(), mode, [data](int out) {
    std::error_code error = writeAll(out, data);
    if (!error && ::fsync(out) != 0)
      error = lastError();
    return error;
  });
}

std::error_code LinuxFileSystem::removeCheckedFile(const std::string& path,
                                                   const FileIdentity& checked) {
  auto parent = resolvePath(held_, path, PathOption::Parent);
  if (!parent)
    return parent.error();
  // Compared and removed within the same folder handle: whatever the path names by now, only
  // this folder's entry is touched, and only while it is the file that was checked.
  struct stat st;
  if (::fstatat(parent->at(), parent->name(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return lastError();
  if (!S_ISREG(st.st_mode) || !sameFile(st, checked))
    return FileError::Changed;
  if (::unlinkat(parent->at(), parent->name(), 0) != 0)
    return lastError();
  return {};
}

std::error_code LinuxFileSystem::copyCheckedFile(const std::string& from,
                                                 const FileIdentity& checked, const std::string& to,
                                                 std::uint32_t mode) {
  struct stat st;
  auto input = openRegular(held_, from, FinalLink::Refused, st);
  if (!input)
    return input.error();
  if (checked.known() && !sameFile(st, checked))
    return FileError::Changed;
  auto parent = resolvePath(held_, to, PathOption::Parent);
  if (!parent)
    return parent.error();
  return copyIntoNewFile(input->get(), parent->at(), parent->nameText(), mode);
}

std::error_code LinuxFileSystem::restoreFile(const std::string& from, const std::string& to,
                                             std::uint32_t mode) {
  struct stat st;
  auto input = openRegular(held_, from, FinalLink::Refused, st);
  if (!input)
    return input.error();
  // Where others may have put links: only this user's and the system's are followed.
  auto parent = resolvePath(
      held_, to, PathOption::Parent | PathOption::OwnLinksOnly | PathOption::CreateFolders);
  if (!parent)
    return parent.error();
  return copyIntoNewFile(input->get(), parent->at(), parent->nameText(), mode);
}

std::error_code LinuxFileSystem::createPrivateDirectory(const std::string& path) {
  auto reached = resolvePath(held_, path);
  if (!reached)
    return reached.error();
  if (::mkdirat(reached->at(), reached->name(), 0700) == 0)
    return {};
  if (errno != EEXIST)
    return lastError();
  Fd fd(::openat(reached->at(), reached->name(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0)
    return errno == ELOOP || errno == ENOTDIR ? make_error_code(FileError::UnsafeLink)
                                              : lastError();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0)
    return lastError();
  if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid() && ::fchmod(fd.get(), 0700) != 0)
    return lastError();
  return {};
}

namespace {

/// Files this small are read whole by the kernel's first read-ahead anyway.
constexpr std::uint64_t kSmallerThanReadAhead = 16 * 1024;

/// Reads the head of the regular file `name` of the open folder `folder` into `entry`, when the
/// name still holds the file the listing saw (else entry.headUnreadable). A link is not followed,
/// a FIFO is not waited on, and the kernel is told not to read ahead: the walk wants a few bytes,
/// not the file.
void readEntryHead(int folder, const char* name, std::size_t size, DirEntry& entry) {
  entry.headUnreadable = true;
  struct stat st;
  auto fd = openRegular(folder, name, O_NOFOLLOW, st);
  if (!fd)
    return; // gone, unreadable, or a link or a FIFO now
  Fd file(*fd);
  if (!sameFile(st, entry.identity))
    return; // another file swapped in since it was listed
  if (static_cast<std::uint64_t>(st.st_size) > kSmallerThanReadAhead)
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_RANDOM);
  entry.head.resize(size);
  ssize_t n;
  do {
    n = ::pread(file.get(), entry.head.data(), size, 0);
  } while (n < 0 && errno == EINTR);
  entry.head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  entry.headUnreadable = n < 0;
}

/// Lists the open folder `descriptor` (taken over and closed) with one status per entry, relative
/// to it, and reads the heads `heads` asks for. The kernel's records are read straight into a
/// buffer of this thread: the C library's folder stream would check the handle once more with two
/// system calls, for every folder a walk enters. A failed read fails the listing, rather than
/// passing off the entries before it as the whole folder.
ErrorOr<std::vector<DirEntry>> listOpenDirectory(int descriptor, const HeadRequest& heads) {
  Fd folder(descriptor);
  struct alignas(dirent64) Records {
    char bytes[32 * 1024];
  };
  thread_local Records records;
  std::vector<DirEntry> entries;
  for (;;) {
    ssize_t filled = ::getdents64(folder.get(), records.bytes, sizeof records.bytes);
    if (filled < 0 && errno == EINTR)
      continue;
    if (filled < 0)
      return lastError();
    if (filled == 0)
      return entries;
    for (ssize_t at = 0; at < filled;) {
      const auto* record = reinterpret_cast<const dirent64*>(records.bytes + at);
      if (record->d_reclen == 0 || record->d_reclen > filled - at)
        return std::make_error_code(std::errc::io_error); // not what the kernel hands out
      at += record->d_reclen;
      const char* name = record->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
        continue;
      DirEntry& out = entries.emplace_back();
      out.name = name;
      struct stat st;
      // lstat: a link is reported as Other, so walks never follow it.
      if (::fstatat(folder.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        FileStatus status = toStatus(st);
        out.kind = status.kind;
        out.executable = status.kind == FileKind::Regular && status.executable;
        out.size = status.size;
        out.identity = status.identity();
        out.modifiedNs = status.modifiedNs;
        out.changedNs = status.changedNs;
        if (out.kind == FileKind::Regular && heads.wanted && heads.wanted(out))
          readEntryHead(folder.get(), name, heads.size, out);
      }
    }
  }
}

} // namespace

ErrorOr<std::vector<DirEntry>> LinuxFileSystem::listDirectory(const std::string& path) {
  return listFolder(path, nullptr, {});
}

ErrorOr<std::vector<DirEntry>> LinuxFileSystem::listFolder(const std::string& path,
                                                           const FileIdentity* listed,
                                                           const HeadRequest& heads) {
  auto reached = resolvePath(held_, path);
  if (!reached)
    return reached.error();
  // A subfolder as its parent listed it is never reached through a link.
  int fd =
      ::openat(reached->at(), reached->name(),
               O_RDONLY | O_DIRECTORY | O_CLOEXEC | (listed ? O_NOFOLLOW : reached->noFollow()));
  if (fd < 0)
    return listed && (errno == ELOOP || errno == ENOTDIR) ? make_error_code(FileError::Changed)
                                                          : reached->openError();
  struct stat st;
  if (listed && (::fstat(fd, &st) != 0 || !sameFile(st, *listed))) {
    ::close(fd);
    return FileError::Changed; // swapped since its parent was listed
  }
  return listOpenDirectory(fd, heads);
}

ErrorOr<std::string> LinuxFileSystem::readHead(const std::string& path, std::size_t size) {
  struct stat st;
  auto opened = openToRead(held_, path, st);
  if (!opened)
    return opened.error();
  Fd fd(*opened);
  if (!S_ISREG(st.st_mode))
    return FileError::NotRegular;
  std::string data(size, '\0');
  ssize_t n;
  do {
    n = ::read(fd.get(), data.data(), size);
  } while (n < 0 && errno == EINTR);
  if (n < 0)
    return lastError();
  data.resize(static_cast<std::size_t>(n));
  return data;
}

bool LinuxFileSystem::keepsStableIdentities(std::uint64_t device) {
  std::ifstream in("/proc/self/mountinfo");
  std::string mountinfo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::optional<MountSource> mount = mountOfDevice(mountinfo, device);
  if (!mount || !keepsStableIdentitiesByType(mount->type))
    return false;
  if (!mount->source.starts_with("/dev/"))
    return true; // tmpfs, a zfs dataset: no block device of its own
  char resolved[PATH_MAX];
  if (!::realpath(mount->source.c_str(), resolved))
    return false;
  std::string name = resolved;
  return !isUntrustedBlockDevice("/sys/class/block", name.substr(name.rfind('/') + 1));
}

FileStatus toStatus(const struct stat& st) {
  FileStatus out;
  out.kind = S_ISREG(st.st_mode)   ? FileKind::Regular
             : S_ISDIR(st.st_mode) ? FileKind::Directory
                                   : FileKind::Other;
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  out.device = st.st_dev;
  out.inode = st.st_ino;
  out.executable = (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  out.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  out.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  // Asked once: this program never changes its user, and a scan takes the status of every file.
  static const uid_t self = ::geteuid();
  out.foreignOwner = st.st_uid != self;
  return out;
}

} // namespace quorvane::platform
