// In-memory stand-ins for the platform facilities.
#include "platform/fake/fakes.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace quorvane::platform::fake {
namespace {

// Pads to at least two digits: 7 gives "07", 12 stays "12", and 123 prints all three digits. The
// buffer fits any int.
std::string twoDigits(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

// The folder part of a path: "/a/b" gives "/a", while "/a" and a name with no slash both give "/".
std::string parentOf(const std::string& path) {
  std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos || cut == 0)
    return "/";
  return path.substr(0, cut);
}

// Holds its own copy of the bytes plus a read offset, so later changes to the file system do not
// reach a file already open.
class MemoryInputFile final : public InputFile {
public:
  MemoryInputFile(std::string data, FileStatus status) : data_(std::move(data)), status_(status) {}
  FileStatus status() const override { return status_; }
  ErrorOr<std::size_t> read(void* buffer, std::size_t size) override {
    // Reads at most what is left. At the end n is 0, which tells the caller the file is done.
    std::size_t n = std::min(size, data_.size() - offset_);
    std::memcpy(buffer, data_.data() + offset_, n);
    offset_ += n;
    return n;
  }

private:
  std::string data_;
  std::size_t offset_ = 0;
  FileStatus status_;
};

} // namespace

// Day and month are padded and the year is not, so day 7 and month 9 begin "07/09/".
std::string FakeClock::shortDate(const LocalDateTime& when) {
  return twoDigits(when.day) + "/" + twoDigits(when.month) + "/" + std::to_string(when.year);
}

// Every part is padded to two digits: 9 h 5 min 3 s gives "09:05:03".
std::string FakeClock::longTime(const LocalDateTime& when) {
  return twoDigits(when.hour) + ":" + twoDigits(when.minute) + ":" + twoDigits(when.second);
}

void MemoryFileSystem::put(const std::string& path, std::string data, bool executable) {
  std::lock_guard lock(mutex_);
  // Replaces any entry with a fresh time and inode. Unlike writeFile it does not require the
  // parent folder, and a mode set earlier in `modes` stays.
  files_[path] = File{std::move(data), nextTime_++, nextInode_++, executable};
}

bool MemoryFileSystem::exists(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return files_.count(path) != 0 || folders_.count(path) != 0;
}

std::string MemoryFileSystem::content(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = files_.find(path);
  // A missing file reads as empty, the same as an empty file.
  return it == files_.end() ? std::string() : it->second.data;
}

ErrorOr<FileStatus> MemoryFileSystem::status(const std::string& path) {
  std::lock_guard lock(mutex_);
  // Folders are checked first and report device 2 with size 0, while files report device 1, so a
  // folder and a file never share an identity.
  if (folders_.count(path)) {
    FileIdentity id = folderIdentity(path);
    return FileStatus{FileKind::Directory, 0, 0, id.device, id.inode, false, 0755};
  }
  auto it = files_.find(path);
  if (it == files_.end())
    return std::errc::no_such_file_or_directory;
  const File& f = it->second;
  auto mode = modes.find(path);
  // A mode recorded in `modes` wins. Otherwise the executable flag picks 0755 or 0644.
  std::uint32_t bits = mode != modes.end() ? mode->second : f.executable ? 0755 : 0644;
  return FileStatus{FileKind::Regular, f.data.size(), f.modifiedNs, 1, f.inode, f.executable, bits};
}

FileIdentity MemoryFileSystem::folderIdentity(const std::string& path) {
  // Built from the path alone, so a folder path keeps the same identity even after it is removed
  // and created again.
  return {2, std::hash<std::string>()(path)};
}

ErrorOr<std::unique_ptr<InputFile>> MemoryFileSystem::openRead(const std::string& path) {
  auto st = status(path);
  // readFile decides whether this succeeds: it fails for unreadable, missing and folder paths, and
  // it counts the read.
  auto data = readFile(path);
  if (!data)
    return data.error();
  return std::unique_ptr<InputFile>(std::make_unique<MemoryInputFile>(std::move(*data), *st));
}

ErrorOr<std::unique_ptr<InputFile>> MemoryFileSystem::openEntry(const std::string& path) {
  return openRead(path); // this file system has no links
}

bool MemoryFileSystem::isWritable(const std::string& path) {
  // Folders count as writable too. A path listed in readOnly is refused.
  return exists(path) && !readOnly.count(path);
}

