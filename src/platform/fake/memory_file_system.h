// SPDX-License-Identifier: Apache-2.0
// A file system for tests, held in memory: files by full path, folders as a set of paths.
#pragma once

#include "platform/files.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quorvane::platform::fake {

/// A file system held in memory: files by full path, folders as a set of paths.
class MemoryFileSystem final : public FileSystem {
public:
  struct File {
    std::string data;
    std::int64_t modifiedNs = 0;
    std::uint64_t inode = 0;
    bool executable = false;
  };

  /// Puts a file in place (its folder need not exist); each put is a new version.
  void put(const std::string& path, std::string data, bool executable = false);
  bool exists(const std::string& path) const;
  std::string content(const std::string& path) const;
  /// Paths whose reads fail with an I/O error.
  std::set<std::string> unreadable;
  /// Paths that cannot be deleted (a locked file).
  std::set<std::string> undeletable;
  /// The devices whose files keep their identities (keepsStableIdentities); none unless a test
  /// says so.
  std::set<std::uint64_t> stableDevices;
  bool keepsStableIdentities(std::uint64_t device) override {
    return stableDevices.count(device) > 0;
  }
  /// Moves the clock that gives files their times on by `ns` (it moves 1 ns with each write).
  void advanceClock(std::int64_t ns) {
    std::lock_guard lock(mutex_);
    nextTime_ += ns;
  }
  /// How often each path was opened or read.
  std::map<std::string, int> reads;

  ErrorOr<FileStatus> status(const std::string& path) override;
  ErrorOr<std::unique_ptr<InputFile>> openRead(const std::string& path) override;
  ErrorOr<std::string> readFile(const std::string& path) override;
  std::error_code writeFile(const std::string& path, std::string_view data) override;
  std::error_code createNewFile(const std::string& path, std::string_view data,
                                std::uint32_t mode) override;
  ErrorOr<std::unique_ptr<TemporaryFile>> createTemporaryFile(const std::string& folder,
                                                              const std::string& baseName) override;
  std::error_code appendFile(const std::string& path, std::string_view data) override;
  std::error_code removeFile(const std::string& path) override;
  std::error_code removeDirectory(const std::string& path) override;
  std::error_code createDirectory(const std::string& path) override;
  std::error_code copyFile(const std::string& from, const std::string& to) override;
  ErrorOr<std::vector<DirEntry>> listDirectory(const std::string& path) override;
  ErrorOr<std::string> readHead(const std::string& path, std::size_t size) override;
  ErrorOr<std::unique_ptr<FileLock>> tryLock(const std::string& path) override;
  ErrorOr<std::unique_ptr<InputFile>> openEntry(const std::string& path) override;
  ErrorOr<std::string> canonicalPath(const std::string& path) override;
  bool isWritable(const std::string& path) override;
  /// Paths this user may not write (isWritable is false for them and for what does not exist).
  std::set<std::string> readOnly;
  /// How many file heads listFolder has read (files opened by a walk's listing).
  std::atomic<int> headsRead{0};
  /// How many folders listFolder has listed.
  std::atomic<int> foldersListed{0};
  ErrorOr<std::vector<DirEntry>> listFolder(const std::string& path, const FileIdentity* listed,
                                            const HeadRequest& heads) override;
  std::error_code removeCheckedFile(const std::string& path, const FileIdentity& checked) override;
  std::error_code copyCheckedFile(const std::string& from, const FileIdentity& checked,
                                  const std::string& to, std::uint32_t mode) override;
  std::error_code restoreFile(const std::string& from, const std::string& to,
                              std::uint32_t mode) override;
  std::error_code createPrivateDirectory(const std::string& path) override;
  ErrorOr<std::unique_ptr<FileLock>> lock(const std::string& path) override;
  /// Any existing folder passes: this file system has neither owners nor links.
  std::error_code openDataFolder(const std::string& folder) override;

  /// The identity a folder of this file system has (folders have no inode of their own here).
  static FileIdentity folderIdentity(const std::string& path);
  /// The permission bits given to a file (0644 unless set, 0755 for executable puts).
  std::map<std::string, std::uint32_t> modes;

private:
  /// The permission bits of `file` at `path` (the mutex held).
  std::uint32_t modeOf(const std::string& path, const File& file) const;
  /// Why `path` cannot be written as a file (its folder is missing, or it is a folder); none
  /// when it can (the mutex held).
  std::error_code writeRefusal(const std::string& path) const;

  mutable std::mutex mutex_;
  std::map<std::string, File> files_;
  std::set<std::string> folders_{"/"};
  std::shared_ptr<std::set<std::string>> locked_ = std::make_shared<std::set<std::string>>();
  std::uint64_t nextInode_ = 100;
  std::int64_t nextTime_ = 1;
};

} // namespace quorvane::platform::fake
