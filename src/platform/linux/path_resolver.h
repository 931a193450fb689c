// SPDX-License-Identifier: Apache-2.0
// The one way the Linux file system turns a path into a folder handle and a name to act on,
// whichever links it may follow on the way.
#pragma once

#include "platform/linux/linux_platform.h"
#include "platform/linux/posix_file.h"

#include <fcntl.h>
#include <string>

namespace quorvane::platform {

/// How resolvePath walks a path and what it hands back; the options combine with `|`.
enum class PathOption : unsigned {
  /// The whole path, links followed as the system follows them; inside the held data folder no
  /// link is followed and the last name is the caller's to open with noFollow().
  None = 0,
  /// The folder holding the last name is opened and the last name handed back alone; a path
  /// without a last name to act on ("/", ".", "..") is refused (std::errc::invalid_argument).
  Parent = 1 << 0,
  /// The folder the path names is opened and handed back, with the name ".".
  Folder = 1 << 1,
  /// Every folder name is walked here, one at a time: a link is followed only when it belongs to
  /// the system (root) or to this user (else FileError::UnsafeLink). The held data folder plays
  /// no part. For writing where others may have put links.
  OwnLinksOnly = 1 << 2,
  /// With OwnLinksOnly: missing folders are made (0755) and never followed afterwards.
  CreateFolders = 1 << 3,
};

constexpr PathOption operator|(PathOption a, PathOption b) {
  return static_cast<PathOption>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool operator&(PathOption set, PathOption option) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(option)) != 0;
}

/// Where a path led: a folder handle for the *at system calls and the name to act on in it.
class ResolvedPath {
public:
  /// The folder handle (AT_FDCWD for a relative path the system resolves from here).
  int at() const {
    return folder_.get() >= 0 ? folder_.get() : borrowed_ >= 0 ? borrowed_ : AT_FDCWD;
  }
  /// The name relative to at(): one name, several (resolved by the system, links followed), or ".".
  const char* name() const { return name_.c_str(); }
  const std::string& nameText() const { return name_; }
  /// O_NOFOLLOW inside the held data folder, where no link is followed; else 0.
  int noFollow() const { return confined_ ? O_NOFOLLOW : 0; }
  /// AT_SYMLINK_NOFOLLOW inside the held data folder; else 0.
  int statNoFollow() const { return confined_ ? AT_SYMLINK_NOFOLLOW : 0; }
  /// The error of a failed open of name() with noFollow(), errno still set: inside the held data
  /// folder a link found there is FileError::UnsafeLink.
  std::error_code openError() const;
  /// The folder handle itself, for the caller to keep (PathOption::Parent or Folder).
  Fd takeFolder() { return std::move(folder_); }

private:
  friend ErrorOr<ResolvedPath> resolvePath(const LinuxFileSystem::HeldFolder&, const std::string&,
                                           PathOption);
  ResolvedPath() = default;

  Fd folder_{-1};
  int borrowed_ = -1; ///< the held data folder, not closed here
  bool confined_ = false;
  std::string name_;
};

/// Resolves `path` as `options` say. A path too long for one system call (PATH_MAX and more) is
/// reached a piece at a time; a path inside the held data folder is reached from that folder's
/// handle, one name at a time, no link followed and no ".." accepted (std::errc::invalid_argument).
ErrorOr<ResolvedPath> resolvePath(const LinuxFileSystem::HeldFolder& held, const std::string& path,
                                  PathOption options = PathOption::None);

} // namespace quorvane::platform
