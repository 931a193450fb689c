// SPDX-License-Identifier: Apache-2.0
// Linux processes: /proc and signals.
#include "platform/linux/descriptor_file.h"
#include "platform/linux/linux_platform.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <set>

namespace quorvane::platform {
namespace {

/// The target of a link; "" when it cannot be read, with errno saying why.
std::string readLink(const std::string& path) {
  char target[PATH_MAX];
  ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  if (n <= 0)
    return {};
  return std::string(target, static_cast<std::size_t>(n));
}

/// One line of a /proc/PID/maps text.
struct MapsLine {
  std::string_view addresses;
  std::string_view permissions;
  std::string_view device; ///< "major:minor" in hexadecimal
  std::string_view inode;
  std::string_view path; ///< as written, kDeletedMark included
};

/// The fields of a maps line that maps a file; nothing for anonymous mappings ([heap], [stack],
/// [vdso], ...) and lines of no known shape.
std::optional<MapsLine> parseMapsLine(std::string_view line) {
  // address perms offset dev inode pathname: the path starts after five fields.
  std::string_view fields[5];
  std::size_t pos = 0;
  for (std::string_view& field : fields) {
    pos = line.find_first_not_of(' ', pos);
    if (pos == std::string_view::npos)
      return std::nullopt;
    std::size_t end = line.find(' ', pos);
    if (end == std::string_view::npos)
      return std::nullopt;
    field = line.substr(pos, end - pos);
    pos = end;
  }
  pos = line.find_first_not_of(' ', pos);
  if (pos == std::string_view::npos || line[pos] != '/')
    return std::nullopt;
  // The first field is "start-end" in hexadecimal: anything else is no mapping of ours.
  std::string_view addresses = fields[0];
  std::size_t dash = addresses.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == addresses.size() ||
      addresses.find_first_not_of("0123456789abcdef-") != std::string_view::npos ||
      addresses.find('-', dash + 1) != std::string_view::npos)
    return std::nullopt;
  return MapsLine{addresses, fields[1], fields[3], fields[4], line.substr(pos)};
}

/// The lines of a maps text, each handed to `take`.
template <typename Take> void forEachMapsLine(std::string_view text, Take take) {
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (auto parsed = parseMapsLine(line))
      take(*parsed);
  }
}

/// The device and inode a maps line names; nothing known when the fields are malformed.
FileIdentity identityOf(const MapsLine& line) {
  std::size_t colon = line.device.find(':');
  if (colon == std::string_view::npos)
    return {};
  auto number = [](std::string_view text, int base) -> std::optional<std::uint64_t> {
    if (text.empty() || text.size() > 16)
      return std::nullopt;
    char* end = nullptr;
    std::string copy(text);
    unsigned long long value = std::strtoull(copy.c_str(), &end, base);
    return *end == '\0' ? std::optional<std::uint64_t>(value) : std::nullopt;
  };
  auto major = number(line.device.substr(0, colon), 16);
  auto minor = number(line.device.substr(colon + 1), 16);
  auto inode = number(line.inode, 10);
  if (!major || !minor || !inode || *major > 0xfff || *minor > 0xfffff)
    return {};
  return {::makedev(static_cast<unsigned>(*major), static_cast<unsigned>(*minor)), *inode};
}

bool isShell(std::string_view name) {
  static const std::set<std::string_view> kShells = {"sh",  "bash", "dash", "ash", "zsh",
                                                     "ksh", "mksh", "yash", "posh"};
  return kShells.count(name) != 0;
}

/// Programs that run a script named among their arguments.
bool isInterpreter(std::string_view name) {
  if (isShell(name) || name == "node" || name == "nodejs" || name == "wish" || name == "pwsh")
    return true;
  // python3, python3.11, perl5.36, ruby3.1, php8.2, lua5.4, tclsh8.6: a family and a version.
  for (std::string_view family : {"python", "perl", "ruby", "php", "lua", "tclsh"})
    if (name.starts_with(family) &&
        name.substr(family.size()).find_first_not_of("0123456789.") == std::string_view::npos)
      return true;
  return false;
}

/// The open options of a file a process runs: reading only, never waiting on a FIFO or device.
constexpr int kRunningFileFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

