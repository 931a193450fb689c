// SPDX-License-Identifier: Apache-2.0
// The check of a file's content.
#include "engine/content_check.h"

#include "app/appfolder.h"
#include "app/settings.h"
#include "app/text.h"
#include "engine/file_head.h"
#include "engine/filekey.h"

#include <algorithm>

namespace quorvane::engine {
namespace {

Verdict notChecked(std::string why) {
  Verdict verdict;
  verdict.kind = VerdictKind::NotChecked;
  verdict.notChecked = std::move(why);
  return verdict;
}

} // namespace

std::string_view matchEngineName(MatchEngine engine) {
  switch (engine) {
  case MatchEngine::Md5:
    return "md5";
  case MatchEngine::Sha256:
    return "sha256";
  case MatchEngine::Rule:
    return "rule";
  }
  return "md5";
}

std::vector<platform::FileIdentity> ownProgramIdentities(platform::Platform& platform) {
  std::vector<platform::FileIdentity> identities;
  std::string program = platform.environment.executablePath();
  std::string folder = app::folderOf(program);
  if (folder.empty())
    return identities;
  for (const char* name : kInstalledProgramNames)
    for (const std::string& file : {std::string(name), std::string(name) + ".exe"}) // Windows'
      if (auto status = platform.files.status(platform::joinPath(folder, file));
          status && status->kind == platform::FileKind::Regular)
        identities.push_back(status->identity());
  return identities;
}

std::optional<std::uint64_t> parseSizeSetting(std::string_view text) {
  text = app::trimBlanks(text);
  std::uint64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
    case 'k':
    case 'K':
      unit = std::uint64_t{1} << 10;
      break;
    case 'm':
    case 'M':
      unit = std::uint64_t{1} << 20;
      break;
    case 'g':
    case 'G':
      unit = std::uint64_t{1} << 30;
      break;
    default:
      break;
    }
    if (unit != 1)
      text.remove_suffix(1);
  }
  if (text.empty() || text.size() > 18 ||
      text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::uint64_t number = 0;
  for (char digit : text)
    number = number * 10 + static_cast<std::uint64_t>(digit - '0');
  if (number > (std::uint64_t{1} << 62) / unit)
    return std::nullopt;
  return number * unit;
}

bool fileKeyCacheWanted(platform::Platform& platform) {
  std::string value = app::toLower(app::SettingsStore(platform).setting(kFileKeyCacheSetting));
  return value != "off" && value != "0" && value != "no";
}

std::uint64_t contentSizeLimit(platform::Platform& platform) {
  std::optional<std::uint64_t> limit =
      parseSizeSetting(app::SettingsStore(platform).setting(kContentSizeLimitSetting));
  return limit && *limit > 0 ? *limit : kDefaultContentSizeLimit;
}

ContentCheck::ContentCheck(platform::Platform& platform, const std::string& appFolder,
                           SignatureDatabase& signatures)
    : p_(platform), signatures_(signatures),
      safe_(platform.files, platform::joinPath(appFolder, app::kSafeFile)),
      ownPrograms_(ownProgramIdentities(platform)), contentLimit_(contentSizeLimit(platform)) {}

ContentCheck::Needs ContentCheck::needsOf(const DetectionData& data, std::uint64_t size,
                                          std::optional<bool> archive) const {
  Needs needs;
  needs.key = size < kSizeLimit && data.keys->mayMatchLength(size);
  if (size >= contentLimit_)
    return needs;
  needs.named = data.named->md5MayMatchLength(size);
  needs.sha256 = data.named->sha256MayMatchLength(size);
  needs.rules = data.rules->ruleCount() > 0;
  needs.archive = archives_.has_value() && archiveReadingBuiltIn() && archive.value_or(true);
  return needs;
}

bool ContentCheck::lengthMayMatch(std::uint64_t size) const {
  std::optional<DetectionData> current;
  return needsOf(snapshot(current), size).any();
}

bool ContentCheck::needsReading(const platform::FileStatus& status,
                                std::optional<bool> archive) const {
  std::optional<DetectionData> current;
  return mustRead(status, needsOf(snapshot(current), status.size, archive));
}