ErrorOr<std::string> MemoryFileSystem::canonicalPath(const std::string& path) {
  // The path is returned unchanged, with no trailing slash trimmed, so only the exact stored
  // spelling succeeds.
  if (!exists(path))
    return std::errc::no_such_file_or_directory;
  return path;
}

ErrorOr<std::vector<DirEntry>> MemoryFileSystem::listFolder(const std::string& path,
                                                            const FileIdentity* listed,
                                                            const HeadRequest& heads) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  // The identity depends only on the path, so this reports Changed only when `listed` came from a
  // different path.
  if (listed && folderIdentity(folder) != *listed)
    return FileError::Changed;
  auto entries = listDirectory(path);
  // Without a head filter, the listing is returned as it is.
  if (!entries || !heads.wanted)
    return entries;
  std::string prefix = folder == "/" ? folder : folder + "/";
  // The lock is taken only after listDirectory returns, because that call takes the same lock.
  std::lock_guard lock(mutex_);
  for (DirEntry& entry : *entries) {
    // Only regular files that the filter wants are read. Each one counts in headsRead, even when
    // its head turns out to be unreadable.
    if (entry.kind != FileKind::Regular || !heads.wanted(entry))
      continue;
    ++headsRead;
    auto file = files_.find(prefix + entry.name);
    // A head is the first heads.size bytes, or the whole file when it is shorter.
    if (file != files_.end() && !unreadable.count(file->first))
      entry.head = file->second.data.substr(0, heads.size);
    else
      entry.headUnreadable = true;
  }
  return entries;
}

std::error_code MemoryFileSystem::removeCheckedFile(const std::string& path,
                                                    const FileIdentity& checked) {
  {
    std::lock_guard lock(mutex_);
    auto it = files_.find(path);
    if (it == files_.end())
      return std::make_error_code(std::errc::no_such_file_or_directory);
    // Every write gives a file a new inode, so a file rewritten after it was checked fails here
    // with Changed.
    if (FileIdentity{1, it->second.inode} != checked)
      return FileError::Changed;
  }
  // The lock is released first because removeFile takes it again. removeFile also refuses paths in
  // undeletable.
  return removeFile(path);
}

std::error_code MemoryFileSystem::copyCheckedFile(const std::string& from,
                                                  const FileIdentity& checked,
                                                  const std::string& to, std::uint32_t mode) {
  auto st = status(from);
  // When status fails, both checks are skipped and readFile returns the error.
  if (st && st->kind != FileKind::Regular)
    return FileError::NotRegular;
  // An identity that is not known skips the comparison.
  if (st && checked.known() && st->identity() != checked)
    return FileError::Changed;
  auto data = readFile(from);
  if (!data)
    return data.error();
  // The target must not exist, and writeFile requires its parent folder, so nothing is ever
  // overwritten here.
  if (exists(to))
    return std::make_error_code(std::errc::file_exists);
  if (auto error = writeFile(to, *data))
    return error;
  std::lock_guard lock(mutex_);
  // From now on, status reports the given mode for the copy.
  modes[to] = mode;
  return {};
}

std::error_code MemoryFileSystem::restoreFile(const std::string& from, const std::string& to,
                                              std::uint32_t mode) {
  auto data = readFile(from);
  if (!data)
    return data.error();
  if (exists(to))
    return std::make_error_code(std::errc::file_exists);
  // Missing parent folders are created first, which copyCheckedFile does not do.
  if (std::error_code error = createFolderPath(*this, parentOf(to)))
    return error;
  if (auto error = writeFile(to, *data))
    return error;
  std::lock_guard lock(mutex_);
  modes[to] = mode;
  // Any execute bit makes the file executable: 0700 does, 0644 does not.
  files_[to].executable = (mode & 0111) != 0;
  return {};
}

std::error_code MemoryFileSystem::createPrivateDirectory(const std::string& path) {
  // No permissions are kept, so this is the same as createDirectory.
  return createDirectory(path);
}

std::error_code MemoryFileSystem::openDataFolder(const std::string& folder) {
  auto found = status(folder);
  if (!found)
    return found.error();
  // A regular file at this path gives not_a_directory.
  return found->kind == FileKind::Directory ? std::error_code()
                                            : std::make_error_code(std::errc::not_a_directory);
}