/// A regular file opened at `dirfd`/`path`, with `how` for openat2 when `inRoot`.
ErrorOr<std::unique_ptr<InputFile>> openRegularAt(int dirfd, const std::string& path, bool inRoot) {
  int fd = -1;
  if (inRoot) {
    // Resolved as the process resolves it: "..", and links with absolute targets, stay below
    // its root.
    struct open_how how {};
    how.flags = kRunningFileFlags;
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    fd = static_cast<int>(::syscall(SYS_openat2, dirfd, path.c_str(), &how, sizeof how));
  } else {
    fd = ::openat(dirfd, path.c_str(), kRunningFileFlags);
  }
  if (fd < 0)
    return errnoCode(errno);
  Fd owned(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return errnoCode(errno);
  if (!S_ISREG(st.st_mode))
    return make_error_code(FileError::NotRegular);
  return std::unique_ptr<InputFile>(
      std::make_unique<DescriptorFile>(owned.release(), toStatus(st)));
}

/// The identity of the entry `name` of the open folder `folder`, not following a link.
std::optional<struct stat> entryStatus(int folder, const char* name) {
  struct stat st {};
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  return st;
}

/// The name of the entry of `folder` that is the file (device, inode); "" when none is.
std::string entryNamed(int folder, dev_t device, ino_t inode) {
  int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0)
    return {};
  DIR* listing = ::fdopendir(copy);
  if (!listing) {
    ::close(copy);
    return {};
  }
  std::string found;
  while (struct dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    // A mount point's entry carries the inode below the mount: every entry is asked.
    auto st = entryStatus(folder, entry->d_name);
    if (st && st->st_dev == device && st->st_ino == inode) {
      found = name;
      break;
    }
  }
  ::closedir(listing);
  return found;
}

/// The path of an open folder, found by walking up its parents ("" when a parent cannot be read).
std::string folderPathOf(int folder) {
  constexpr int kMostLevels = 1 << 16;
  std::vector<std::string> names;
  Fd current(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (int level = 0; current.get() >= 0 && level < kMostLevels; ++level) {
    struct stat here {
    }, above{};
    Fd parent(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0 || ::fstat(current.get(), &here) != 0 ||
        ::fstat(parent.get(), &above) != 0)
      return {};
    if (here.st_dev == above.st_dev && here.st_ino == above.st_ino)
      break; // the root
    std::string name = entryNamed(parent.get(), here.st_dev, here.st_ino);
    if (name.empty())
      return {};
    names.push_back(std::move(name));
    current.reset(parent.release());
  }
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it)
    path += "/" + *it;
  return path.empty() ? "/" : path;
}

/// The path of the file at a /proc link, as the link names it, or when that is too long for the
/// kernel, as an entry of the process's working folder (`cwdLink`).
std::string linkedPath(const std::string& link, const std::string& cwdLink) {
  errno = 0;
  std::string text = readLink(link);
  if (text.empty() && errno == ENAMETOOLONG)
    return longPathInFolder(link, cwdLink);
  return text;
}

} // namespace

std::vector<MappedFile> parseProcMaps(std::string_view text) {
  std::vector<MappedFile> files;
  std::set<std::string> seen;
  forEachMapsLine(text, [&](const MapsLine& line) {
    auto [path, deleted] = withoutDeletedMark(line.path);
    if (seen.insert(std::string(path)).second)
      files.push_back({std::string(path), std::string(line.addresses), deleted});
  });
  return files;
}

std::vector<ExecutableMapping> parseExecutableMappings(std::string_view text) {
  std::vector<ExecutableMapping> mappings;
  forEachMapsLine(text, [&](const MapsLine& line) {
    if (line.permissions.size() < 3 || line.permissions[2] != 'x')
      return;
    FileIdentity identity = identityOf(line);
    for (const ExecutableMapping& known : mappings)
      if (identity.known() ? known.identity == identity : known.file.path == line.path)
        return;
    auto [path, deleted] = withoutDeletedMark(line.path);
    mappings.push_back({{std::string(path), std::string(line.addresses), deleted}, identity});
  });
  return mappings;
}

bool isInMemoryFileName(std::string_view path) {
  return path.starts_with("/memfd:") && withoutDeletedMark(path).second;
}

