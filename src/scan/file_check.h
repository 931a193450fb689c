// SPDX-License-Identifier: Apache-2.0
// The scan's check of one file: the content check's verdict, counted in the scan's state and,
// for a detection, answered by the threat response (its processes end, it is logged, and it is
// deleted, quarantined or left as the user chose) and added to the detected-threat list.
#pragma once

#include "engine/content_check.h"
#include "platform/platform.h"
#include "scan/scan_state.h"
#include "threats/threat_list.h"
#include "threats/threat_response.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::scan {

using engine::kSizeLimit;

/// What the part of a check that may run on any thread found out about one file.
struct PreparedFile {
  engine::Verdict verdict;
  std::string path; ///< where the file was read (a candidate's links resolved); "" = as given
};

/// What a folder listing said of a file: checks of it read that file or none.
struct ListedFile {
  std::uint64_t size = 0;
  platform::FileIdentity identity;
  /// Whether its head, where the listing read it, begins an archive; unknown: the check reads
  /// the head to tell.
  std::optional<bool> archive = std::nullopt;
  std::int64_t modifiedNs = 0; ///< its times as listed (0: not told)
  std::int64_t changedNs = 0;
};

class FileChecker {
public:
  FileChecker(platform::Platform& platform, std::string appFolder,
              engine::SignatureDatabase& signatures, scan::ScanState& state,
              threats::ScanResults& results);

  /// Called after every recorded file, with whether it was a detection.
  std::function<void(const std::string& path, bool detected)> onRecorded;

  /// Whether the check opens archives and checks their members (it does unless told not to).
  void lookInsideArchives(bool look);
  /// Answers from, and keeps in, this file-key cache (null: none; it outlives the checker).
  void useCache(engine::FileKeyCache* cache) { check_.useCache(cache); }
  /// The cache's word on a listed file's head, and what a listing read of one (see ContentCheck).
  std::optional<engine::FileHead> cachedHead(const platform::FileVersion& version) {
    return check_.cachedHead(version);
  }
  void rememberHead(const platform::FileVersion& version, const engine::FileHead& head) {
    check_.rememberHead(version, head);
  }

  /// Overrides the "threatfound" setting (for one command-line run).
  std::optional<threats::ThreatAction> actionOverride;
  scan::ScanObserver* observer = nullptr;

  /// Checks one file found by a walk: counts it, and records it when its key is listed.
  void checkFile(const std::string& path, std::optional<ListedFile> listed = std::nullopt);

  /// The first half of a check, safe to run on several threads at once: the content check's
  /// verdict on the file (the program's own files, files at the size limit and files whose length
  /// no key carries are not read). `control` pauses and cancels the reading between pieces.
  PreparedFile prepare(const std::string& path, engine::RunControl* control = nullptr,
                       int pieceSize = engine::kDefaultPieceSize);
  /// The part of prepare() that reads no file content: the size and whether the file needs to be
  /// read at all. `listed` is what a folder listing said of the file, saving a status query; a
  /// path given without one (a candidate of the memory or startup checks) has its links
  /// resolved, and the file they lead to is the one checked.
  struct Screened {
    bool read = false;
    platform::FileStatus status; ///< what is known of the file expected at the path
    std::string path;            ///< the path to read; "" = as given
    std::string problem;         ///< why a file meant to be read cannot be
    /// For a file deleted since a process loaded it (`path` ends in kDeletedMark): the kernel's
    /// link that still reads it.
    std::string deletedFile;
    std::optional<bool> archive; ///< what the listing said of its head, if anything
    /// The verdict the file-key cache gave without reading (read is then false).
    std::optional<engine::Verdict> answered;
    bool cacheAsked = false; ///< the cache was asked and had no answer
  };
  Screened screen(const std::string& path, std::optional<ListedFile> listed = std::nullopt);
  /// The part of prepare() that reads the file and looks it up (the screening's answer is taken).
  PreparedFile readScreened(const std::string& path, Screened&& screened,
                            engine::RunControl* control, int pieceSize);
  /// The second half, in walk order on one thread: counts the file and records a detection.
  void record(const std::string& path, const PreparedFile& prepared);

  /// False for a file whose content cannot matter: at the size limit, or of a length no key
  /// carries.
  bool worthReading(std::uint64_t size) const { return check_.lengthMayMatch(size); }

  /// Starts a run: the current signature table is pinned (scans keep the table they started
  /// with), "threatfound" is read once for the whole run, and one snapshot of the process table
  /// is taken at its first detection, for ending the processes that run a detected file. Out
  /// of a run, every check takes the current table and setting.
  void pinTable();
  void unpinTable();
  /// Records one detection through the threat response: ends the processes running the file,
  /// logs it, then deletes, quarantines or leaves the file. The file deleted or quarantined is
  /// the file `checked` names (when unknown: the file at the path, while its digest is still
  /// `digest`); an entry that is another file by then is reported and left alone.
  threats::ResponseResult recordThreat(const std::string& digest, const std::string& path,
                                       const platform::FileIdentity& checked = {});

  /// Called after a detection is logged, right before its file is deleted or quarantined.
  std::function<void(const std::string& path)> beforeAction;

private:
  bool recordOne(const std::string& path, const PreparedFile& prepared);

  platform::Platform& p_;
  scan::ScanState& state_;
  threats::ScanResults& results_;
  engine::ContentCheck check_;
  threats::ThreatResponse response_;
  std::optional<threats::ThreatAction> runAction_; ///< "threatfound" as the run found it
};

} // namespace quorvane::scan
