// SPDX-License-Identifier: Apache-2.0
// The folder walk: visits a folder tree in pre-order and reports the files that match a list
// of name patterns, each file once.
#pragma once

#include "engine/archive_members.h"
#include "engine/file_head.h"
#include "platform/files.h"
#include "scan/scan_state.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvane::scan {

/// The patterns of the program scans: the extensions of the files Windows runs (programs,
/// libraries, screen savers, control-panel items, drivers, installers, shortcuts and the scripts
/// its hosts run), shared objects and kernel modules, and, written "<program>", any other regular
/// file that is a program by its mode (an execute bit) or by its content (isProgramImage). A
/// program named like data is still a program: the content is read whatever the name.
inline constexpr std::string_view kProgramScanPatterns =
    "*.exe|*.dll|*.bat|*.com|*.ocx|*.scr|*.cpl|*.sys|*.msi|*.pif|*.cmd|*.ps1|*.vbs|*.vbe|*.js|"
    "*.jse|*.wsf|*.hta|*.jar|*.lnk|*.so|*.so.*|*.ko|<program>";
/// The patterns of the folder scans: the programs and, where this build reads archives,
/// written "<archive>", any regular file that is an archive by its content (looksLikeArchive) or
/// an ISO 9660 image by its name ("*.iso": its mark lies beyond the head read).
inline const std::string kFolderScanPatterns =
    std::string(kProgramScanPatterns) + (engine::archiveReadingBuiltIn() ? "|<archive>" : "");
/// Every regular file.
inline constexpr const char* kAllFilesPattern = "*";

/// How many of a file's first bytes the walk reads to tell a program or an archive by its
/// content.
using engine::kProgramHeadSize;
using engine::isProgramImage;

/// True when `name` matches the pattern ("*" any run, "?" any one character), ignoring case.
bool matchesPattern(std::string_view pattern, std::string_view name);

/// The paths reported by a walk, in report order; look-ups ignore letter case.
class FoundFiles {
public:
  void clear() { paths_.clear(); }
  void add(std::string path) { paths_.push_back(std::move(path)); }
  /// Ignoring case; a search through every path, for the occasional question.
  bool contains(std::string_view path) const;
  const std::vector<std::string>& paths() const { return paths_; }
  std::size_t size() const { return paths_.size(); }

private:
  std::vector<std::string> paths_;
};

class DirectoryWalker {
public:
  explicit DirectoryWalker(platform::FileSystem& files);
  ~DirectoryWalker();
  DirectoryWalker(const DirectoryWalker&) = delete;
  DirectoryWalker& operator=(const DirectoryWalker&) = delete;

  /// Descend into subfolders (default true).
  bool includeSubfolders = true;
  /// Folders never entered, by identity (the quarantine's folder: its copies are not threats).
  std::vector<platform::FileIdentity> skippedFolders;
  /// When set, a folder (its path without the final "/") that it accepts is never entered, and a
  /// file (its full path) that it accepts is not reported. Called from the threads that list
  /// folders ahead of the walk as well.
  std::function<bool(const std::string& folder)> excludedFolder;
  std::function<bool(const std::string& path)> excludedFile;
  /// Raised on entering a folder; the folder always ends in "/".
  std::function<void(const std::string& folder)> searching;
  /// Raised for a folder the walk meant to enter and could not list (no permission, swapped
  /// since its parent was listed, gone); the walk goes on with its siblings.
  std::function<void(const std::string& folder, std::error_code why)> unreadable;
  /// Raised once for each newly found file.
  std::function<void(const std::string& folder, const std::string& name)> found;
  /// When set, a file of a size it refuses is never opened to read its content (which could not
  /// matter): it is a program found by "<program>" only by its mode. Called from the threads
  /// that list folders ahead of the walk.
  std::function<bool(std::uint64_t size)> worthOpening;
  /// When set, what is known of a listed file's head without reading it (a cache): such a head
  /// is not read, and the patterns take what is known. Called from the listing threads.
  std::function<std::optional<engine::FileHead>(const platform::DirEntry&)> knownHead;
  /// When set, told what the head of each listed file that was read said. Called from the
  /// listing threads.
  std::function<void(const platform::DirEntry&, const engine::FileHead&)> headRead;
  /// Threads that list folders (and read the heads of their files) ahead of the walk; 0: the
  /// walking thread lists each folder as it enters it. The reports and their order are the same
  /// either way.
  unsigned listingThreads = std::max(1u, std::thread::hardware_concurrency());
  /// Keep every found path for foundFiles() (off: a walk of a large tree keeps no list).
  bool keepFound = true;

  /// While set, the walk waits between entries.
  void setPause(bool on);
  bool pause() const { return control_.paused(); }
  /// Stops the walk at its next check, until the next walk.
  void cancel() { control_.cancel(); }

  /// Walks `folder` with the "|"-separated patterns, in their order; returns when done.
  void walk(const std::string& folder, const std::string& patterns);
  const FoundFiles& foundFiles() const { return found_; }
  /// Inside `found`: the listing entry of the file being reported (its size as listed).
  const platform::DirEntry* reporting() const { return reporting_; }

  /// One "|"-separated pattern, sorted once per walk into the cheapest test that decides it.
  struct Pattern {
    enum class Test { Everything, Suffix, Contains, Program, Archive, Glob };
    Test test = Test::Glob;
    /// Suffix and Contains: the literal, lower case; Archive: a disc image's suffix; Glob: the
    /// pattern
    std::string text;
    /// `known`: what is known of the entry's head, where it was not read.
    bool matches(const platform::DirEntry& entry,
                 const std::optional<engine::FileHead>& known = std::nullopt) const;
    static Pattern of(std::string_view pattern);
  };

private:
  using Listing = platform::ErrorOr<std::vector<platform::DirEntry>>;
  struct Folder;
  class ListingAhead;

  bool walkFolder(Folder& folder);
  /// Lists the folder (sorted by name, the heads the patterns need read) and makes the nodes of
  /// its subfolders; runs on whichever thread gets to the folder first.
  void list(Folder& folder);
  bool isSkipped(const platform::FileIdentity& folder) const;
  /// Whether the listing should read an entry's head to tell whether it is a program.
  bool wantsHead(const platform::DirEntry& entry) const;

  platform::FileSystem& files_;
  engine::RunControl control_;
  std::vector<Pattern> patterns_;
  bool headsMatter_ = false; ///< some pattern asks what a file's head says
  platform::HeadRequest heads_;
  std::unique_ptr<ListingAhead> ahead_; ///< during a walk with listingThreads
  FoundFiles found_;
  const platform::DirEntry* reporting_ = nullptr;
  /// The files of the folder being walked that a pattern matches: the pattern, the entry.
  std::vector<std::pair<std::size_t, std::size_t>> matched_;
};

} // namespace quorvane::scan
