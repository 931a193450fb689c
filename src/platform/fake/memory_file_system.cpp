// SPDX-License-Identifier: Apache-2.0
// A file system for tests, held in memory: each operation on the maps of files and folders.
#include "platform/fake/memory_file_system.h"

#include "platform/fake/memory_input_file.h"
#include "platform/platform.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace quorvane::platform::fake {
namespace {

// Returns everything before the last slash, and "/" when there is no slash or the only slash leads
// the path. For example, "/a/b" gives "/a", "/a" gives "/" and "name" gives "/".
std::string parentOf(const std::string& path) {
  std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos || cut == 0)
    return "/";
  return path.substr(0, cut);
}

} // namespace

// Skips every folder check, and each call takes a fresh time and inode, so an earlier FileIdentity
// of the path no longer matches. An entry for the path in modes is left alone and still wins over
// `executable` in modeOf.
void MemoryFileSystem::put(const std::string& path, std::string data, bool executable) {
  std::lock_guard lock(mutex_);
  files_[path] = File{std::move(data), nextTime_++, nextInode_++, executable};
}

bool MemoryFileSystem::exists(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return files_.count(path) != 0 || folders_.count(path) != 0;
}

std::string MemoryFileSystem::content(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = files_.find(path);
  return it == files_.end() ? std::string() : it->second.data;
}

// Folders are checked first and report size 0, time 0 and mode 0755 on device 2. Files are on
// device 1, and count as executable when any execute bit of modeOf is set. The file's one time
// stamp fills both time fields.
ErrorOr<FileStatus> MemoryFileSystem::status(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (folders_.count(path)) {
    FileIdentity id = folderIdentity(path);
    return FileStatus{FileKind::Directory, 0, 0, id.device, id.inode, false, 0755};
  }
  auto it = files_.find(path);
  if (it == files_.end())
    return std::errc::no_such_file_or_directory;
  const File& f = it->second;
  std::uint32_t bits = modeOf(path, f);
  return FileStatus{FileKind::Regular, f.data.size(),      f.modifiedNs, 1,
                    f.inode,           (bits & 0111) != 0, bits,         f.modifiedNs};
}

// An explicit entry in modes wins. Otherwise the executable flag picks 0755 or 0644. The callers
// hold mutex_, since modes is read here without a lock of its own.
std::uint32_t MemoryFileSystem::modeOf(const std::string& path, const File& file) const {
  auto mode = modes.find(path);
  return mode != modes.end() ? mode->second : file.executable ? 0755 : 0644;
}

// Device 2 keeps folders apart from files on device 1. The inode is a hash of the path, so a
// folder removed and made again at the same path keeps the same identity.
FileIdentity MemoryFileSystem::folderIdentity(const std::string& path) {
  return {2, std::hash<std::string>()(path)};
}

// readFile does the counting in reads and gives the error, so a missing file or a folder fails
// there. The status is only used once the read succeeded.
ErrorOr<std::unique_ptr<InputFile>> MemoryFileSystem::openRead(const std::string& path) {
  auto st = status(path);
  auto data = readFile(path);
  if (!data)
    return data.error();
  return std::unique_ptr<InputFile>(std::make_unique<MemoryInputFile>(std::move(*data), *st));
}

ErrorOr<std::unique_ptr<InputFile>> MemoryFileSystem::openEntry(const std::string& path) {
  return openRead(path); // this file system has no links
}

bool MemoryFileSystem::isWritable(const std::string& path) {
  return exists(path) && !readOnly.count(path);
}

// With no links, ".." removes the name before it. For example, "/a/./b//../c/" normalizes to
// "/a/c/", and the loop trims it to "/a/c". The root keeps its single "/".
ErrorOr<std::string> MemoryFileSystem::canonicalPath(const std::string& path) {
  // No links here: resolving is dropping ".", repeated slashes and each ".." with the name before.
  std::string resolved = std::filesystem::path(path).lexically_normal().generic_string();
  while (resolved.size() > 1 && resolved.back() == '/')
    resolved.pop_back();
  if (!exists(resolved))
    return std::errc::no_such_file_or_directory;
  return resolved;
}