ErrorOr<std::unique_ptr<FileLock>> MemoryFileSystem::lock(const std::string& path) {
  // Retries every millisecond while another holder has the path. Any other error is returned at
  // once.
  for (;;) {
    auto held = tryLock(path);
    if (held || held.error() != std::errc::resource_unavailable_try_again)
      return held;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

ErrorOr<std::string> MemoryFileSystem::readFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  // Every attempt is counted, failed ones included, before any check runs.
  ++reads[path];
  // Unreadable is checked before existence, so a listed path fails with an I/O error even when it
  // is absent.
  if (unreadable.count(path))
    return std::errc::io_error;
  if (folders_.count(path))
    return std::errc::is_a_directory;
  auto it = files_.find(path);
  if (it == files_.end())
    return std::errc::no_such_file_or_directory;
  return it->second.data;
}

std::error_code MemoryFileSystem::writeFile(const std::string& path, std::string_view data) {
  std::lock_guard lock(mutex_);
  // The parent must be a known folder. The file is replaced with a new time and inode and is
  // stored as not executable, while any entry in `modes` stays.
  if (!folders_.count(parentOf(path)))
    return std::make_error_code(std::errc::no_such_file_or_directory);
  files_[path] = File{std::string(data), nextTime_++, nextInode_++, false};
  return {};
}

std::error_code MemoryFileSystem::createNewFile(const std::string& path, std::string_view data,
                                                std::uint32_t mode) {
  std::lock_guard lock(mutex_);
  if (!folders_.count(parentOf(path)))
    return std::make_error_code(std::errc::no_such_file_or_directory);
  // Exclusive: an existing file or folder of that name fails with file_exists.
  if (files_.count(path) || folders_.count(path))
    return std::make_error_code(std::errc::file_exists);
  files_[path] = File{std::string(data), nextTime_++, nextInode_++, false};
  modes[path] = mode;
  return {};
}

namespace {

/// A temporary file of the memory file system: an entry of its own until put in place.
class MemoryTemporaryFile final : public TemporaryFile {
public:
  // Holds a reference to the file system, so that file system must outlive this file.
  MemoryTemporaryFile(MemoryFileSystem& files, std::string folder, std::string path)
      : files_(files), folder_(std::move(folder)), path_(std::move(path)) {}
  ~MemoryTemporaryFile() override {
    // A file that was never put in place is removed when dropped, and any error from that is
    // ignored.
    if (!placed_)
      files_.removeFile(path_);
  }
  // Each write appends, so the pieces land in the order written.
  std::error_code write(std::string_view bytes) override { return files_.appendFile(path_, bytes); }
  ErrorOr<std::unique_ptr<InputFile>> readBack() override { return files_.openRead(path_); }
  std::error_code putInPlace(const std::string& name) override {
    auto data = files_.readFile(path_);
    if (!data)
      return data.error();
    // Any file of that name already in the folder is replaced.
    if (std::error_code error = files_.writeFile(folder_ + "/" + name, *data))
      return error;
    files_.removeFile(path_);
    // Set after the removal, whatever removeFile returned, so the destructor does not try again.
    placed_ = true;
    return {};
  }

private:
  MemoryFileSystem& files_;
  std::string folder_, path_;
  bool placed_ = false;
};

} // namespace

ErrorOr<std::unique_ptr<TemporaryFile>>
MemoryFileSystem::createTemporaryFile(const std::string& folder, const std::string& baseName) {
  // One counter serves every file system, so names never repeat across them. The third call with
  // base "x" in "/d" makes "/d/x.3.tmp-1".
  static std::atomic<unsigned> counter{0};
  std::string path = folder + "/" + baseName + "." + std::to_string(++counter) + ".tmp-1";
  // Fails when the folder is missing. The new file gets mode 0600.
  if (std::error_code error = createNewFile(path, {}, 0600))
    return error;
  return std::unique_ptr<TemporaryFile>(std::make_unique<MemoryTemporaryFile>(*this, folder, path));
}

std::error_code MemoryFileSystem::appendFile(const std::string& path, std::string_view data) {
  std::lock_guard lock(mutex_);
  if (!folders_.count(parentOf(path)))
    return std::make_error_code(std::errc::no_such_file_or_directory);
  // The File argument is built before the lookup, so the inode counter moves on every call, while
  // an existing file keeps its inode.
  auto [it, created] = files_.try_emplace(path, File{{}, nextTime_, nextInode_++, false});
  it->second.data.append(data);
  // A new file and an extended file both get a fresh time.
  it->second.modifiedNs = nextTime_++;
  (void)created;
  return {};
}

std::error_code MemoryFileSystem::removeFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  // Paths in undeletable fail as busy before their existence is checked.
  if (undeletable.count(path))
    return std::make_error_code(std::errc::device_or_resource_busy);
  if (files_.erase(path) == 0)
    return std::make_error_code(std::errc::no_such_file_or_directory);
  return {};
}

