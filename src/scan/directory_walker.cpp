// SPDX-License-Identifier: Apache-2.0
// The folder walk.
#include "scan/directory_walker.h"

#include "app/text.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace quorvane::scan {
namespace {

// Letter case is folded for ASCII only, inline: a walk compares every name with every pattern.
constexpr char foldAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool sameLetter(char a, char b) {
  return foldAscii(a) == foldAscii(b);
}

constexpr std::string_view kProgramToken = "<program>";
constexpr std::string_view kArchiveToken = "<archive>";
/// An ISO 9660 image's name: its mark lies 32,769 bytes in, beyond the head read.
constexpr std::string_view kDiscImageSuffix = ".iso";

/// Listings made ahead of the walk by its threads and not yet walked, at most, and their entries:
/// room enough that the threads go on listing through a stretch of folders the walk takes long
/// over (many files to check), and the walk goes on through the listings when the folders are
/// slow to list, neither waiting for the other; the entries bound the memory whatever the size
/// of the folders.
constexpr std::size_t kListingsAhead = 1024;
constexpr std::size_t kEntriesAhead = std::size_t{1} << 16;

} // namespace

bool matchesPattern(std::string_view pattern, std::string_view name) {
  // Greedy match with one back-track point for the last "*".
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || sameLetter(pattern[p], name[n]))) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

bool FoundFiles::contains(std::string_view path) const {
  std::string wanted = app::toLower(path);
  return std::any_of(paths_.begin(), paths_.end(),
                     [&](const std::string& found) { return app::toLower(found) == wanted; });
}

/// One folder of the walk. Its listing is made once, by a listing thread or by the walk itself,
/// whichever gets to it first.
struct DirectoryWalker::Folder {
  std::string path;                ///< ends in "/"
  platform::FileIdentity identity; ///< as its parent listed it; unknown for the walk's start
  bool queued = false;             ///< handed to the listing threads
  bool listedAhead = false;        ///< listed by one of them
  std::size_t entriesAhead = 0;    ///< listed ahead: its entries, while not yet walked
  enum class State { Waiting, Listing, Listed } state = State::Waiting;
  Listing listing{std::vector<platform::DirEntry>{}};
  /// Beside each entry of the listing: what is known of its head where it was not read.
  std::vector<std::optional<engine::FileHead>> knownHeads;
  std::vector<std::unique_ptr<Folder>> subfolders; ///< in walk order
};

/// Threads that list folders ahead of the walk, in the order the walk enters them, so that the
/// folders the walk enters next are the ones listed next, however many subfolders a folder holds.
/// The listings made ahead and not yet walked are bounded.
class DirectoryWalker::ListingAhead {
public:
  ListingAhead(DirectoryWalker& walker, unsigned threads) : walker_(walker) {
    for (unsigned i = 0; i < threads; ++i)
      threads_.emplace_back([this] { work(); });
  }
  ~ListingAhead() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
      thread.join();
  }
  ListingAhead(const ListingAhead&) = delete;
  ListingAhead& operator=(const ListingAhead&) = delete;

  /// Hands the subfolders to the threads.
  void queue(std::vector<std::unique_ptr<Folder>>& subfolders) {
    if (subfolders.empty())
      return;
    std::lock_guard lock(mutex_);
    for (std::unique_ptr<Folder>& subfolder : subfolders) {
      subfolder->queued = true;
      waiting_.insert(subfolder.get());
    }
    if (roomAhead())
      wake_.notify_all();
  }

  /// Returns once the folder is listed: the walk lists it itself when no thread has started.
  void await(Folder& folder) {
    std::unique_lock lock(mutex_);
    if (folder.state == Folder::State::Waiting) {
      folder.state = Folder::State::Listing;
      if (folder.queued) // no thread will see it again: it may go once walked
        waiting_.erase(&folder);
      lock.unlock();
      walker_.list(folder);
      lock.lock();
      folder.state = Folder::State::Listed;
    }
    awaited_ = &folder;
    listed_.wait(lock, [&] { return folder.state == Folder::State::Listed; });
    awaited_ = nullptr;
    if (folder.listedAhead) {
      // Walked: room for more listings ahead. Threads that stopped at a bound are woken once half
      // its room is free, all at once: not once for every folder walked, which would cost a
      // wake-up and a switch each.
      const bool halfTheFolders = --ahead_ == kListingsAhead / 2;
      const bool halfTheEntries = entriesAhead_ > kEntriesAhead / 2 &&
                                  entriesAhead_ - folder.entriesAhead <= kEntriesAhead / 2;
      entriesAhead_ -= std::exchange(folder.entriesAhead, 0);
      if (!waiting_.empty() && (halfTheFolders || halfTheEntries) && roomAhead())
        wake_.notify_all();
    }
  }