// Trailing slashes are trimmed before the identity check, so "/t/" and "/t" compare the same.
ErrorOr<std::vector<DirEntry>> MemoryFileSystem::listFolder(const std::string& path,
                                                            const FileIdentity* listed,
                                                            const HeadRequest& heads) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  if (listed && folderIdentity(folder) != *listed)
    return FileError::Changed;
  // Counted once the identity check passes, even if listDirectory then fails on a missing folder.
  ++foldersListed;
  auto entries = listDirectory(path);
  if (!entries || !heads.wanted)
    return entries;
  std::string prefix = folder == "/" ? folder : folder + "/";
  // Taken only after listDirectory returned, because listDirectory locks the same mutex, which is
  // not recursive.
  std::lock_guard lock(mutex_);
  for (DirEntry& entry : *entries) {
    // Only regular files that the caller's predicate accepts get a head read and counted in
    // headsRead.
    if (entry.kind != FileKind::Regular || !heads.wanted(entry))
      continue;
    ++headsRead;
    auto file = files_.find(prefix + entry.name);
    // A path in unreadable, or a file gone since the listing, is marked headUnreadable instead. A
    // head is the first heads.size bytes, or the whole file when it is shorter.
    if (file != files_.end() && !unreadable.count(file->first))
      entry.head = file->second.data.substr(0, heads.size);
    else
      entry.headUnreadable = true;
  }
  return entries;
}

// Every writeFile gives a new inode, so a file rewritten since `checked` was taken reports
// Changed. The block closes the lock before removeFile, which locks the same mutex again.
std::error_code MemoryFileSystem::removeCheckedFile(const std::string& path,
                                                    const FileIdentity& checked) {
  {
    std::lock_guard lock(mutex_);
    auto it = files_.find(path);
    if (it == files_.end())
      return std::make_error_code(std::errc::no_such_file_or_directory);
    if (FileIdentity{1, it->second.inode} != checked)
      return FileError::Changed;
  }
  return removeFile(path);
}

// A failed status is not returned here; readFile then reports the error. An identity that is not
// known skips the comparison.
std::error_code MemoryFileSystem::copyCheckedFile(const std::string& from,
                                                  const FileIdentity& checked,
                                                  const std::string& to, std::uint32_t mode) {
  auto st = status(from);
  if (st && st->kind != FileKind::Regular)
    return FileError::NotRegular;
  if (st && checked.known() && st->identity() != checked)
    return FileError::Changed;
  auto data = readFile(from);
  if (!data)
    return data.error();
  if (exists(to))
    return std::make_error_code(std::errc::file_exists);
  if (auto error = writeFile(to, *data))
    return error;
  std::lock_guard lock(mutex_);
  // The copy's bits go into modes, which modeOf prefers over the executable flag that writeFile
  // carried over.
  modes[to] = mode;
  return {};
}

std::error_code MemoryFileSystem::restoreFile(const std::string& from, const std::string& to,
                                              std::uint32_t mode) {
  // Unlike copyCheckedFile, no identity is compared, and the parent path of `to` goes to
  // createFolderPath before writing. Any error from createFolderPath stops the restore.
  auto data = readFile(from);
  if (!data)
    return data.error();
  if (exists(to))
    return std::make_error_code(std::errc::file_exists);
  if (std::error_code error = createFolderPath(*this, parentOf(to)))
    return error;
  if (auto error = writeFile(to, *data))
    return error;
  std::lock_guard lock(mutex_);
  modes[to] = mode;
  // The entry exists because writeFile just made it. Setting the flag lets a later writeFile keep
  // the file executable.
  files_[to].executable = (mode & 0111) != 0;
  return {};
}

std::error_code MemoryFileSystem::createPrivateDirectory(const std::string& path) {
  return createDirectory(path);
}

std::error_code MemoryFileSystem::openDataFolder(const std::string& folder) {
  auto found = status(folder);
  if (!found)
    return found.error();
  return found->kind == FileKind::Directory ? std::error_code()
                                            : std::make_error_code(std::errc::not_a_directory);
}