bool ContentCheck::mustRead(const platform::FileStatus& status, const Needs& needs) const {
  if (status.kind != platform::FileKind::Regular || !needs.any())
    return false; // nothing can match a file of this length: no need to read it
  // This program's own files, under whatever name, are never threats.
  return std::find(ownPrograms_.begin(), ownPrograms_.end(), status.identity()) ==
         ownPrograms_.end();
}

Verdict ContentCheck::check(const platform::FileStatus& status, const FileOpener& open,
                            const ContentReading& reading) {
  std::optional<DetectionData> current;
  const DetectionData& data = snapshot(current); // one snapshot for the whole check
  Needs needs = needsOf(data, status.size, reading.archive);
  if (!mustRead(status, needs))
    return {};
  if (!cacheAnswersFor(status.version()))
    return read(data, needs, status, open, reading, nullptr);
  const CheckSets sets = checkSets(data);
  if (!reading.cacheAsked)
    if (std::optional<Verdict> answer = answerFromCache(data, needs, sets, status))
      return *answer;
  return readAndRemember(data, needs, sets, status, open, reading);
}

std::optional<Verdict> ContentCheck::cachedVerdict(const platform::FileStatus& status,
                                                   std::optional<bool> archive) {
  // A file that need not be read is not asked of the cache: check() answers it at once.
  return screen(status, archive).cached;
}

ContentCheck::Screening ContentCheck::screen(const platform::FileStatus& status,
                                             std::optional<bool> archive) {
  std::optional<DetectionData> current;
  const DetectionData& data = snapshot(current);
  Needs needs = needsOf(data, status.size, archive);
  Screening screening;
  screening.needsReading = mustRead(status, needs);
  if (screening.needsReading && cacheAnswersFor(status.version()))
    screening.cached = answerFromCache(data, needs, checkSets(data), status);
  return screening;
}

Verdict ContentCheck::readAndRemember(const DetectionData& data, const Needs& needs,
                                      const CheckSets& sets, const platform::FileStatus& status,
                                      const FileOpener& open, const ContentReading& reading) {
  // Taken before the file is opened: a version that had settled by then stays what was read.
  const std::int64_t readAt = p_.clock.epochNanoseconds();
  CachedFile computed;
  Verdict verdict = read(data, needs, status, open, reading, &computed);
  // A file not checked is kept only for a reason reading it again would give again.
  if ((verdict.kind != VerdictKind::NotChecked || computed.archiveOutcome) &&
      verdict.identity == status.identity())
    cache_->remember(status.version(), computed, sets, readAt);
  return verdict;
}

bool ContentCheck::cacheAnswersFor(const platform::FileVersion& version) {
  // Without a status-change time a version cannot be told from the next one.
  return cache_ && version.changedNs != 0 && cacheTrusts(version.device);
}

bool ContentCheck::cacheTrusts(std::uint64_t device) {
  // Asked again now and then: a drive taken out and another put in may get the same number.
  constexpr std::uint64_t kTrustKeptMs = 10'000;
  const std::uint64_t now = p_.clock.tickCount();
  {
    // Every file of a scan asks, from every thread: readers do not wait for each other.
    std::shared_lock lock(trustMutex_);
    if (now <= trustedSince_ + kTrustKeptMs)
      if (auto at = trustedDevices_.find(device); at != trustedDevices_.end())
        return at->second;
  }
  const bool trusted = p_.files.keepsStableIdentities(device);
  std::unique_lock lock(trustMutex_);
  if (now > trustedSince_ + kTrustKeptMs) {
    trustedDevices_.clear();
    trustedSince_ = now;
  }
  trustedDevices_[device] = trusted;
  return trusted;
}

std::optional<FileHead> ContentCheck::cachedHead(const platform::FileVersion& version) {
  if (!cacheAnswersFor(version))
    return std::nullopt;
  return cache_->knownHead(version);
}

void ContentCheck::rememberHead(const platform::FileVersion& version, const FileHead& head) {
  if (!cacheAnswersFor(version))
    return;
  CachedFile what;
  what.head = head;
  cache_->remember(version, what, {}, p_.clock.epochNanoseconds());
}