private:
  /// Folders in the order the walk enters them: their paths compared byte by byte as the walk
  /// sorts names, a separator below every byte a name may hold, so that a folder's own subfolders
  /// come before the siblings that follow it.
  struct WalkOrder {
    bool operator()(const Folder* a, const Folder* b) const {
      auto rank = [](char c) {
        return c == '/' ? -1 : static_cast<int>(static_cast<unsigned char>(c));
      };
      return std::lexicographical_compare(a->path.begin(), a->path.end(), b->path.begin(),
                                          b->path.end(),
                                          [&](char x, char y) { return rank(x) < rank(y); });
    }
  };

  bool roomAhead() const { return ahead_ < kListingsAhead && entriesAhead_ < kEntriesAhead; }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || (!waiting_.empty() && roomAhead()); });
      if (stopping_)
        return;
      Folder* folder = *waiting_.begin();
      waiting_.erase(waiting_.begin());
      folder->state = Folder::State::Listing;
      folder->listedAhead = true;
      ++ahead_;
      lock.unlock();
      walker_.list(*folder);
      lock.lock();
      folder->state = Folder::State::Listed;
      folder->entriesAhead = folder->listing ? folder->listing->size() : 0;
      entriesAhead_ += folder->entriesAhead;
      if (folder == awaited_)
        listed_.notify_one(); // the walk waits for this one
    }
  }

  DirectoryWalker& walker_;
  std::mutex mutex_;
  std::condition_variable wake_;         ///< work for the threads, or stop
  std::condition_variable listed_;       ///< a listing is done
  std::set<Folder*, WalkOrder> waiting_; ///< queued and not yet taken, the next first
  std::size_t ahead_ = 0;                ///< taken by a thread and not yet walked
  std::size_t entriesAhead_ = 0;         ///< the entries of those listed
  const Folder* awaited_ = nullptr;      ///< the folder the walk waits for
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

DirectoryWalker::Pattern DirectoryWalker::Pattern::of(std::string_view pattern) {
  auto literal = [](std::string_view text) {
    return text.find_first_of("*?") == std::string_view::npos;
  };
  Pattern compiled;
  if (pattern == kProgramToken) {
    compiled.test = Test::Program;
  } else if (pattern == kArchiveToken) {
    compiled.test = Test::Archive;
    compiled.text = kDiscImageSuffix;
  } else if (pattern.find_first_not_of('*') == std::string_view::npos) {
    compiled.test = Test::Everything;
  } else if (pattern.size() > 2 && pattern.front() == '*' && pattern.back() == '*' &&
             literal(pattern.substr(1, pattern.size() - 2))) {
    compiled.test = Test::Contains;
    compiled.text = pattern.substr(1, pattern.size() - 2);
  } else if (pattern.front() == '*' && literal(pattern.substr(1))) {
    compiled.test = Test::Suffix;
    compiled.text = pattern.substr(1);
  } else {
    compiled.text = pattern;
    return compiled;
  }
  for (char& c : compiled.text)
    c = foldAscii(c);
  return compiled;
}

bool DirectoryWalker::Pattern::matches(const platform::DirEntry& entry,
                                       const std::optional<engine::FileHead>& known) const {
  std::string_view name = entry.name;
  auto sameAt = [&](std::size_t at) {
    for (std::size_t i = 0; i < text.size(); ++i)
      if (foldAscii(name[at + i]) != text[i])
        return false;
    return true;
  };
  switch (test) {
  case Test::Everything:
    return true;
  case Test::Suffix:
    return name.size() >= text.size() && sameAt(name.size() - text.size());
  case Test::Contains:
    for (std::size_t at = 0; at + text.size() <= name.size(); ++at)
      if (sameAt(at))
        return true;
    return false;
  case Test::Program:
    // A file whose head could not be read may be a program: it is reported, and its check says
    // why it cannot be checked, rather than passing unseen.
    return entry.executable || entry.headUnreadable ||
           (known ? known->program : isProgramImage(entry.head, entry.size));
  case Test::Archive:
    // Likewise an archive whose head could not be read.
    return engine::archiveReadingBuiltIn() &&
           (entry.headUnreadable ||
            (known ? known->archive : engine::looksLikeArchive(entry.head)) ||
            (name.size() >= text.size() && sameAt(name.size() - text.size())));
  case Test::Glob:
    break;
  }
  return matchesPattern(text, name);
}

DirectoryWalker::DirectoryWalker(platform::FileSystem& files) : files_(files) {
  heads_.size = kProgramHeadSize;
  heads_.wanted = [this](const platform::DirEntry& entry) { return wantsHead(entry); };
}

DirectoryWalker::~DirectoryWalker() = default;

void DirectoryWalker::setPause(bool on) {
  if (on)
    control_.pause();
  else
    control_.resume();
}