std::vector<std::string> splitCommandLine(std::string_view text) {
  std::vector<std::string> args;
  while (!text.empty()) {
    std::size_t end = text.find('\0');
    args.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return args;
}

std::string scriptOfCommandLine(std::string_view programName,
                                const std::vector<std::string>& args) {
  if (!isInterpreter(programName))
    return {};
  bool shell = isShell(programName);
  bool python = programName.starts_with("python");
  bool perl = programName.starts_with("perl");
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--")
      return i + 1 < args.size() ? args[i + 1] : std::string();
    if (arg.empty() || arg == "-")
      return {}; // read from standard input
    if (arg[0] != '-' && !(shell && arg[0] == '+'))
      return arg;
    // Code given inline: no script file.
    if (shell && arg[0] == '-' && arg.find('c') != std::string::npos && !arg.starts_with("--"))
      return {};
    if ((python && (arg.starts_with("-c") || arg.starts_with("-m"))) ||
        (perl && (arg.starts_with("-e") || arg.starts_with("-E"))) || arg == "-e" ||
        arg == "--eval" || arg == "--command")
      return {};
    // Options that take the next argument as their value.
    bool takesValue = (shell && (arg == "-o" || arg == "+o" || arg == "-O" || arg == "+O")) ||
                      (python && (arg == "-W" || arg == "-X")) ||
                      (perl && (arg == "-I" || arg == "-M" || arg == "-m"));
    if (takesValue)
      ++i;
  }
  return {};
}