CheckSets ContentCheck::checkSets(const DetectionData& data) const {
  {
    std::shared_lock lock(setsMutex_);
    if (lastSets_ && lastSets_->lists == data.lists && lastSets_->rules == data.rules->identity())
      return lastSets_->sets;
  }
  // A member's verdict depends on every list and rule, and on what is opened and how far.
  std::string made(reinterpret_cast<const char*>(data.lists.data()), data.lists.size());
  made.append(reinterpret_cast<const char*>(data.rules->identity().data()),
              data.rules->identity().size());
  made += "|" + std::to_string(contentLimit_);
  if (archives_)
    made += "|" + std::to_string(archives_->maxDepth) + ":" +
            std::to_string(archives_->maxMembers) + ":" +
            std::to_string(archives_->maxExpandedBytes) + ":" +
            std::to_string(archives_->maxMemberBytes) + ":" + std::to_string(archives_->maxRatio) +
            ":" + std::to_string(archives_->ratioFloor);
  CheckSets sets{data.rules->identity(), identityOf(made)};
  std::unique_lock lock(setsMutex_);
  lastSets_ = MadeSets{data.lists, data.rules->identity(), sets};
  return sets;
}

std::optional<Verdict> ContentCheck::answerFromCache(const DetectionData& data, const Needs& needs,
                                                     const CheckSets& sets,
                                                     const platform::FileStatus& status) {
  std::optional<CachedFile> known = cache_->find(status.version(), sets);
  if (!known)
    return std::nullopt;
  auto readAfterAll = [&]() -> std::optional<Verdict> {
    cache_->knownButRead();
    return std::nullopt;
  };
  const bool digestNeeded = needs.key || needs.named || needs.sha256;
  // A reading opens an archive's members wherever it keeps the bytes: for the members, and for
  // the rules (a name whose listing could not tell the archive by its first bytes).
  const bool membersOpened = archives_ && archiveReadingBuiltIn() && (needs.archive || needs.rules);
  const bool membersNeeded = membersOpened && known->head && known->head->archive;
  if ((digestNeeded && !known->md5) || (needs.sha256 && !known->sha256) ||
      (needs.rules && !known->rulesClean) || (membersOpened && !known->head) ||
      (membersNeeded && !known->membersClean && !known->archiveOutcome) ||
      (needs.archive && !known->head->archive && !known->head->noArchiveForCertain))
    return readAfterAll();
  Verdict verdict;
  verdict.identity = status.identity();
  verdict.size = status.size;
  // The digests are looked up in today's lists; the rules found nothing in the whole file with
  // the very rules in use.
  judge(verdict, data, digestNeeded ? known->md5 : std::nullopt, known->sha256, std::nullopt,
        nullptr);
  if (!membersNeeded || known->membersClean || verdict.kind != VerdictKind::NotListed ||
      verdict.safeListed)
    return verdict;
  // What the members came to with the very sets in use.
  const ArchiveOutcome& outcome = *known->archiveOutcome;
  if (outcome.kind == ArchiveOutcome::Kind::NotChecked) {
    verdict.kind = VerdictKind::NotChecked;
    verdict.notChecked = outcome.why;
    verdict.member = outcome.member;
    return verdict;
  }
  std::optional<std::string_view> list;
  for (std::string_view name : {kMd5ListName, kNamedMd5ListName, kSha256ListName, kRulesListName})
    if (outcome.list == name)
      list = name;
  // A member the user marked safe since is passed over: what else the members hold is read.
  if (!known->md5 || !list || safe_.contains(lowerDigestText(outcome.memberMd5)))
    return readAfterAll();
  if (verdict.digest.empty())
    verdict.digest = lowerDigestText(*known->md5);
  markListed(verdict, Finding{outcome.name, outcome.engine, *list}, std::nullopt);
  if (!verdict.safeListed)
    verdict.member = outcome.member;
  return verdict;
}