ErrorOr<std::unique_ptr<FileLock>> MemoryFileSystem::tryLock(const std::string& path) {
  // Releases the path on destruction. It shares the set and the mutex, so both live as long as any
  // lock is held.
  struct Held final : FileLock {
    std::shared_ptr<std::set<std::string>> locked;
    std::shared_ptr<std::mutex> mutex;
    std::string path;
    ~Held() override {
      std::lock_guard lock(*mutex);
      locked->erase(path);
    }
  };
  // A single mutex serves every file system and guards the locked sets. Each file system has its
  // own set.
  static auto lockMutex = std::make_shared<std::mutex>();
  std::lock_guard lock(*lockMutex);
  // A path that is already held yields try_again, which lock() waits out.
  if (!locked_->insert(path).second)
    return std::errc::resource_unavailable_try_again;
  // A missing lock file is created empty through put, so no parent folder is needed.
  if (!exists(path))
    put(path, "");
  auto held = std::make_unique<Held>();
  held->locked = locked_;
  held->mutex = lockMutex;
  held->path = path;
  return std::unique_ptr<FileLock>(std::move(held));
}

std::error_code MemoryFileSystem::removeDirectory(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (!folders_.count(path))
    return std::make_error_code(std::errc::no_such_file_or_directory);
  // The trailing slash keeps "/ab/x" from counting as inside "/a".
  std::string prefix = path + "/";
  for (const auto& [file, data] : files_)
    if (file.rfind(prefix, 0) == 0)
      return std::make_error_code(std::errc::directory_not_empty);
  // Any file or folder below the path, at any depth, blocks removal.
  for (const std::string& folder : folders_)
    if (folder.rfind(prefix, 0) == 0)
      return std::make_error_code(std::errc::directory_not_empty);
  folders_.erase(path);
  return {};
}

std::error_code MemoryFileSystem::createDirectory(const std::string& path) {
  std::lock_guard lock(mutex_);
  // A file of the same name blocks the folder. Creating a folder that already exists succeeds and
  // changes nothing.
  if (files_.count(path))
    return std::make_error_code(std::errc::file_exists);
  if (!folders_.count(parentOf(path)))
    return std::make_error_code(std::errc::no_such_file_or_directory);
  folders_.insert(path);
  return {};
}

std::error_code MemoryFileSystem::copyFile(const std::string& from, const std::string& to) {
  // Unlike copyCheckedFile, this overwrites the target and stores it as not executable.
  auto data = readFile(from);
  if (!data)
    return data.error();
  return writeFile(to, *data);
}

ErrorOr<std::vector<DirEntry>> MemoryFileSystem::listDirectory(const std::string& given) {
  std::string path = given;
  while (path.size() > 1 && path.back() == '/')
    path.pop_back(); // "/t/" names the folder "/t", as on a real system
  std::lock_guard lock(mutex_);
  if (!folders_.count(path))
    return std::errc::no_such_file_or_directory;
  // The root keeps its single slash, so its children match as "/x".
  std::string prefix = path == "/" ? path : path + "/";
  std::vector<DirEntry> entries;
  auto direct = [&](const std::string& full) {
    // Direct children only. With the prefix "/t/", "/t/a" matches, "/t/a/b" has a later slash and
    // does not, and "/t/" itself is too short.
    return full.size() > prefix.size() && full.compare(0, prefix.size(), prefix) == 0 &&
           full.find('/', prefix.size()) == std::string::npos;
  };
  // Folders are listed before files.
  for (const std::string& folder : folders_)
    if (direct(folder))
      entries.push_back({folder.substr(prefix.size()),
                         FileKind::Directory,
                         false,
                         0,
                         folderIdentity(folder),
                         {}});
  // File entries carry device 1 and the inode, matching what status reports.
  for (const auto& [file, data] : files_)
    if (direct(file))
      entries.push_back({file.substr(prefix.size()),
                         FileKind::Regular,
                         data.executable,
                         data.data.size(),
                         FileIdentity{1, data.inode},
                         {}});
  return entries;
}