void DirectoryWalker::walk(const std::string& folder, const std::string& patterns) {
  found_.clear();
  patterns_.clear();
  control_.reset();
  std::string_view rest = patterns;
  while (true) {
    std::size_t bar = rest.find('|');
    std::string_view one = rest.substr(0, bar);
    if (!one.empty())
      patterns_.push_back(Pattern::of(one));
    if (bar == std::string_view::npos)
      break;
    rest.remove_prefix(bar + 1);
  }
  headsMatter_ = std::any_of(patterns_.begin(), patterns_.end(), [](const Pattern& pattern) {
    return pattern.test == Pattern::Test::Program || pattern.test == Pattern::Test::Archive;
  });
  Folder start;
  start.path = folder;
  if (start.path.empty() || start.path.back() != '/')
    start.path += '/';
  if (!skippedFolders.empty()) {
    auto status = files_.status(start.path);
    if (status && isSkipped(status->identity()))
      return;
  }
  if (listingThreads > 0 && includeSubfolders)
    ahead_ = std::make_unique<ListingAhead>(*this, listingThreads);
  walkFolder(start);
  ahead_.reset(); // before the folders it may still be listing go
}

bool DirectoryWalker::isSkipped(const platform::FileIdentity& folder) const {
  return std::find(skippedFolders.begin(), skippedFolders.end(), folder) != skippedFolders.end();
}

bool DirectoryWalker::wantsHead(const platform::DirEntry& entry) const {
  if (entry.executable)
    return false; // a program by its mode already
  for (const Pattern& pattern : patterns_) {
    if (pattern.test == Pattern::Test::Program || pattern.test == Pattern::Test::Archive)
      return (!worthOpening || worthOpening(entry.size)) && !(knownHead && knownHead(entry));
    if (pattern.matches(entry))
      return false; // reported by a pattern before its content is asked about
  }
  return false; // no pattern asks about the content
}

void DirectoryWalker::list(Folder& folder) {
  folder.listing =
      files_.listFolder(folder.path, folder.identity.known() ? &folder.identity : nullptr, heads_);
  if (!folder.listing)
    return;
  std::vector<platform::DirEntry>& entries = *folder.listing;
  std::sort(
      entries.begin(), entries.end(),
      [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
  if (headsMatter_ && (knownHead || headRead)) {
    folder.knownHeads.assign(entries.size(), std::nullopt);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const platform::DirEntry& entry = entries[i];
      if (entry.kind != platform::FileKind::Regular || entry.headUnreadable)
        continue;
      if (!entry.head.empty()) {
        if (headRead)
          headRead(entry, engine::headOf(entry.head, entry.size));
      } else if (entry.size != 0 && knownHead) {
        folder.knownHeads[i] = knownHead(entry);
      }
    }
  }
  if (!includeSubfolders)
    return;
  for (const platform::DirEntry& entry : entries)
    if (entry.kind == platform::FileKind::Directory && // links to folders are never followed
        !isSkipped(entry.identity) &&
        !(excludedFolder && excludedFolder(folder.path + entry.name))) {
      auto subfolder = std::make_unique<Folder>();
      subfolder->path = folder.path + entry.name + '/';
      subfolder->identity = entry.identity;
      folder.subfolders.push_back(std::move(subfolder));
    }
  if (ahead_)
    ahead_->queue(folder.subfolders);
}

bool DirectoryWalker::walkFolder(Folder& folder) {
  if (searching)
    searching(folder.path);
  // A subfolder is listed only while it is the folder its parent listed: one swapped for a link
  // (or another folder) since then is not entered.
  if (ahead_)
    ahead_->await(folder);
  else
    list(folder);
  if (!folder.listing) {
    if (unreadable)
      unreadable(folder.path, folder.listing.error()); // it adds nothing, and that is told
    return !control_.cancelled();
  }
  const std::vector<platform::DirEntry>& entries = *folder.listing;

  // The files are reported pattern by pattern, in name order for each; a file matched by an
  // earlier pattern is reported once. Each file's first pattern is found in one pass over the
  // listing, not one pass for each pattern. Names that differ only in letter case are different
  // files here, and each is reported.
  std::vector<std::pair<std::size_t, std::size_t>>& matched = matched_; // pattern, entry
  matched.clear();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const platform::DirEntry& entry = entries[i];
    if (entry.kind != platform::FileKind::Regular)
      continue;
    const std::optional<engine::FileHead>& known =
        folder.knownHeads.empty() ? std::nullopt : folder.knownHeads[i];
    for (std::size_t p = 0; p < patterns_.size(); ++p)
      if (patterns_[p].matches(entry, known)) {
        matched.emplace_back(p, i);
        break;
      }
    if (!control_.checkpoint())
      return false;
  }
  std::sort(matched.begin(), matched.end());
  for (const auto& [pattern, i] : matched) {
    const platform::DirEntry& entry = entries[i];
    if (!excludedFile || !excludedFile(folder.path + entry.name)) {
      if (keepFound)
        found_.add(folder.path + entry.name);
      reporting_ = &entry;
      if (found)
        found(folder.path, entry.name);
      reporting_ = nullptr;
    }
    if (!control_.checkpoint())
      return false;
  }
  folder.listing = std::vector<platform::DirEntry>{}; // only the subfolders are needed now
  for (std::unique_ptr<Folder>& subfolder : folder.subfolders) {
    if (!control_.checkpoint() || !walkFolder(*subfolder))
      return false;
    subfolder.reset();
  }
  return true;
}

} // namespace quorvane::scan