namespace {

/// One read of a file, shared by every engine: the MD5 digest always, the SHA-256 digest when
/// asked, and the bytes themselves while they are wanted and below the content limit. The
/// buffers are lent from file to file.
class ContentReader {
public:
  ContentReader(platform::Platform& platform, bool md5, bool sha256, std::uint64_t keepLimit)
      : p_(platform), md5_(md5), sha256_(sha256), keepLimit_(keepLimit), content_(kept_.bytes()) {}
  ContentReader(const ContentReader&) = delete;
  ContentReader& operator=(const ContentReader&) = delete;

  /// Enough of a file's start to tell an archive by, an ISO 9660 image's mark included.
  static constexpr std::size_t kHeadSize = 36 * 1024;

  struct Read {
    bool stoppedAtHead = false;
    std::optional<platform::Md5Digest> md5;
    std::optional<platform::Sha256Digest> sha256;
    std::uint64_t length = 0;
  };

  /// Reads `file` to its end in pieces of `pieceSize` bytes; `keep(head)` says, once the first
  /// piece is in, whether the bytes are kept. Pauses and cancels as `control` says, adding the
  /// time paused to `*pausedMs`.
  /// Where nothing but the kept bytes needs the file (no digest is made), a first piece of
  /// kHeadSize bytes decides, and a file not kept is read no further (`stoppedAtHead`).
  platform::ErrorOr<Read> readAll(platform::InputFile& file, int pieceSize, RunControl* control,
                                  std::uint64_t* pausedMs,
                                  const std::function<bool(std::string_view head)>& keep,
                                  std::uint64_t expectedSize) {
    std::unique_ptr<platform::Md5Hash> md5;
    if (md5_) {
      auto made = p_.crypto.newMd5();
      if (!made)
        return made.error();
      md5 = std::move(*made);
    }
    std::unique_ptr<platform::Sha256Hash> sha;
    if (sha256_) {
      auto made = p_.crypto.newSha256();
      if (!made)
        return made.error();
      sha = std::move(*made);
    }
    std::size_t piece = static_cast<std::size_t>(pieceSize > 0 ? pieceSize : kDefaultPieceSize);
    PooledBytes pieces;
    std::uint8_t* buffer = pieces.atLeast(piece);
    Read out;
    bool first = true;
    bool headOnly = !md5 && !sha;
    for (;;) {
      auto n = file.read(buffer, first && headOnly ? std::min(piece, kHeadSize) : piece);
      if (!n)
        return n.error();
      if (*n == 0)
        break;
      out.length += *n;
      if (md5)
        if (auto error = md5->update(buffer, *n))
          return error;
      if (sha)
        if (auto error = sha->update(buffer, *n))
          return error;
      if (first) {
        first = false;
        keeping_ = keep(std::string_view(reinterpret_cast<const char*>(buffer), *n));
        if (keeping_)
          content_.reserve(static_cast<std::size_t>(std::min(expectedSize, keepLimit_)));
        if (headOnly && !keeping_) {
          out.stoppedAtHead = true; // nothing needs the rest
          return out;
        }
      }
      if (keeping_) {
        if (out.length < keepLimit_) {
          content_.insert(content_.end(), buffer, buffer + *n);
        } else {
          keeping_ = false; // grew to the limit: its content is not judged
          content_.clear();
        }
      }
      if (control) {
        std::uint64_t before = p_.clock.tickCount();
        bool goOn = control->checkpoint();
        if (pausedMs)
          *pausedMs += p_.clock.tickCount() - before;
        if (!goOn)
          return std::errc::operation_canceled;
      }
    }
    if (md5) {
      auto digest = md5->finish();
      if (!digest)
        return digest.error();
      out.md5 = *digest;
    }
    if (sha) {
      auto shaDigest = sha->finish();
      if (!shaDigest)
        return shaDigest.error();
      out.sha256 = *shaDigest;
    }
    return out;
  }

  bool kept() const { return keeping_; }
  std::span<const std::uint8_t> content() const { return content_; }

private:
  platform::Platform& p_;
  bool md5_;
  bool sha256_;
  std::uint64_t keepLimit_;
  PooledBytes kept_;
  ByteBuffer& content_;
  bool keeping_ = false;
};

/// The digest of `content` by a computation `made` gives.
template <typename Hash>
std::optional<typename Hash::Digest> digestOf(platform::ErrorOr<std::unique_ptr<Hash>> made,
                                              std::span<const std::uint8_t> content) {
  if (!made || (*made)->update(content.data(), content.size()))
    return std::nullopt;
  auto digest = (*made)->finish();
  if (!digest)
    return std::nullopt;
  return *digest;
}

} // namespace

