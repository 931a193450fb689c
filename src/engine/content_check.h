// SPDX-License-Identifier: Apache-2.0
// The check of a file's content: one verdict (not listed, listed, or not checked and why) for the
// scan, the guards and standard input alike. Nothing here acts on a file or records a threat.
#pragma once

#include "engine/archive_members.h"
#include "engine/file_key_cache.h"
#include "engine/fingerprint.h"
#include "engine/match_engine.h"
#include "engine/run_control.h"
#include "engine/safelist.h"
#include "engine/sigtable.h"
#include "platform/platform.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvane::engine {

/// The program files installed beside this one (the command, the desktop program, the
/// updater), by identity: whatever their names or paths, these files are never looked up. No
/// other file is ever skipped for its name: a name is the choice of whoever made the file.
inline constexpr std::array<const char*, 3> kInstalledProgramNames = {"quorvane", "quorvaneam",
                                                                      "exeupdt"};
std::vector<platform::FileIdentity> ownProgramIdentities(platform::Platform& platform);

/// Why a file was not checked, as a person is told.
inline constexpr std::string_view kChangedWhileChecked = "it changed while it was being checked";
inline constexpr std::string_view kReadTooSlowly = "reading it took longer than 3 seconds";

/// A detection that carries no name of its own (a key of vir.sig or user.sig no list names).
inline constexpr std::string_view kUnnamedThreat = "Quorvane.Threat";

/// The name a detection is told by: `name`, or kUnnamedThreat where it carries none.
inline std::string_view detectionNameOr(std::string_view name) {
  return name.empty() ? kUnnamedThreat : name;
}

/// The engine's name as the JSON output gives it: "md5", "sha256", "rule".
std::string_view matchEngineName(MatchEngine engine);

enum class VerdictKind {
  NotListed,  ///< nothing lists the file (or it was not read: no key can match it)
  Listed,     ///< a list names it: a threat
  NotChecked, ///< it could not be checked: never to be taken for clean
};

/// What the check of one file's content found.
struct Verdict {
  VerdictKind kind = VerdictKind::NotListed;
  /// The file was read whole and its key (digest and size) looked up in the table: a file below
  /// kSizeLimit. Larger files read for the lists, rules or archives have a digest but no key.
  bool lookedUp = false;
  std::string digest;              ///< lower-case MD5 of what was read; "" when nothing was
  std::uint64_t size = 0;          ///< the length looked up
  platform::FileIdentity identity; ///< the file that was read
  std::string key;                 ///< looked up: the key text of its digest and size
  bool safeListed = false;         ///< listed, but the user marked its digest safe
  std::string detection; ///< Listed: the detection's name (the key the list carries for it)
  std::string listedIn;  ///< Listed: which list said so (kMd5ListName)
  std::string name;      ///< Listed: what was found (kUnnamedThreat for a key without a name)
  MatchEngine engine = MatchEngine::Md5; ///< Listed: what found it
  /// Listed or NotChecked inside an archive: the member's path below the file, nested parts
  /// joined by "//" ("" = the file itself). The file acted on is always the file checked.
  std::string member;
  std::string notChecked; ///< NotChecked: why, for a person
  bool cancelled = false; ///< NotChecked because the run was cancelled: nothing to tell of
};

/// The setting that bounds the files (and archive members) the named lists, the rules and the
/// archive reader look at: bytes, or a number with K, M or G (binary units). The keys of vir.sig
/// keep kSizeLimit whatever it says.
inline constexpr std::string_view kContentSizeLimitSetting = "max file size";
inline constexpr std::uint64_t kDefaultContentSizeLimit = std::uint64_t{100} << 20;
/// The setting's value; the default when it is absent, not a size, or 0.
std::uint64_t contentSizeLimit(platform::Platform& platform);
/// A size as the setting is written ("104857600", "100M", "512K", "1G"); nothing for any other
/// text.
std::optional<std::uint64_t> parseSizeSetting(std::string_view text);

/// The setting that turns the file-key cache off ("off", "0" or "no"); on otherwise.
inline constexpr std::string_view kFileKeyCacheSetting = "file key cache";
bool fileKeyCacheWanted(platform::Platform& platform);

/// Opens the very file a check is about, from its first byte.
using FileOpener = std::function<platform::ErrorOr<std::unique_ptr<platform::InputFile>>()>;