// Polls tryLock every millisecond until the lock is held or a different error comes back. It never
// gives up on a lock held elsewhere.
ErrorOr<std::unique_ptr<FileLock>> MemoryFileSystem::lock(const std::string& path) {
  for (;;) {
    auto held = tryLock(path);
    if (held || held.error() != std::errc::resource_unavailable_try_again)
      return held;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The count rises before the checks, so failed reads are counted too. unreadable is checked first,
// so even a folder in that set gives io_error.
ErrorOr<std::string> MemoryFileSystem::readFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  ++reads[path];
  if (unreadable.count(path))
    return std::errc::io_error;
  if (folders_.count(path))
    return std::errc::is_a_directory;
  auto it = files_.find(path);
  if (it == files_.end())
    return std::errc::no_such_file_or_directory;
  return it->second.data;
}

std::error_code MemoryFileSystem::writeRefusal(const std::string& path) const {
  if (!folders_.count(parentOf(path)))
    return std::make_error_code(std::errc::no_such_file_or_directory);
  if (folders_.count(path))
    return std::make_error_code(std::errc::is_a_directory);
  return {};
}

// Each write is a new version with a new time and inode. Only the executable flag of the old file
// survives.
std::error_code MemoryFileSystem::writeFile(const std::string& path, std::string_view data) {
  std::lock_guard lock(mutex_);
  if (std::error_code refused = writeRefusal(path))
    return refused;
  auto old = files_.find(path);
  bool executable = old != files_.end() && old->second.executable; // the file keeps its mode
  files_[path] = File{std::string(data), nextTime_++, nextInode_++, executable};
  return {};
}

// Unlike writeFile, an existing path fails with file_exists. The given mode is stored in modes,
// which decides the bits despite the false flag.
std::error_code MemoryFileSystem::createNewFile(const std::string& path, std::string_view data,
                                                std::uint32_t mode) {
  std::lock_guard lock(mutex_);
  if (!folders_.count(parentOf(path)))
    return std::make_error_code(std::errc::no_such_file_or_directory);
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
  MemoryTemporaryFile(MemoryFileSystem& files, std::string folder, std::string path)
      : files_(files), folder_(std::move(folder)), path_(std::move(path)) {}
  // A temporary file never put in place is removed with its owner, including after a failed
  // putInPlace.
  ~MemoryTemporaryFile() override {
    if (!placed_)
      files_.removeFile(path_);
  }
  std::error_code write(std::string_view bytes) override { return files_.appendFile(path_, bytes); }
  ErrorOr<std::unique_ptr<InputFile>> readBack() override { return files_.openRead(path_); }
  // Copies through writeFile, so the placed file gets a new inode. The temporary entry is removed
  // only after the write succeeds.
  std::error_code putInPlace(const std::string& name) override {
    auto data = files_.readFile(path_);
    if (!data)
      return data.error();
    if (std::error_code error = files_.writeFile(folder_ + "/" + name, *data))
      return error;
    if (private_)
      files_.modes[folder_ + "/" + name] = 0600;
    files_.removeFile(path_);
    placed_ = true;
    return {};
  }

private:
  MemoryFileSystem& files_;
  std::string folder_, path_;
  bool placed_ = false;
};

} // namespace

// The counter is static and so shared by every MemoryFileSystem. For example, the third call with
// folder "/d" and base "x" gives "/d/x.3.tmp-1". createNewFile fails if the folder is missing or
// the name is taken.
ErrorOr<std::unique_ptr<TemporaryFile>>
MemoryFileSystem::createTemporaryFile(const std::string& folder, const std::string& baseName) {
  static std::atomic<unsigned> counter{0};
  std::string path = folder + "/" + baseName + "." + std::to_string(++counter) + ".tmp-1";
  if (std::error_code error = createNewFile(path, {}, 0600))
    return error;
  return std::unique_ptr<TemporaryFile>(std::make_unique<MemoryTemporaryFile>(*this, folder, path));
}

std::error_code MemoryFileSystem::appendFile(const std::string& path, std::string_view data) {
  std::lock_guard lock(mutex_);
  if (std::error_code refused = writeRefusal(path))
    return refused;
  // A missing file is made empty with the current time. An existing file keeps its inode, so
  // appending, unlike writeFile, leaves its FileIdentity unchanged while its time moves on.
  auto [it, created] = files_.try_emplace(path, File{{}, nextTime_, nextInode_++, false});
  it->second.data.append(data);
  it->second.modifiedNs = nextTime_++;
  (void)created;
  return {};
}