Verdict ContentCheck::read(const DetectionData& data, const Needs& needs,
                           const platform::FileStatus& status, const FileOpener& open,
                           const ContentReading& reading, CachedFile* computed) {
  std::uint64_t start = p_.clock.tickCount();
  std::uint64_t resumes = p_.clock.resumeCount();
  std::uint64_t paused = 0;
  auto file = open();
  if (!file)
    return notChecked(file.error().message()); // unreadable, vanished, a link in its place
  // The MD5 digest is made while reading where a list may need it; for the rules alone it is
  // made afterwards, of a file found.
  ContentReader reader(p_, needs.key || needs.named || needs.sha256, needs.sha256, contentLimit_);
  std::optional<FileHead> head;
  auto keep = [&](std::string_view first) {
    head = headOf(first, status.size);
    return needs.rules || (needs.archive && head->archive);
  };
  auto hashed =
      reader.readAll(**file, reading.pieceSize, reading.control, &paused, keep, status.size);
  if (!hashed) {
    if (hashed.error() == std::errc::operation_canceled) {
      Verdict cancelled = notChecked({});
      cancelled.cancelled = true;
      return cancelled;
    }
    return notChecked(hashed.error().message()); // an I/O error midway
  }
  if (hashed->stoppedAtHead) {
    // Read only to tell whether it is an archive, and it is none.
    Verdict none;
    none.identity = (*file)->status().identity(); // what was read: the cache keeps it if it is
    none.size = status.size;                      // the file the status names
    if (computed)
      computed->head = head;
    return none;
  }
  // A file that could not be read in time is not checked, never clean. Time the whole process
  // spent stopped (Ctrl-Z, then fg) is not the file's.
  if (reading.timeLimited && p_.clock.resumeCount() == resumes &&
      p_.clock.tickCount() - start - paused > kHashTimeLimitMs)
    return notChecked(std::string(kReadTooSlowly));
  platform::FileIdentity identity = (*file)->status().identity();
  // Swapped since its status was taken, or grown or shrunk: what was read is not that file.
  if ((status.identity().known() && identity != status.identity()) ||
      (reading.wholeAtStatusLength && hashed->length != status.size)) {
    Verdict changed = notChecked(std::string(kChangedWhileChecked));
    changed.identity = identity;
    return changed;
  }
  Verdict verdict;
  verdict.identity = identity;
  verdict.size = hashed->length;
  MembersRead members;
  judge(verdict, data, hashed->md5, hashed->sha256,
        reader.kept() ? std::optional(reader.content()) : std::nullopt, reading.control, &members);
  if (computed && (verdict.kind != VerdictKind::NotChecked || members.outcome)) {
    computed->md5 = hashed->md5;
    computed->sha256 = hashed->sha256;
    computed->head = head;
    // Found clean, and not for the safe list's sake (which may change): no rule matched the
    // whole file, no member of the archive had anything found.
    if (verdict.kind == VerdictKind::NotListed && !verdict.safeListed && reader.kept()) {
      computed->rulesClean = needs.rules;
      computed->membersClean = archives_ && head && head->archive && !members.memberMarkedSafe;
    }
    // The whole file matched nothing; its members came to what reading them again would.
    if (members.outcome && head && head->archive) {
      computed->rulesClean = needs.rules;
      computed->archiveOutcome =
          std::make_shared<const ArchiveOutcome>(std::move(*members.outcome));
      if (!computed->md5 && verdict.kind == VerdictKind::Listed)
        if (std::optional<platform::Md5Digest> made =
                digestOf(p_.crypto.newMd5(), reader.content()))
          computed->md5 = made; // made for the finding: the safe list is asked of it
    }
  }
  return verdict;
}