/// How a check reads a file.
struct ContentReading {
  RunControl* control = nullptr; ///< pauses and cancels the reading between pieces
  int pieceSize = kDefaultPieceSize;
  /// A read that took longer than kHashTimeLimitMs (time the run was paused or the process
  /// stopped left out) gives no verdict.
  bool timeLimited = false;
  /// Only a read of exactly the length the status gave counts: a file that grew or shrank since
  /// its status was taken was not read as that file.
  bool wholeAtStatusLength = false;
  /// Whether the file is an archive, where its head was read already (a walk's listing reads
  /// it); unknown, a check that opens archives reads the head first to tell.
  std::optional<bool> archive;
  /// The file-key cache was asked already (cachedVerdict) and had no answer: it is not asked
  /// again.
  bool cacheAsked = false;
};
/// A scan's reading: time-limited, paused and cancelled by the run.
inline ContentReading scanReading(RunControl* control, int pieceSize) {
  return {control, pieceSize, true, false, std::nullopt, false};
}
/// A guard's reading: the file whole, at the length its status gave.
inline ContentReading guardReading(int pieceSize) {
  return {nullptr, pieceSize, false, true, std::nullopt, false};
}

class ContentCheck {
public:
  ContentCheck(platform::Platform& platform, const std::string& appFolder,
               SignatureDatabase& signatures);

  /// Pins what checks match against (a scan keeps the table, lists and rules it started with);
  /// unpinned, every check takes the current ones.
  void pinTable() { pinned_ = signatures_.detectionData(); }
  void unpinTable() { pinned_.reset(); }
  /// What checks match against now.
  DetectionData detectionData() const { return pinned_ ? *pinned_ : signatures_.detectionData(); }

  /// Opens archives among the files checked (scans do; a program start is never an archive, so
  /// the guards do not), within these limits.
  void openArchives(const ArchiveLimits& limits) {
    archives_ = limits;
    forgetCheckSets();
  }
  /// Archives are checked as files of their own again, by their keys and rules alone.
  void closeArchives() {
    archives_.reset();
    forgetCheckSets();
  }
  /// Answers from `cache` for a file whose version it knows, where the file's file system keeps
  /// identities (FileSystem::keepsStableIdentities), and keeps there what reading a file
  /// computed; null: every file is read. The cache outlives the check.
  void useCache(FileKeyCache* cache) { cache_ = cache; }
  /// What the cache knows of the head of this version of a file, where it answers for it.
  std::optional<FileHead> cachedHead(const platform::FileVersion& version);
  /// Keeps what the head of this version of a file said (read by a walk's listing).
  void rememberHead(const platform::FileVersion& version, const FileHead& head);
  /// The sets a verdict made now depends on (what the cache's clean marks are bound to).
  CheckSets checkSets(const DetectionData& data) const;
  /// The bound of the named lists, the rules and the archive reader (the setting, read when the
  /// check was made).
  std::uint64_t contentLimit() const { return contentLimit_; }

  /// False for a length whose content cannot matter: at the size limit, or one no key, list,
  /// rule or archive can match.
  bool lengthMayMatch(std::uint64_t size) const;
  /// Whether a file of this status must be read to be checked: a regular file of a length that
  /// may match, and not one of this program's installed files. A file that needs no reading is
  /// not listed.
  bool needsReading(const platform::FileStatus& status,
                    std::optional<bool> archive = std::nullopt) const;

  /// The verdict on the file of this status: nothing is read when it needs no reading; otherwise
  /// `open` gives the file, read as `reading` says. A file that cannot be opened or read, that is
  /// another file than the status names, or that breaks a rule of `reading` is NotChecked. Safe
  /// to call from several threads at once.
  Verdict check(const platform::FileStatus& status, const FileOpener& open,
                const ContentReading& reading);
  /// The verdict on the file of this status from the file-key cache alone, where the cache
  /// knows all that its check needs; nothing otherwise (check() then reads it). `archive` as
  /// ContentReading::archive.
  std::optional<Verdict> cachedVerdict(const platform::FileStatus& status,
                                       std::optional<bool> archive = std::nullopt);
  /// needsReading() and then, for a file that needs reading, cachedVerdict(), asked of one
  /// snapshot of the detection data: what a walk asks of every file it lists.
  struct Screening {
    bool needsReading = false;
    std::optional<Verdict> cached;
  };
  Screening screen(const platform::FileStatus& status, std::optional<bool> archive);
  /// The verdict on data whose length is not known before it is read (standard input): read to
  /// its end, then looked up unless it reached the size limit.
  Verdict checkData(platform::InputFile& data, int pieceSize);

private:
  /// What a file of some length needs: which engines can match it.
  struct Needs {
    bool key = false;     ///< a key of the table carries its length
    bool named = false;   ///< a named MD5 entry carries its length
    bool sha256 = false;  ///< a SHA-256 entry carries its length
    bool rules = false;   ///< rules are loaded
    bool archive = false; ///< it may be an archive to open
    bool any() const { return key || named || sha256 || rules || archive; }
  };
  Needs needsOf(const DetectionData& data, std::uint64_t size,
                std::optional<bool> archive = std::nullopt) const;
  /// Whether a file of this status with these needs is read: a regular file something may
  /// match, and not one of this program's installed files.
  bool mustRead(const platform::FileStatus& status, const Needs& needs) const;
  /// The pinned snapshot as it is (a scan's files take no copy of it), or the current one put
  /// in `current`.
  const DetectionData& snapshot(std::optional<DetectionData>& current) const {
    return pinned_ ? *pinned_ : current.emplace(signatures_.detectionData());
  }
  /// Reads and judges the file; what the reading computed goes to `computed` when given (only
  /// for a verdict that is no NotChecked).
  Verdict read(const DetectionData& data, const Needs& needs, const platform::FileStatus& status,
               const FileOpener& open, const ContentReading& reading, CachedFile* computed);
  /// Reads and judges the file, and keeps in the cache what the reading computed.
  Verdict readAndRemember(const DetectionData& data, const Needs& needs, const CheckSets& sets,
                          const platform::FileStatus& status, const FileOpener& open,
                          const ContentReading& reading);
  /// The verdict from what the cache knows of this version of the file, for these sets, when
  /// that is all the check needs; nothing otherwise (the file is to be read).
  std::optional<Verdict> answerFromCache(const DetectionData& data, const Needs& needs,
                                         const CheckSets& sets, const platform::FileStatus& status);
  /// Whether a cache is in use and may answer for (and keep) this version of a file.
  bool cacheAnswersFor(const platform::FileVersion& version);
  /// Whether files on this device may be answered from the cache (asked of the platform once a
  /// device per check object).
  bool cacheTrusts(std::uint64_t device);

