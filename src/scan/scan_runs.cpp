// SPDX-License-Identifier: Apache-2.0
// Scan runs.
#include "scan/scan_runs.h"

#include "app/appfolder.h"
#include "app/settings.h"
#include "app/text.h"
#include "engine/datafiles.h"
#include "threats/process_helpers.h"
#include "threats/quarantine.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

namespace quorvane::scan {

// The members are built in declaration order, so state_, results_ and folder_ already exist when
// checker_ is handed them. The walk's callbacks capture this, so the runner must outlive any walk
// it starts.
ScanRunner::ScanRunner(platform::Platform& platform, std::string appFolder,
                       engine::SignatureDatabase& signatures)
    : p_(platform), folder_(std::move(appFolder)),
      checker_(platform, folder_, signatures, state_, results_), search_(platform.files),
      startup_(platform) {
  // Each folder the walk enters is a chance to honour a cancel before that folder is listed.
  search_.searching = [this](const std::string& folder) { onFolderEntered(folder); };
  search_.found = [this](const std::string& folder, const std::string& name) {
    onFileFound(folder, name);
  };
  search_.keepFound = false;
  // The walk asks the checker, by file size alone, whether a file is worth opening before it reads
  // the file's head.
  search_.worthOpening = [this](std::uint64_t size) { return checker_.worthReading(size); };
  // A folder the walk cannot read counts as not checked, which runEnd and startCustomScan later
  // count as unknown rather than safe.
  search_.unreadable = [this](const std::string& folder, std::error_code why) {
    ++state_.filesNotChecked;
    if (checker_.observer)
      checker_.observer->problem(folder, "cannot be checked: " + why.message());
  };
}

// Called by runStart and startCustomScan before the pipeline starts, so stored_ is replaced while
// no walk reads it. When the setting cannot be read, an empty set is built, so every later empty()
// test short-circuits and no stored exclusion applies.
void ScanRunner::readStoredExclusions() {
  std::optional<std::vector<std::string>> expressions = scan::storedExclusions(p_);
  stored_ =
      std::make_shared<const PathExclusions>(expressions.value_or(std::vector<std::string>{}));
  if (!expressions && checker_.observer)
    checker_.observer->problem(std::string(kExclusionsSetting),
                               "the stored exclusions cannot be read: none is used");
  // Each expression that PathExclusions refused is reported with its reason; the accepted ones
  // stay in force.
  if (checker_.observer)
    for (const PathExclusions::Refused& refused : stored_->refused())
      checker_.observer->problem(refused.expression,
                                 "a stored exclusion that is not used: " + refused.problem);
}

// Rebuilt before every walk, since excludedFolder, excludedFile and stored_ may all change between
// walks.
void ScanRunner::askWalkAboutExclusions() {
  // Without any exclusion the walk is not asked to build a path for every file it meets.
  bool stored = !stored_->empty();
  // Cleared first so that callbacks from an earlier walk with exclusions do not stay in place when
  // none applies now.
  search_.excludedFolder = nullptr;
  search_.excludedFile = nullptr;
  if (stored || excludedFolder)
    search_.excludedFolder = [this, stored](const std::string& folder) {
      return (stored && stored_->foundIn(folder)) || (excludedFolder && excludedFolder(folder));
    };
  if (stored || excludedFile)
    search_.excludedFile = [this, stored](const std::string& path) {
      return (stored && stored_->foundIn(path)) || (excludedFile && excludedFile(path));
    };
}

// Unlike the walk's foundIn tests on the paths it builds, this resolves the path first. An empty
// set returns at once, without touching the file system.
bool ScanRunner::storedExclusionsLeaveAlone(const std::string& path) {
  if (stored_->empty())
    return false;
  auto reached = p_.files.canonicalPath(path);
  // A path that cannot be canonicalised yields no value and is not excluded, so its check reports
  // why it cannot be read.
  return reached && stored_->leavesAlone(*reached);
}

void ScanRunner::onFolderEntered(const std::string& /*folder*/) {
  if (state_.cancelFlag)
    search_.cancel();
}

// The checker and the walk drop the current cache before ownFileKeys_ is reset, so neither still
// points at a destroyed cache.
void ScanRunner::useAppFolderFileKeys() {
  useFileKeyCache(nullptr);
  ownFileKeys_.reset();
  // With the setting off, the runner is left with no cache at all.
  if (!engine::fileKeyCacheWanted(p_))
    return;
  ownFileKeys_.emplace(p_, folder_);
  ownFileKeys_->loadInBackground();
  // ownFileKeys_ lives as long as the runner, which meets useFileKeyCache's rule that the cache
  // outlives it.
  useFileKeyCache(&*ownFileKeys_);
}

std::error_code ScanRunner::saveFileKeys() {
  // With no cache in use there is nothing to write, and an empty error code (success) is returned.
  return fileKeys_ ? fileKeys_->save() : std::error_code();
}

void ScanRunner::useFileKeyCache(engine::FileKeyCache* cache) {
  fileKeys_ = cache;
  checker_.useCache(cache);
  // A null cache removes both head callbacks, so the walk neither asks for a known head nor
  // records one it read.
  if (!cache) {
    search_.knownHead = nullptr;
    search_.headRead = nullptr;
    return;
  }
  search_.knownHead = [this](const platform::DirEntry& entry) {
    return checker_.cachedHead(entry.version());
  };
  search_.headRead = [this](const platform::DirEntry& entry, const engine::FileHead& head) {
    checker_.rememberHead(entry.version(), head);
  };
}

// Called by the walk for each file it meets, possibly from a listing thread.
void ScanRunner::onFileFound(const std::string& folder, const std::string& name) {
  if (state_.cancelFlag)
    search_.cancel();
  // A file reported before the cancel is still checked.
  const platform::DirEntry* entry = search_.reporting();
  // When the walk has no entry to report, listed stays empty and the file is checked from its path
  // alone.
  std::optional<scan::ListedFile> listed;
  if (entry) {
    listed = scan::ListedFile{entry->size, entry->identity};
    listed->modifiedNs = entry->modifiedNs;
    listed->changedNs = entry->changedNs;
    // The head the listing read tells an archive already; an image by its name is one too.
    if (entry->size == 0 || !entry->head.empty())
      listed->archive = engine::looksLikeArchive(entry->head) || matchesPattern("*.iso", name);
  }
  // With a pipeline, the check is queued to a worker; without one, it runs here before the walk
  // goes on.
  if (pipeline_)
    pipeline_->submit(folder + name, listed);
  else
    checker_.checkFile(folder + name, listed);
}

void ScanRunner::scanFolderTree(const std::string& folder, ScanArea area) {
  // A folder with no root is replaced by the application folder, not joined to it: "sub" walks
  // folder_ itself.
  std::string start = platform::pathRootLength(folder) > 0 ? folder : folder_;
  // Cleared so that after the walk it holds only this tree's detections, which startCustomScan
  // adds up.
  results_.areaThreats.clear();
  // The starting folder is resolved and tested before the walk, so a tree inside an excluded
  // folder is not walked at all.
  if (storedExclusionsLeaveAlone(start)) {
    if (checker_.observer)
      checker_.observer->excluded(start);
    return; // a folder left alone, or one inside it
  }
  askWalkAboutExclusions();
  search_.includeSubfolders = true;
  state_.area = area;
  state_.counter = ThreatCounter::Folder;
  // The quarantine's copies are threats kept on purpose: no walk enters their folder.
  search_.skippedFolders.clear();
  auto quarantine = p_.files.status(platform::joinPath(folder_, threats::kQuarantineFolder));
  // The quarantine is skipped by identity, not by path, and only when it exists as a directory.
  if (quarantine && quarantine->kind == platform::FileKind::Directory)
    search_.skippedFolders.push_back(quarantine->identity());
  search_.walk(start, patterns);
  if (pipeline_)
    pipeline_->finish(); // the area's count is complete before the next area starts
}

int ScanRunner::startCustomScan(const std::vector<std::string>& targets) {
  // Resets the run's counters itself rather than through runStart.
  results_.clear();
  state_.runAreas = areasOf(ScanKind::Custom);
  state_.finishedAreas.clear();
  state_.filesScanned = 0;
  state_.filesNotChecked = 0;
  state_.memoryThreats = state_.folderThreats = state_.startupThreats = 0;
  state_.unknownFiles[0] = state_.unknownFiles[1] = state_.unknownFiles[2] = 0;
  state_.areaCounts.clear();
  // Cleared so that a cancel or pause from the last run does not stop this one.
  state_.cancelFlag = 0;
  state_.holdFlag = 0;
  state_.status = "Scan in progress, Please wait until the scan complete";
  running_ = true;

  control_.reset();
  readStoredExclusions();
  startPipeline();
  int threats = 0;
  for (const std::string& target : targets) {
    if (state_.cancelFlag)
      break;
    // Each target is tested resolved before it is opened; an excluded one is reported and adds
    // nothing.
    if (storedExclusionsLeaveAlone(target)) {
      if (checker_.observer)
        checker_.observer->excluded(target);
      continue;
    }
    auto status = p_.files.status(target);
    if (status && status->kind == platform::FileKind::Regular) {
      // Each detection adds a row, so the growth in rows is this file's threats: 5 rows before and
      // 6 after gives 1.
      std::size_t before = results_.rows.size();
      state_.area = ScanArea::CustomFolder;
      state_.counter = ThreatCounter::Folder;
      checker_.checkFile(target); // a file named alone is checked whatever its name
      threats += static_cast<int>(results_.rows.size() - before);
    } else {
      scanFolderTree(target, ScanArea::CustomFolder);
      // areaThreats was cleared by scanFolderTree, and its pipeline finish has run, so it holds
      // this tree's full count.
      threats += static_cast<int>(results_.areaThreats.size());
    }
  }
  // The pipeline is stopped before the totals are taken, so that queued checks have counted their
  // files.
  stopPipeline();
  state_.folderThreats = threats;
  state_.areaCounts[ScanArea::CustomFolder] = threats;
  state_.finishedAreas.insert(ScanArea::CustomFolder);
  // The summary as the other scans fill it: a file that could not be checked is unknown.
  state_.summary.totalFiles = state_.filesScanned;
  state_.summary.threats = threats;
  state_.summary.unknownFiles = static_cast<int>(state_.filesNotChecked);
  // Clamped at zero, so the summary never shows negative safe files: 3 scanned, 2 threats and 4
  // unchecked give 0.
  state_.summary.safeFiles =
      std::max<long long>(0, state_.filesScanned - threats - state_.filesNotChecked);
  state_.status = "Finished scanning";
  // Each detection was already counted in "threats" when it was logged.
  storeLastScan();
  // Left at 1 after the run; openResultsFromAreaCount opens the results only when holdFlag is 1.
  state_.holdFlag = 1;
  running_ = false;
  return threats;
}

void ScanRunner::startPipeline() {
  // The table is pinned before any worker exists and unpinned only after the pipeline is
  // destroyed, so no worker uses it unpinned.
  checker_.pinTable();
  pipeline_ = std::make_unique<scan::CheckPipeline>(checker_, control_, workers);
}

void ScanRunner::stopPipeline() {
  pipeline_.reset(); // records what is left
  checker_.unpinTable();
  // What the run read goes to the cache at its end. One that cannot be saved costs only speed
  // (the command says so when it saves once more).
  (void)saveFileKeys();
}

// Resets every counter of a multi-area run and starts the pipeline; runEnd must follow to stop it
// and store the summary.
void ScanRunner::runStart(const std::vector<ScanArea>& areas) {
  results_.clear();
  candidates_.clear();
  state_.status = "Scan in progress, Please wait until the scan complete.";
  state_.runAreas = areas;
  state_.finishedAreas.clear();
  state_.areaCounts.clear();
  for (ScanArea area : areas)
    state_.areaCounts[area] = 0;
  state_.filesScanned = 0;
  state_.filesNotChecked = 0;
  state_.memoryThreats = state_.folderThreats = state_.startupThreats = 0;
  state_.componentThreats = 0;
  for (int& unknown : state_.unknownFiles)
    unknown = 0;
  state_.cancelFlag = 0;
  state_.holdFlag = 0;
  control_.reset();
  running_ = true;
  readStoredExclusions();
  startPipeline();
}

void ScanRunner::runEnd(int threats, long long unknown) {
  stopPipeline();
  // The observer hears the run's areas in kAreaOrder, whatever order the run listed them in.
  for (ScanArea area : kAreaOrder) {
    if (std::find(state_.runAreas.begin(), state_.runAreas.end(), area) == state_.runAreas.end())
      continue;
    state_.finishedAreas.insert(area);
    if (checker_.observer)
      checker_.observer->areaFinished(area, state_.areaCounts[area]);
  }
  state_.status = "Finished scanning";
  // A file that could not be checked is unknown, never safe.
  unknown += state_.filesNotChecked;
  state_.summary.totalFiles = state_.filesScanned;
  // Unlike the custom scan's summary, this one is not clamped at zero.
  state_.summary.safeFiles = state_.filesScanned - threats - unknown;
  state_.summary.threats = threats;
  state_.summary.unknownFiles = static_cast<int>(unknown);
  // Each detection was already counted in "threats" when it was logged.
  storeLastScan();
  state_.holdFlag = 1;
  running_ = false;
  if (checker_.observer)
    checker_.observer->runFinished(state_.summary);
}

int ScanRunner::startQuickScan() {
  // The Quick scan's unknown files are those counted in unknownFiles[0].
  runStart(areasOf(ScanKind::Quick));
  scanMemory();
  int threats = state_.memoryThreats;
  runEnd(threats, state_.unknownFiles[0]);
  return threats;
}

std::string ScanRunner::windowsFolder() {
  std::string folder = app::SettingsStore(p_).setting("windows folder");
  return app::trimBlanks(folder).empty() ? p_.environment.systemFolder() : folder;
}

int ScanRunner::startSmartScan() {
  // The steps run in this order; each candidate step finishes the pipeline first, so earlier
  // detections stay in their own area.
  runStart(areasOf(ScanKind::Smart));
  scanMemory();
  scanFolderTree(windowsFolder(), ScanArea::SystemFolder);
  scanStartupEntries();
  scanRegisteredComponents();
  int threats =
      state_.memoryThreats + state_.folderThreats + state_.startupThreats + state_.componentThreats;
  runEnd(threats, static_cast<long long>(state_.unknownFiles[1]) + state_.unknownFiles[2] +
                      state_.unknownFiles[3]);
  return threats;
}

void ScanRunner::scanStartupEntries() {
  candidates_.clear();
  autostartReferences_.clear();
  // Every candidate's path is listed, but a reference only when it is non-empty, so
  // autostartReferences_ need not line up index by index with candidates_.
  for (StartupCandidate& candidate : startup_.scanStartupEntries()) {
    candidates_.push_back(std::move(candidate.path));
    if (!candidate.reference.empty())
      autostartReferences_.push_back(std::move(candidate.reference));
  }
  results_.areaThreats.clear();
  checkCandidateList(ScanArea::Registry, ThreatCounter::Startup);
  reportRegistryNotices();
}

void ScanRunner::reportRegistryNotices() {
  for (const RegistryNotice& notice : startup_.notices) {
    if (notice.kind == RegistryNotice::Kind::Unreadable) {
      ++state_.filesNotChecked;
      if (checker_.observer)
        checker_.observer->problem(notice.key, "cannot be checked: " + notice.reason);
    } else if (checker_.observer) {
      checker_.observer->hiddenRegistryName(notice.key, notice.name, notice.subkey);
    }
  }
}

void ScanRunner::scanRegisteredComponents() {
  candidates_.clear();
  // Kept apart from the Run entries' references, which the removal still needs after the run.
  std::vector<std::string> components;
  // Every reference is kept, even an empty one, so components[i] belongs to candidates_[i].
  for (StartupCandidate& candidate : startup_.registeredComponents()) {
    candidates_.push_back(std::move(candidate.path));
    components.push_back(std::move(candidate.reference));
  }
  results_.areaThreats.clear();
  // Candidate i belongs to reference row i; a detected component loses its registration.
  std::size_t recorded = 0;
  // Records are paired with candidates by the order of the calls. The key is what follows the
  // first '|': "HKCR|CLSID\x" deletes "CLSID\x\InprocServer32". With no '|', npos + 1 wraps to 0
  // and the whole reference is used.
  checker_.onRecorded = [&](const std::string&, bool detected) {
    std::size_t index = recorded++;
    if (!detected || index >= components.size())
      return;
    std::string key = components[index].substr(components[index].find('|') + 1);
    app::SettingsStore(p_).deleteRegistryTree(platform::Hive::ClassesRoot,
                                              key + "\\InprocServer32");
  };
  checkCandidateList(ScanArea::Registry, ThreatCounter::Component);
  // Removed before the locals it captures go out of scope.
  checker_.onRecorded = nullptr;
  reportRegistryNotices();
  // Clearing the cancel flag here lets the run's later steps go on after a cancel within this
  // step.
  state_.cancelFlag = 0;
}

void ScanRunner::scanMemory() {
  results_.areaThreats.clear();
  candidates_.clear();
  std::vector<std::string> modules;
  threats::listProcessModules(p_, modules);
  // Each module file once, where it first appears.
  std::set<std::string> seen;
  for (std::string& module : modules)
    if (seen.insert(module).second)
      candidates_.push_back(std::move(module));
  checkCandidateList(ScanArea::Memory, ThreatCounter::Memory);
  // As with the registered components, a cancel stops only the memory step.
  state_.cancelFlag = 0;
}

void ScanRunner::checkCandidateList(ScanArea area, ThreatCounter counter) {
  if (pipeline_)
    pipeline_->finish(); // detections of the earlier step keep their place
  state_.area = area;
  state_.counter = counter;
  std::size_t count = candidates_.size();
  for (std::size_t i = 0; i < count; ++i) {
    // A false checkpoint ends the loop, as a cancel does.
    if (state_.cancelFlag || !control_.checkpoint())
      break; // the pause holds this loop too
    // Copied, so candidates_ keeps the path as listed.
    std::string path = candidates_[i];
    // "\SystemRoot\System32\smss.exe" names a file on the Windows folder's drive.
    if (!systemDrive.empty() && app::toLower(path).find("root") != std::string::npos &&
        path.find(':') == std::string::npos)
      path = systemDrive + path;
    bool leftAlone = storedExclusionsLeaveAlone(path); // never read
    if (!leftAlone && pipeline_)
      pipeline_->submit(path);
    else if (!leftAlone)
      checker_.checkFile(path);
    // Progress counts every candidate, excluded ones included, so it reaches count / count.
    if (checker_.observer)
      checker_.observer->progress(static_cast<long long>(i + 1), static_cast<long long>(count));
  }
  if (pipeline_)
    pipeline_->finish();
}

bool ScanRunner::togglePause() {
  if (state_.holdFlag == 0) {
    pause();
    return true;
  }
  resume();
  return false;
}

std::optional<std::string> ScanRunner::pollFolderScanRequest() {
  // While a run goes, the request file is neither read nor removed.
  if (running_)
    return std::nullopt; // picked up once the running scan has ended
  std::string file = platform::joinPath(folder_, app::kFolderScanFile);
  auto text = p_.files.readFile(file);
  if (!text || app::trimSpace(*text).empty())
    return std::nullopt;
  // The file is removed before the request is returned, so that the same request is not run again
  // at the next poll.
  platform::ignoreError(p_.files.removeFile(file),
                        "the request is honoured now; one that cannot be taken away is read "
                        "again at the next poll, as before");
  return engine::firstDelimitedField(*text);
}

// Example: `  "C:\My Files"  ` becomes `C:\My Files`; quotes inside the text are removed too.
std::string requestedFolderPath(std::string_view text) {
  std::string path;
  for (char c : app::trimSpace(text))
    if (c != '"')
      path += c;
  return path;
}

std::optional<int> ScanRunner::startRequestedFolderScan(const std::string& text) {
  std::string path = requestedFolderPath(text);
  if (path.empty())
    return std::nullopt;
  return startCustomScan({path});
}

void ScanRunner::waitMilliseconds(std::uint64_t ms) {
  // Because the test is <=, this returns only once the tick count exceeds now + ms, so even 0
  // waits for one tick change; it polls every millisecond.
  std::uint64_t until = p_.clock.tickCount() + ms;
  while (p_.clock.tickCount() <= until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool ScanWorker::start(std::function<void(ScanRunner&)> run) {
  if (busy_)
    return false;
  // The finished thread is joined before a new one is assigned, because assigning to a joinable
  // std::thread calls std::terminate.
  join();
  busy_ = true;
  thread_ = std::thread([this, run = std::move(run)] {
    run(runner_);
    // Cleared only after run returns, so busy() stays true for the whole scan.
    busy_ = false;
  });
  return true;
}

void ScanWorker::join() {
  if (thread_.joinable())
    thread_.join();
}

void ScanRunner::cancelScan() {
  // All three are told: the flag stops the loops, the walk stops listing, and control_ stops file
  // reads in progress.
  state_.cancelFlag = 1;
  search_.cancel();
  control_.cancel();
}

// The hold reaches the walk and control_ at once, so both listing and reading wait.
void ScanRunner::pause() {
  state_.holdFlag = 1;
  search_.setPause(true);
  control_.pause();
}

void ScanRunner::resume() {
  state_.holdFlag = 0;
  search_.setPause(false);
  control_.resume();
}

void ScanRunner::storeLastScan() {
  // Stored as the clock's short date and long time joined by a space.
  platform::LocalDateTime now = p_.clock.localNow();
  app::SettingsStore(p_).setSetting("last scan",
                                    p_.clock.shortDate(now) + " " + p_.clock.longTime(now));
}

} // namespace quorvane::scan