Verdict ContentCheck::checkData(platform::InputFile& data, int pieceSize) {
  std::optional<DetectionData> current;
  const DetectionData& detection = snapshot(current);
  // Its length is known only at its end: every engine that any length may need is made ready.
  Needs needs = needsOf(detection, 0);
  needs.sha256 = detection.named->sha256Count() > 0;
  ContentReader reader(p_, true, needs.sha256, contentLimit_);
  auto hashed = reader.readAll(
      data, pieceSize, nullptr, nullptr,
      [&](std::string_view head) {
        return needs.rules || (needs.archive && looksLikeArchive(head));
      },
      0);
  if (!hashed)
    return notChecked(hashed.error().message());
  Verdict verdict;
  verdict.size = hashed->length;
  judge(verdict, detection, hashed->md5, hashed->sha256,
        reader.kept() ? std::optional(reader.content()) : std::nullopt, nullptr);
  return verdict;
}

namespace {

/// The key of a digest the keys of vir.sig and user.sig are asked about: one below their size
/// limit, of a length some key carries.
std::optional<double> askedKey(const DetectionData& data, std::uint64_t size,
                               const std::optional<platform::Md5Digest>& md5) {
  if (md5 && size < kSizeLimit && data.keys->mayMatchLength(size))
    return fileKey(*md5, size);
  return std::nullopt;
}

} // namespace

std::optional<ContentCheck::Finding> ContentCheck::find(
    const DetectionData& data, std::uint64_t size, const std::optional<platform::Md5Digest>& md5,
    std::optional<double> key, const std::function<std::optional<platform::Sha256Digest>()>& sha256,
    std::optional<std::span<const std::uint8_t>> content, std::string& problem) const {
  // The keys of vir.sig and user.sig (`key`: askedKey's).
  if (key && data.keys->contains(*key))
    return Finding{std::string(data.named->md5Name(*md5, size).value_or(kUnnamedThreat)),
                   MatchEngine::Md5, kMd5ListName};
  if (size >= contentLimit_)
    return std::nullopt; // the lists and rules do not judge it
  // The named lists: an imported MD5 entry of a file too large for the keys, a SHA-256 entry.
  if (md5 && data.named->md5MayMatchLength(size))
    if (std::optional<std::string_view> name = data.named->md5Name(*md5, size))
      return Finding{std::string(*name), MatchEngine::Md5, kNamedMd5ListName};
  if (data.named->sha256MayMatchLength(size)) {
    std::optional<platform::Sha256Digest> digest = sha256();
    if (!digest)
      problem = "no SHA-256 digest could be made";
    else if (std::optional<std::string_view> name = data.named->sha256Name(*digest, size))
      return Finding{std::string(*name), MatchEngine::Sha256, kSha256ListName};
  }
  if (content && data.rules->ruleCount() > 0) {
    RuleMatch match = data.rules->match(*content, kRuleTimeLimitSeconds);
    if (match.kind == RuleMatch::Kind::Matched)
      return Finding{std::move(match.rule), MatchEngine::Rule, kRulesListName};
    if (match.kind == RuleMatch::Kind::NotChecked)
      problem = match.why;
  }
  return std::nullopt;
}

void ContentCheck::markListed(Verdict& verdict, Finding finding,
                              std::optional<std::span<const std::uint8_t>> content) {
  // Read for the rules or as an archive alone: its digest is made now, of what was read.
  if (verdict.digest.empty() && content)
    if (std::optional<platform::Md5Digest> made = digestOf(p_.crypto.newMd5(), *content))
      verdict.digest = lowerDigestText(*made);
  if (!verdict.digest.empty() && safe_.contains(verdict.digest)) {
    verdict.safeListed = true; // marked safe by the user: no engine makes it a threat
    return;
  }
  verdict.kind = VerdictKind::Listed;
  verdict.name = std::move(finding.name);
  verdict.engine = finding.engine;
  verdict.listedIn = std::string(finding.list);
  if (finding.list == kMd5ListName)
    verdict.detection = verdict.key;
}