  /// What a key, a list or a rule found.
  struct Finding {
    std::string name;
    MatchEngine engine = MatchEngine::Md5;
    std::string_view list; ///< which list said so (kMd5ListName, ...)
  };
  /// What reading an archive's members came to, for the cache.
  struct MembersRead {
    /// A member was passed over for the user's safe list (which may change): no outcome of the
    /// reading holds beyond this one.
    bool memberMarkedSafe = false;
    /// What another reading with the same sets would come to again, other than nothing found.
    std::optional<ArchiveOutcome> outcome;
  };
  /// What the keys, the named lists and the rules find, in that order, for `size` bytes: `md5`
  /// their MD5 digest (nothing: not made, for no key or MD5 entry carries the length), `key`
  /// the key the keys are asked about (nothing: none is, see askedKey), `sha256` gives their
  /// SHA-256 digest when a SHA-256 entry carries the length, `content` the bytes the rules match
  /// (nothing: not kept). Why they could not all be asked goes to `problem`.
  std::optional<Finding> find(const DetectionData& data, std::uint64_t size,
                              const std::optional<platform::Md5Digest>& md5,
                              std::optional<double> key,
                              const std::function<std::optional<platform::Sha256Digest>()>& sha256,
                              std::optional<std::span<const std::uint8_t>> content,
                              std::string& problem) const;
  /// What was read, judged: the digests looked up, the content (when kept) matched and, in a
  /// scan, opened as an archive; the verdict's kind, name, engine and member.
  /// What the members came to goes to `members` when given.
  void judge(Verdict& verdict, const DetectionData& data,
             const std::optional<platform::Md5Digest>& md5,
             const std::optional<platform::Sha256Digest>& sha256,
             std::optional<std::span<const std::uint8_t>> content, RunControl* control,
             MembersRead* members = nullptr);
  /// Makes `verdict` Listed by `finding`, unless the user marked the file safe: its digest is
  /// made of `content` where it is not known yet.
  void markListed(Verdict& verdict, Finding finding,
                  std::optional<std::span<const std::uint8_t>> content);
  /// What one archive member holds, unless the user marked it safe (`markedSafe`); its MD5
  /// digest goes to `md5`.
  std::optional<Finding> findInMember(const DetectionData& data,
                                      std::span<const std::uint8_t> content, std::string& problem,
                                      platform::Md5Digest& md5, bool& markedSafe);

  platform::Platform& p_;
  SignatureDatabase& signatures_;
  SafeList safe_;
  std::vector<platform::FileIdentity> ownPrograms_;
  std::optional<DetectionData> pinned_;
  std::optional<ArchiveLimits> archives_;
  std::uint64_t contentLimit_;
  FileKeyCache* cache_ = nullptr;
  /// checkSets()'s last answer, for the lists and rules it was made for (every file of a scan
  /// asks for the same).
  void forgetCheckSets() {
    std::unique_lock lock(setsMutex_);
    lastSets_.reset();
  }
  struct MadeSets {
    SetIdentity lists{}, rules{};
    CheckSets sets;
  };
  mutable std::shared_mutex setsMutex_;
  mutable std::optional<MadeSets> lastSets_;
  std::shared_mutex trustMutex_;
  std::unordered_map<std::uint64_t, bool> trustedDevices_;
  std::uint64_t trustedSince_ = 0; ///< when trustedDevices_ was emptied (ticks)
};

} // namespace quorvane::engine
