// SPDX-License-Identifier: Apache-2.0
// The Linux file system's path resolver: a path walked to the folder handle and name it acts on.
#include "platform/linux/path_resolver.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quorvane::platform {
namespace {

/// The folder part and the last name of a path; the name is empty when there is none to act on.
std::pair<std::string, std::string> splitLast(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/')
    trimmed.pop_back();
  std::size_t cut = trimmed.find_last_of('/');
  std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : trimmed.substr(0, cut);
  std::string name = cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
  if (name == "." || name == ".." || name == "/")
    name.clear();
  return {folder, name};
}

/// The part of `path` below the held data folder ("" for the folder itself); nothing when the
/// path is not inside it or no folder is held.
std::optional<std::string_view> pathBelow(const LinuxFileSystem::HeldFolder& held,
                                          std::string_view path) {
  if (held.fd < 0 || !path.starts_with(held.path))
    return std::nullopt;
  std::string_view below = path.substr(held.path.size());
  if (below.empty())
    return below;
  if (below.front() != '/')
    return std::nullopt; // a sibling whose name merely starts the same
  return below.substr(1);
}

/// The names of `text` in order, without the empty ones and ".".
std::vector<std::string> namesOf(std::string_view text) {
  std::vector<std::string> names;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t slash = std::min(text.find('/', start), text.size());
    std::string name(text.substr(start, slash - start));
    if (!name.empty() && name != ".")
      names.push_back(std::move(name));
    start = slash + 1;
  }
  return names;
}

std::error_code refusedOpen(int folder, const char* name, int error) {
  struct stat st;
  if ((error == ELOOP || error == ENOTDIR) &&
      ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return FileError::UnsafeLink;
  return errnoCode(error);
}

/// How walkFolders treats what it meets.
struct WalkRules {
  bool followOwnLinks = false; ///< follow a link of root's or this user's (else refuse any link)
  bool createFolders = false;  ///< make a missing folder (0755)
};

/// Walks from the folder `at` down the folders `names` (the next one last), each opened by this
/// process with O_NOFOLLOW so that the system follows no link on its own; `at` ends at the last
/// one, which `owned` then holds (unless no folder was opened). A link's target joins the names
/// still to walk, from "/" when it is absolute.
std::error_code walkFolders(int& at, Fd& owned, std::vector<std::string> names,
                            const WalkRules& rules) {
  int links = 0;
  auto openNext = [&at](const std::string& name) {
    return ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  };
  while (!names.empty()) {
    std::string name = std::move(names.back());
    names.pop_back();
    int next = openNext(name);
    if (next < 0 && errno == ENOENT && rules.createFolders) {
      if (::mkdirat(at, name.c_str(), 0755) != 0 && errno != EEXIST)
        return errnoCode(errno);
      next = openNext(name);
      if (next < 0)
        return errno == ENOTDIR || errno == ELOOP ? make_error_code(FileError::UnsafeLink)
                                                  : errnoCode(errno);
    }
    if (next >= 0) {
      owned.reset(next);
      at = next;
      continue;
    }
    int error = errno;
    if (!rules.followOwnLinks)
      return refusedOpen(at, name.c_str(), error);
    if (error != ENOTDIR && error != ELOOP)
      return errnoCode(error);
    struct stat st;
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return errnoCode(errno);
    if (!S_ISLNK(st.st_mode))
      return std::make_error_code(std::errc::not_a_directory);
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
      return FileError::UnsafeLink;
    if (++links > 40)
      return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    ssize_t n = ::readlinkat(at, name.c_str(), target.data(), target.size());
    if (n < 0)
      return errnoCode(errno);
    if (static_cast<std::size_t>(n) >= target.size())
      return FileError::Changed; // the link grew between the two calls
    target.resize(static_cast<std::size_t>(n));
    if (!target.empty() && target[0] == '/') {
      owned.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (owned.get() < 0)
        return errnoCode(errno);
      at = owned.get();
    }
    std::vector<std::string> more = namesOf(target);
    names.insert(names.end(), more.rbegin(), more.rend());
  }
  return {};
}

} // namespace

std::error_code ResolvedPath::openError() const {
  int error = errno;
  return confined_ ? refusedOpen(at(), name(), error) : errnoCode(error);
}

ErrorOr<ResolvedPath> resolvePath(const LinuxFileSystem::HeldFolder& held, const std::string& path,
                                  PathOption options) {
  std::string walked = path;
  std::string last;
  if (options & PathOption::Parent) {
    auto [folder, name] = splitLast(path);
    if (name.empty())
      return std::errc::invalid_argument;
    walked = std::move(folder);
    last = std::move(name);
  }
  bool wantFolder = (options & PathOption::Parent) || (options & PathOption::Folder);
  ResolvedPath place;
  if (options & PathOption::OwnLinksOnly) {
    // Walked here from the root or the current folder, every folder opened on the way.
    place.folder_.reset(
        ::open(!walked.empty() && walked[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (place.folder_.get() < 0)
      return errnoCode(errno);
    int at = place.folder_.get();
    std::vector<std::string> names = namesOf(walked);
    if (std::error_code error = walkFolders(
            at, place.folder_, {names.rbegin(), names.rend()},
            {.followOwnLinks = true, .createFolders = (options & PathOption::CreateFolders)}))
      return error;
    place.name_ = (options & PathOption::Parent) ? last : ".";
    return place;
  }
  if (auto below = pathBelow(held, walked)) {
    // Inside the held data folder: every folder but the last name opened without following a
    // link; the last name is the caller's to open with noFollow().
    place.confined_ = true;
    place.borrowed_ = held.fd;
    std::vector<std::string> names = namesOf(*below);
    for (const std::string& name : names)
      if (name == "..")
        return std::errc::invalid_argument; // data files are named downwards only
    if (names.empty()) {
      place.name_ = ".";
    } else {
      place.name_ = std::move(names.back());
      names.pop_back();
      int at = held.fd;
      if (std::error_code error =
              walkFolders(at, place.folder_, {names.rbegin(), names.rend()}, {}))
        return error;
    }
  } else {
    // Elsewhere the system resolves the path (links followed), a piece below PATH_MAX at a time.
    std::string_view remaining = walked;
    while (remaining.size() >= PATH_MAX) {
      std::size_t cut = remaining.rfind('/', PATH_MAX - 1);
      if (cut == std::string_view::npos || cut == 0)
        return std::errc::filename_too_long; // no folder to stop at: a name past any limit
      std::string head(remaining.substr(0, cut));
      int fd = ::openat(place.at(), head.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0)
        return errnoCode(errno);
      place.folder_.reset(fd);
      remaining.remove_prefix(cut + 1);
    }
    place.name_ = remaining;
  }
  if (wantFolder) {
    int fd =
        ::openat(place.at(), place.name(), O_PATH | O_DIRECTORY | O_CLOEXEC | place.noFollow());
    if (fd < 0)
      return place.openError();
    place.folder_.reset(fd);
    place.borrowed_ = -1;
    place.name_ = (options & PathOption::Parent) ? last : ".";
  }
  return place;
}

} // namespace quorvane::platform