void ContentCheck::judge(Verdict& verdict, const DetectionData& data,
                         const std::optional<platform::Md5Digest>& md5,
                         const std::optional<platform::Sha256Digest>& sha256,
                         std::optional<std::span<const std::uint8_t>> content, RunControl* control,
                         MembersRead* members) {
  std::uint64_t size = verdict.size;
  std::optional<double> key = askedKey(data, size, md5);
  if (key)
    data.keys->prefetch(*key); // on its way while the texts below are made
  if (md5)
    verdict.digest = lowerDigestText(*md5);
  if (md5 && size < kSizeLimit) {
    verdict.lookedUp = true;
    verdict.key = fileKeyText(*md5, size);
  }
  std::string problem;
  if (std::optional<Finding> finding = find(
          data, size, md5, key, [&] { return sha256; }, content, problem)) {
    markListed(verdict, std::move(*finding), content);
    return;
  }
  if (content && archives_ &&
      looksLikeArchive(std::string_view(reinterpret_cast<const char*>(content->data()),
                                        std::min<std::size_t>(content->size(), 64 * 1024)))) {
    ArchiveLimits limits = *archives_;
    limits.maxMemberBytes = std::min(limits.maxMemberBytes, contentLimit_);
    std::optional<Finding> found;
    std::string member;
    platform::Md5Digest memberMd5{};
    bool memberMarkedSafe = false;
    bool foundDespiteAProblem = false; // another engine might have named it
    ArchiveReading reading = readArchiveMembers(
        *content, limits,
        [&](const std::string& path, std::span<const std::uint8_t> memberContent) {
          std::string memberProblem;
          bool markedSafe = false;
          found = findInMember(data, memberContent, memberProblem, memberMd5, markedSafe);
          memberMarkedSafe = memberMarkedSafe || markedSafe;
          if (found) {
            member = path;
            foundDespiteAProblem = !memberProblem.empty();
            return false;
          }
          if (!memberProblem.empty() && problem.empty())
            problem = memberProblem + " (" + path + ")";
          return true;
        },
        control);
    if (members)
      members->memberMarkedSafe = memberMarkedSafe;
    if (found) {
      if (members && !memberMarkedSafe && problem.empty() && !foundDespiteAProblem) {
        ArchiveOutcome& outcome = members->outcome.emplace();
        outcome.kind = ArchiveOutcome::Kind::MemberListed;
        outcome.member = member;
        outcome.memberMd5 = memberMd5;
        outcome.engine = found->engine;
        outcome.list = std::string(found->list);
        outcome.name = found->name;
      }
      // The archive is the file acted on: marked safe, nothing in it makes it a threat.
      markListed(verdict, std::move(*found), content);
      if (!verdict.safeListed)
        verdict.member = std::move(member);
      return;
    }
    if (reading.kind == ArchiveReading::Kind::NotChecked) {
      if (reading.why.empty()) { // cancelled
        verdict.kind = VerdictKind::NotChecked;
        verdict.cancelled = true;
        return;
      }
      if (problem.empty()) {
        // A reason of the archive's bytes and the limits: kept, where no member was passed over
        // for the safe list.
        if (members && !memberMarkedSafe && !reading.ofTheMoment) {
          ArchiveOutcome& outcome = members->outcome.emplace();
          outcome.member = reading.member;
          outcome.why = reading.why;
        }
        problem = reading.why;
        verdict.member = reading.member;
      }
    }
  }
  if (!problem.empty()) {
    verdict.kind = VerdictKind::NotChecked; // never clean
    verdict.notChecked = std::move(problem);
  }
}

std::optional<ContentCheck::Finding>
ContentCheck::findInMember(const DetectionData& data, std::span<const std::uint8_t> content,
                           std::string& problem, platform::Md5Digest& memberMd5, bool& markedSafe) {
  std::optional<platform::Md5Digest> md5 = digestOf(p_.crypto.newMd5(), content);
  if (!md5) {
    problem = "no MD5 digest could be made";
    return std::nullopt;
  }
  memberMd5 = *md5;
  if (safe_.contains(lowerDigestText(*md5))) {
    markedSafe = true;
    return std::nullopt; // marked safe by the user
  }
  return find(
      data, content.size(), md5, askedKey(data, content.size(), md5),
      [&] { return digestOf(p_.crypto.newSha256(), content); }, content, problem);
}

} // namespace quorvane::engine