ErrorOr<std::string> MemoryFileSystem::readHead(const std::string& path, std::size_t size) {
  auto data = readFile(path);
  if (!data)
    return data.error();
  // A size past the end gives the whole file.
  return data->substr(0, size);
}

ErrorOr<std::vector<std::string>> FakeProcesses::modules(ProcessId pid) {
  for (const ProcessInfo& info : processes)
    if (info.pid == pid) {
      // The program file always comes first, followed by any further modules listed for the pid.
      // runningFiles relies on that first entry.
      std::vector<std::string> result{info.programFile};
      auto more = moduleLists.find(pid);
      if (more != moduleLists.end())
        result.insert(result.end(), more->second.begin(), more->second.end());
      return result;
    }
  return std::errc::no_such_process;
}

ErrorOr<std::vector<RunningFile>> FakeProcesses::runningFiles(ProcessId pid) {
  auto modules = this->modules(pid);
  if (!modules)
    return modules.error();
  std::vector<RunningFile> running;
  for (const std::string& path : *modules) {
    // The first path is the Program and the rest are Mapped. An identity is set only when `files`
    // is present and knows the path.
    RunningFile file{running.empty() ? RunningFileRole::Program : RunningFileRole::Mapped,
                     path,
                     false,
                     {},
                     path,
                     {}};
    if (auto status =
            files ? files->status(path) : ErrorOr<FileStatus>(std::errc::no_such_file_or_directory))
      file.identity = status->identity();
    running.push_back(std::move(file));
  }
  if (auto named = programChosenNames.find(pid); named != programChosenNames.end()) {
    // Only the shown path changes. The source still names the real file, so openRunningFile reads
    // the program itself.
    running.front().path = named->second;
    running.front().nameFromProgram = true;
  }
  if (auto script = scripts.find(pid); script != scripts.end()) {
    // A script is added last with the Script role, after every module.
    RunningFile file{RunningFileRole::Script, script->second, false, {}, script->second, {}};
    if (auto status = files ? files->status(script->second)
                            : ErrorOr<FileStatus>(std::errc::no_such_file_or_directory))
      file.identity = status->identity();
    running.push_back(std::move(file));
  }
  return running;
}

ErrorOr<std::unique_ptr<InputFile>> FakeProcesses::openRunningFile(const RunningFile& file) {
  if (!files)
    return std::errc::no_such_file_or_directory;
  return files->openRead(file.source);
}

std::error_code FakeProcesses::terminate(ProcessId pid) {
  for (auto it = processes.begin(); it != processes.end(); ++it)
    if (it->pid == pid) {
      // The entry leaves the table at once, and the pid is recorded in `terminated`.
      processes.erase(it);
      terminated.push_back(pid);
      return {};
    }
  return std::make_error_code(std::errc::no_such_process);
}

} // namespace quorvane::platform::fake