std::error_code MemoryFileSystem::removeFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  // undeletable is checked first, so such a path gives busy even when it names a folder or
  // nothing.
  if (undeletable.count(path))
    return std::make_error_code(std::errc::device_or_resource_busy);
  if (folders_.count(path))
    return std::make_error_code(std::errc::is_a_directory);
  if (files_.erase(path) == 0)
    return std::make_error_code(std::errc::no_such_file_or_directory);
  return {};
}

// Held shares the set of this file system and the static mutex by shared_ptr, so its destructor
// can release the name later. A second tryLock on a held path gets resource_unavailable_try_again.
// A missing lock file is put empty, with no check of its folder.
ErrorOr<std::unique_ptr<FileLock>> MemoryFileSystem::tryLock(const std::string& path) {
  struct Held final : FileLock {
    std::shared_ptr<std::set<std::string>> locked;
    std::shared_ptr<std::mutex> mutex;
    std::string path;
    ~Held() override {
      std::lock_guard lock(*mutex);
      locked->erase(path);
    }
  };
  static auto lockMutex = std::make_shared<std::mutex>();
  std::lock_guard lock(*lockMutex);
  if (!locked_->insert(path).second)
    return std::errc::resource_unavailable_try_again;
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
  if (files_.count(path))
    return std::make_error_code(std::errc::not_a_directory);
  if (!folders_.count(path))
    return std::make_error_code(std::errc::no_such_file_or_directory);
  // Any file or folder under the prefix, at any depth, keeps the folder from being removed.
  std::string prefix = path + "/";
  for (const auto& [file, data] : files_)
    if (file.rfind(prefix, 0) == 0)
      return std::make_error_code(std::errc::directory_not_empty);
  for (const std::string& folder : folders_)
    if (folder.rfind(prefix, 0) == 0)
      return std::make_error_code(std::errc::directory_not_empty);
  folders_.erase(path);
  return {};
}

// Making a folder that already exists succeeds, since inserting into the set does nothing. Only
// its parent must exist.
std::error_code MemoryFileSystem::createDirectory(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (files_.count(path))
    return std::make_error_code(std::errc::file_exists);
  if (!folders_.count(parentOf(path)))
    return std::make_error_code(std::errc::no_such_file_or_directory);
  folders_.insert(path);
  return {};
}

// The target gets a new inode and keeps its own executable flag, not the source's.
std::error_code MemoryFileSystem::copyFile(const std::string& from, const std::string& to) {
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
  if (files_.count(path))
    return std::errc::not_a_directory;
  if (!folders_.count(path))
    return std::errc::no_such_file_or_directory;
  std::string prefix = path == "/" ? path : path + "/";
  std::vector<DirEntry> entries;
  // Accepts only immediate children. With prefix "/t/", "/t/a" passes, while "/t/a/b" and "/t" do
  // not.
  auto direct = [&](const std::string& full) {
    return full.size() > prefix.size() && full.compare(0, prefix.size(), prefix) == 0 &&
           full.find('/', prefix.size()) == std::string::npos;
  };
  // Folders come first and then files, each sorted by full path as the set and map keep them.
  for (const std::string& folder : folders_)
    if (direct(folder))
      entries.push_back({folder.substr(prefix.size()),
                         FileKind::Directory,
                         false,
                         0,
                         folderIdentity(folder),
                         {}});
  for (const auto& [file, data] : files_)
    if (direct(file)) {
      entries.push_back({file.substr(prefix.size()),
                         FileKind::Regular,
                         (modeOf(file, data) & 0111) != 0,
                         data.data.size(),
                         FileIdentity{1, data.inode},
                         {}});
      // Its times as status() gives them: one clock of changes for both.
      entries.back().modifiedNs = entries.back().changedNs = data.modifiedNs;
    }
  return entries;
}

// Reading a folder is reported as NotRegular rather than is_a_directory. Other read errors pass
// through, and the head is cut to `size` bytes.
ErrorOr<std::string> MemoryFileSystem::readHead(const std::string& path, std::size_t size) {
  auto data = readFile(path);
  if (!data)
    return data.error() == std::errc::is_a_directory ? make_error_code(FileError::NotRegular)
                                                     : data.error();
  return data->substr(0, size);
}

} // namespace quorvane::platform::fake