std::string longPathInFolder(const std::string& fileLink, const std::string& folderLink) {
  struct stat file {};
  if (::stat(fileLink.c_str(), &file) != 0)
    return {};
  Fd folder(::open(folderLink.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0)
    return {};
  std::string name = entryNamed(folder.get(), file.st_dev, file.st_ino);
  if (name.empty())
    return {};
  std::string path = folderPathOf(folder.get());
  if (path.empty())
    return {};
  return (path == "/" ? std::string() : path) + "/" + name;
}

std::vector<ProcessId> LinuxProcesses::ids() {
  std::vector<ProcessId> out;
  DIR* proc = ::opendir("/proc");
  if (!proc)
    return out;
  while (struct dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    unsigned long pid = std::strtoul(entry->d_name, &end, 10);
    if (*entry->d_name != '\0' && *end == '\0' && pid != 0)
      out.push_back(static_cast<ProcessId>(pid));
  }
  ::closedir(proc);
  std::sort(out.begin(), out.end());
  return out;
}

ErrorOr<ProcessInfo> LinuxProcesses::info(ProcessId pid) {
  std::string base = "/proc/" + std::to_string(pid);
  ProcessInfo info;
  info.pid = pid;
  std::string program = readLink(base + "/exe");
  auto [path, deleted] = withoutDeletedMark(program);
  info.programFile = path;
  if (deleted)
    info.deletedProgram = base + "/exe";
  if (!info.programFile.empty()) {
    info.imageName = info.programFile.substr(info.programFile.find_last_of('/') + 1);
  } else if (auto comm = files_.readFile(base + "/comm")) {
    info.imageName = *comm;
    while (!info.imageName.empty() && info.imageName.back() == '\n')
      info.imageName.pop_back();
  } else {
    return std::errc::no_such_process; // gone already
  }
  return info;
}

std::vector<ProcessInfo> LinuxProcesses::list() {
  std::vector<ProcessInfo> out;
  for (ProcessId pid : ids())
    if (auto process = info(pid))
      out.push_back(std::move(*process));
  return out;
}

ErrorOr<std::vector<std::string>> LinuxProcesses::modules(ProcessId pid) {
  std::string base = "/proc/" + std::to_string(pid);
  std::string link = readLink(base + "/exe");
  if (link.empty())
    return errnoCode(errno ? errno : ESRCH);
  auto [program, deleted] = withoutDeletedMark(link);
  // A deleted file is read through the kernel's own link to it.
  std::vector<std::string> result{deleted ? base + "/exe" : std::string(program)};
  if (auto maps = files_.readFile(base + "/maps"))
    for (MappedFile& file : parseProcMaps(*maps))
      if (file.path != program)
        result.push_back(file.deleted ? base + "/map_files/" + file.addresses
                                      : std::move(file.path));
  return result;
}

ErrorOr<FileStatus> LinuxProcesses::programStatus(ProcessId pid) {
  return files_.status("/proc/" + std::to_string(pid) + "/exe");
}

ErrorOr<std::vector<RunningFile>> LinuxProcesses::runningFiles(ProcessId pid) {
  std::string base = "/proc/" + std::to_string(pid);
  std::string cwd = base + "/cwd";
  std::vector<RunningFile> files;
  // The program through the kernel's own link: it reaches the very file in any mount namespace.
  struct stat program {};
  if (::stat((base + "/exe").c_str(), &program) != 0)
    return errnoCode(errno == ENOENT ? ESRCH : errno); // a kernel thread has none
  std::string programPath = linkedPath(base + "/exe", cwd);
  files.push_back({RunningFileRole::Program,
                   programPath,
                   isInMemoryFileName(programPath),
                   {program.st_dev, program.st_ino},
                   base + "/exe",
                   {}});
  // Every other file mapped to run code from (a loader maps the program it starts).
  if (auto maps = files_.readFile(base + "/maps")) {
    for (const ExecutableMapping& mapping : parseExecutableMappings(*maps)) {
      if (mapping.identity == files.front().identity)
        continue;
      std::string mapped = base + "/map_files/" + mapping.file.addresses;
      std::string path = mapping.file.path;
      // The kernel writes a line end in a name as "\012" in maps, and nothing else: such a name
      // is taken from the mapping's own link, which gives it as it is.
      if (path.find("\\012") != std::string::npos)
        if (std::string link = readLink(mapped); !link.empty())
          path = withoutDeletedMark(link).first;
      if (mapping.file.deleted)
        path += kDeletedMark;
      files.push_back(
          {RunningFileRole::Mapped, path, isInMemoryFileName(path), mapping.identity, mapped, {}});
    }
  }
  // The script a known interpreter runs, opened as the process opened it.
  std::string_view programName = withoutDeletedMark(programPath).first;
  programName.remove_prefix(std::min(programName.size(), programName.find_last_of('/') + 1));
  if (auto cmdline = files_.readFile(base + "/cmdline")) {
    std::string script = scriptOfCommandLine(programName, splitCommandLine(*cmdline));
    if (!script.empty()) {
      RunningFile file{RunningFileRole::Script, script, false, {}, script, {}};
      std::string_view shown = script;
      while (shown.starts_with("./"))
        shown.remove_prefix(2);
      if (script[0] == '/') {
        file.sourceRoot = base + "/root";
      } else {
        file.source = cwd + "/" + script;
        std::string folder = readLink(cwd);
        if (!folder.empty() && !withoutDeletedMark(folder).second)
          file.path = (folder == "/" ? std::string() : folder) + "/" + std::string(shown);
      }
      if (auto opened = openRunningFile(file)) {
        FileStatus status = (*opened)->status();
        file.identity = status.identity();
        files.push_back(std::move(file));
      }
    }
  }
  return files;
}

ErrorOr<std::unique_ptr<InputFile>> LinuxProcesses::openRunningFile(const RunningFile& file) {
  if (file.sourceRoot.empty()) {
    auto opened = openRegularAt(AT_FDCWD, file.source, false);
    // Mapped files are reached through map_files with CAP_SYS_ADMIN only; without it, a file
    // still at its path (of our own mount namespace) is read there, when it is the file mapped.
    bool denied = !opened && (opened.error() == std::errc::operation_not_permitted ||
                              opened.error() == std::errc::permission_denied);
    if (denied && file.role == RunningFileRole::Mapped && !file.nameFromProgram &&
        !withoutDeletedMark(file.path).second) {
      auto atPath = openRegularAt(AT_FDCWD, file.path, false);
      if (atPath && (*atPath)->status().identity() == file.identity)
        return atPath;
    }
    return opened;
  }
  Fd root(::open(file.sourceRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0)
    return errnoCode(errno);
  return openRegularAt(root.get(), file.source, true);
}

std::error_code LinuxProcesses::terminate(ProcessId pid) {
  if (pid == 0 || ::kill(static_cast<pid_t>(pid), SIGKILL) != 0)
    return errnoCode(pid == 0 ? ESRCH : errno);
  return {};
}

ProcessId currentProcessId() {
  return static_cast<ProcessId>(::getpid());
}

} // namespace quorvane::platform