namespace quorvane::platform::fake {

LocalDateTime FakeClock::localTimeOf(std::int64_t epochSeconds) {
  // Days to a civil date (Howard Hinnant's algorithm).
  std::int64_t days = epochSeconds >= 0 ? epochSeconds / 86400 : (epochSeconds - 86399) / 86400;
  // Days are floored for negative times: -1 s gives day -1 and a rest of 86399, which is 23:59:59.
  std::int64_t rest = epochSeconds - days * 86400;
  // Counts days from 1 March of year 0, so February ends each counted year and its leap day needs
  // no special case.
  std::int64_t z = days + 719468;
  // Floor division again, for days before that start.
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  // The year within the 400-year era, found after taking out the leap days before doe so that each
  // year counts 365 days.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are counted from March: 0 is March, 10 is January and 11 is February.
  std::int64_t mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the next civil year, hence the extra 1. Trace for 0 s: z is
  // 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, so day 1, month 1, year 369 + 1600 + 1.
  int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  // Adding 11 keeps the result non-negative for negative days. days -1 gives (-1 + 11) % 7 = 3,
  // one before Thursday's 4, with Sunday as 0.
  int weekday = static_cast<int>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
  return {year,
          month,
          day,
          static_cast<int>(rest / 3600),
          static_cast<int>(rest % 3600 / 60),
          static_cast<int>(rest % 60),
          weekday};
}

ErrorOr<int> FakeHttp::get(const HttpRequest& request, HttpReceiver& receiver) {
  // Every request is recorded, even one that fails for lack of a table entry.
  requests.push_back(request);
  auto it = responses.find(request.url);
  if (it == responses.end())
    return make_error_code(HttpError::ConnectFailed);
  const Response& response = it->second;
  std::optional<std::uint64_t> length;
  if (response.sendLength)
    length = response.body.size();
  // A receiver that refuses the status line gets no body.
  if (!receiver.onResponse(response.status, length))
    return make_error_code(HttpError::Abandoned);
  std::string_view body = response.body;
  // A chunk of 0 means the whole body in one piece. A 10-byte body with a chunk of 4 arrives as 4,
  // 4 and 2 bytes.
  std::size_t step = response.chunk == 0 ? std::max<std::size_t>(body.size(), 1) : response.chunk;
  for (std::size_t at = 0; at < body.size(); at += step)
    if (!receiver.onData(body.substr(at, step)))
      return make_error_code(HttpError::Abandoned);
  // A set failure is reported only after the whole body has been handed over.
  if (response.failure)
    return response.failure;
  return response.status;
}

FakeExecRequest::FakeExecRequest(std::string path, std::string data, ExecFileVersion version,
                                 ProcessId pid)
    : path_(std::move(path)), data_(std::move(data)), version_(version), pid_(pid) {
  // The data's size overrides the version's size, and the status takes the version's device, inode
  // and time. The file is always executable with mode 0755.
  version_.size = data_.size();
  status_.kind = FileKind::Regular;
  status_.size = data_.size();
  status_.device = version_.device;
  status_.inode = version_.inode;
  status_.modifiedNs = version_.modifiedNs;
  status_.executable = true;
  status_.mode = 0755;
}

FakeExecRequest::~FakeExecRequest() {
  answer(true); // as the kernel does when the gate lets go unanswered
}

ErrorOr<std::unique_ptr<InputFile>> FakeExecRequest::open() {
  static std::atomic<std::uint64_t> openings{0};
  // Only the first open draws from the counter shared by all requests, and it does so before any
  // stall.
  if (++opens == 1)
    openedAs = ++openings;
  // Waits in 2 ms steps until `stalled` is cleared. Unreadable is checked only afterwards.
  while (stalled)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (unreadable)
    return std::make_error_code(std::errc::io_error);
  return std::unique_ptr<InputFile>(std::make_unique<MemoryInputFile>(data_, status_));
}

bool FakeExecRequest::answer(bool allow) {
  std::lock_guard lock(mutex_);
  // Only the first answer counts. Later ones, the destructor's included, return false.
  if (answer_)
    return false;
  answer_ = allow;
  changed_.notify_all();
  return true;
}

bool FakeExecRequest::answered() const {
  std::lock_guard lock(mutex_);
  return answer_.has_value();
}

std::optional<bool> FakeExecRequest::waitForAnswer(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Returns nullopt when the timeout passes unanswered.
  changed_.wait_for(lock, timeout, [this] { return answer_.has_value(); });
  return answer_;
}

std::shared_ptr<FakeExecRequest> FakeExecGate::submit(const std::string& path, std::string data,
                                                      ExecFileVersion version) {
  auto request = std::make_shared<FakeExecRequest>(path, std::move(data), version);
  submit(request);
  return request;
}

void FakeExecGate::submit(std::shared_ptr<FakeExecRequest> request) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(request));
  }
  // One waiting reader is woken, and requests leave in the order they arrived.
  arrived_.notify_one();
}

std::shared_ptr<ExecRequest> FakeExecGate::nextRequest(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // nullptr means nothing arrived within the timeout.
  if (!arrived_.wait_for(lock, timeout, [this] { return !queue_.empty(); }))
    return nullptr;
  std::shared_ptr<FakeExecRequest> request = queue_.front();
  queue_.pop_front();
  return request;
}

} // namespace quorvane::platform::fake
