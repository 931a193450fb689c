// SPDX-License-Identifier: Apache-2.0
// Scan runs: the folder scan of one tree and the custom scan, over the state they share.
#pragma once

#include "scan/check_pipeline.h"
#include "scan/directory_walker.h"
#include "scan/file_check.h"
#include "scan/path_exclusions.h"
#include "scan/scan_state.h"
#include "scan/startup.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvane::scan {

/// The folder of a scan request: the text trimmed, every double quote removed.
std::string requestedFolderPath(std::string_view text);

class ScanRunner {
public:
  ScanRunner(platform::Platform& platform, std::string appFolder,
             engine::SignatureDatabase& signatures);

  ScanState& state() { return state_; }
  threats::ScanResults& results() { return results_; }
  scan::FileChecker& checker() { return checker_; }
  /// Answers from, and keeps in, this file-key cache: the checks and the walk's head tests (null:
  /// none; it outlives the runner).
  void useFileKeyCache(engine::FileKeyCache* cache);
  /// Answers from, and keeps in, the application folder's file-key cache as it is stored now,
  /// unless the setting turns it off (then none is used): read from now on a thread of its own (the
  /// first look-up waits for it), saved at the end of every run. Not while a run goes.
  void useAppFolderFileKeys();
  /// Writes what the runs read since the last save to the cache in use (every run's end does).
  std::error_code saveFileKeys();
  DirectoryWalker& search() { return search_; }
  /// The command's own exclusions for the walks, besides the stored ones every run honours
  /// (scan/path_exclusions.h): a folder (its path without the final separator) or a file (its
  /// full path) they accept is left out. Called from the threads that list folders too.
  std::function<bool(const std::string& folder)> excludedFolder;
  std::function<bool(const std::string& path)> excludedFile;
  /// Patterns a folder walk hands over (default kFolderScanPatterns).
  std::string patterns = kFolderScanPatterns;

  /// Walks a folder (a relative one means the application folder) and checks every file the
  /// patterns match; detections update the count of the given area.
  void scanFolderTree(const std::string& folder, ScanArea area);
  /// A custom scan of folders and single files: counters reset, each folder walked and each
  /// file checked, then "last scan" stored. Returns the number of threats found.
  int startCustomScan(const std::vector<std::string>& targets);
  /// The Quick scan: the files of every module of every running process. Returns the threats.
  int startQuickScan();
  /// The Smart Scan: memory, the Windows folder, startup entries and registered components.
  int startSmartScan();
  /// The third and fourth steps of the Smart Scan.
  void scanStartupEntries();
  void scanRegisteredComponents();
  /// The folder the Smart Scan walks: the setting "windows folder", else /usr.
  std::string windowsFolder();
  /// Where the startup entries are looked for (tests point it at their own folders).
  StartupCollector& startup() { return startup_; }
  /// Where each candidate of the last candidate scan came from (see StartupCandidate).
  /// The Run entries the last startup step met ("ROOT|key|value|path", see StartupCandidate),
  /// for the removal to cut the ones that name a removed file.
  const std::vector<std::string>& autostartReferences() const { return autostartReferences_; }

  /// The memory scan: module files of all processes, each once, checked as candidates.
  void scanMemory();
  /// Checks a list of paths for one area (the memory or the registry) in list order.
  void checkCandidateList(ScanArea area, ThreatCounter counter);
  /// The candidate list the candidate scans fill.
  std::vector<std::string>& candidates() { return candidates_; }
  /// The Windows folder's drive ("C:"), put in front of module paths of the form \SystemRoot\...;
  /// empty where paths have no drives.
  std::string systemDrive;

  /// Asks the running scan to stop at its next check; a file being read stops within itself.
  void cancelScan();
  /// Holds and releases the running scan: every walk and loop, and the reading of files.
  void pause();
  void resume();
  /// Pause when running, resume when paused; true when the run is paused now.
  bool togglePause();
  bool running() const { return running_; }

  /// The folder-scan request file: its first field when it holds one and no scan is running (a
  /// request waits for the running scan to end); the file is deleted once read.
  std::optional<std::string> pollFolderScanRequest();
  /// A custom scan of the requested path (quotes dropped); an empty request does nothing.
  /// Returns the threats found, or nothing when no scan ran.
  std::optional<int> startRequestedFolderScan(const std::string& text);
  /// Waits until the tick count passes now + `ms`.
  void waitMilliseconds(std::uint64_t ms);
  /// Worker threads reading files (0: one per core).
  unsigned workers = 0;

  /// Walk handlers.
  void onFolderEntered(const std::string& folder);
  void onFileFound(const std::string& folder, const std::string& name);

private:
  void storeLastScan();
  /// Reads the stored exclusions for the run that starts; one that cannot be used is told of.
  void readStoredExclusions();
  /// Whether the stored exclusions leave alone the file or folder at `path`, as it is reached in
  /// the file system (links and "..", which a startup entry may hold, resolved); a path that
  /// cannot be resolved is not left alone (its check says why it cannot be read).
  bool storedExclusionsLeaveAlone(const std::string& path);
  /// Hands the walk the stored exclusions and the command's own, as the walk's questions.
  void askWalkAboutExclusions();
  /// Tells the observer of the collectors' registry notices; a key that could not be read is a
  /// place not checked.
  void reportRegistryNotices();
  void runStart(const std::vector<ScanArea>& areas);
  void runEnd(int threats, long long unknown);
  void startPipeline();
  void stopPipeline();

  platform::Platform& p_;
  std::string folder_;
  ScanState state_;
  threats::ScanResults results_;
  scan::FileChecker checker_;
  DirectoryWalker search_;
  engine::RunControl control_;
  std::unique_ptr<scan::CheckPipeline> pipeline_;   ///< the running run's, when one runs
  std::optional<engine::FileKeyCache> ownFileKeys_; ///< useAppFolderFileKeys()'s
  engine::FileKeyCache* fileKeys_ = nullptr;        ///< the cache in use
  std::vector<std::string> candidates_;
  std::vector<std::string> autostartReferences_;
  /// Replaced only between runs, while no walk asks.
  std::shared_ptr<const PathExclusions> stored_ = std::make_shared<const PathExclusions>();
  std::atomic<bool> running_{false};
  StartupCollector startup_;
};

/// Runs scans on a thread of their own, one at a time; pause and cancel go to the runner from
/// any thread, and the run is watched through the runner's observer.
class ScanWorker {
public:
  explicit ScanWorker(ScanRunner& runner) : runner_(runner) {}
  ~ScanWorker() { join(); }
  ScanWorker(const ScanWorker&) = delete;
  ScanWorker& operator=(const ScanWorker&) = delete;

  /// Starts `run` on the worker thread; false (nothing started) while a scan is still running.
  bool start(std::function<void(ScanRunner&)> run);
  /// Waits for the running scan to end.
  void join();
  bool busy() const { return busy_; }

private:
  ScanRunner& runner_;
  std::thread thread_;
  std::atomic<bool> busy_{false};
};

} // namespace quorvane::scan
