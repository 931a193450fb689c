// SPDX-License-Identifier: Apache-2.0
// The main signature table.
#include "engine/sigtable.h"

#include "app/appfolder.h"
#include "engine/filekey.h"
#include "engine/keys_snapshot.h"
#include "engine/line_splitter.h"
#include "engine/lookup.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <system_error>

namespace quorvane::engine {
namespace {

/// Sorts file lengths by their bits, 16 at a time, in as many passes as the largest needs (two
/// for lengths below 4 GB): a million lengths take a few milliseconds instead of a comparison
/// sort's tens.
void sortLengths(std::vector<std::uint64_t>& values) {
  if (values.size() < 2)
    return;
  std::uint64_t largest = *std::max_element(values.begin(), values.end());
  std::vector<std::uint64_t> other(values.size());
  for (int shift = 0; shift < 64 && (largest >> shift) != 0; shift += 16) {
    std::vector<std::size_t> start(65537, 0);
    for (std::uint64_t v : values)
      ++start[((v >> shift) & 0xFFFF) + 1];
    for (std::size_t i = 1; i < start.size(); ++i)
      start[i] += start[i - 1];
    for (std::uint64_t v : values)
      other[start[(v >> shift) & 0xFFFF]++] = v;
    values.swap(other);
  }
}

constexpr std::size_t kReadPiece = 1 << 20;

} // namespace

SignatureTable::SignatureTable(std::vector<double> keys,
                               std::optional<std::vector<std::uint64_t>> lengths)
    : slots_(std::move(keys)), lengths_(std::move(lengths)) {
  if (lengths_) {
    sortLengths(*lengths_);
    lengths_->erase(std::unique(lengths_->begin(), lengths_->end()), lengths_->end());
    lengths_->shrink_to_fit();
  }
  if (!std::is_sorted(slots_.begin(), slots_.end())) {
    std::sort(slots_.begin(), slots_.end());
    arrivedSorted_ = false;
  }
  finishBuilding();
}

std::optional<SignatureTable>
SignatureTable::ofSortedParts(std::vector<double> keys,
                              std::optional<std::vector<std::uint64_t>> lengths,
                              bool arrivedSorted) {
  // NaN is not ordered: is_sorted alone would pass it wherever it stood. One pass: each key is a
  // number no lower than the one before it.
  auto ordered = [&] {
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (std::isnan(keys[i]) || (i > 0 && keys[i] < keys[i - 1]))
        return false;
    return true;
  };
  if (!ordered() ||
      (lengths && std::adjacent_find(lengths->begin(), lengths->end(),
                                     std::greater_equal<>()) != lengths->end()) ||
      keys.size() >= std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  SignatureTable table;
  table.slots_ = std::move(keys);
  table.lengths_ = std::move(lengths);
  table.arrivedSorted_ = arrivedSorted;
  table.finishBuilding();
  return table;
}

void SignatureTable::finishBuilding() {
  shortLengths_.clear();
  if (lengths_ && lengths_->size() >= kManyLengths) {
    shortLengths_.assign(kShortLength / 64, 0);
    for (std::uint64_t length : *lengths_) {
      if (length >= kShortLength)
        break;
      shortLengths_[length / 64] |= std::uint64_t{1} << (length % 64);
    }
  }
  // The bits of absent keys are set while the directory is built: each costs some milliseconds
  // for a million keys, and a scan waits for both.
  std::future<void> presence;
  if (slots_.size() >= kPresenceFrom) {
    try {
      presence = std::async(std::launch::async, [this] { buildPresence(); });
    } catch (const std::system_error&) {
      buildPresence(); // no thread to spare
    }
  } else {
    buildPresence();
  }
  buildDirectory();
  if (presence.valid())
    presence.get();
  slots_.push_back(0.0);
  slots_.shrink_to_fit(); // a loader may have reserved room by estimate
}

std::size_t SignatureTable::presencePlace(double key) const {
  if (key == 0.0)
    key = 0.0; // -0 is equal to 0, and must fall on its place
  std::uint64_t bits = std::bit_cast<std::uint64_t>(key);
  bits ^= bits >> 31;
  bits *= 0x9E3779B97F4A7C15ULL;
  bits ^= bits >> 29;
  return static_cast<std::size_t>(bits >> presenceShift_);
}

void SignatureTable::buildPresence() {
  presence_.clear();
  presenceShift_ = 64;
  const std::size_t count = slots_.size();
  if (count < kPresenceFrom)
    return;
  unsigned placeBits = 6;
  while ((std::size_t{1} << placeBits) < count * kPresenceBitsPerEntry)
    ++placeBits;
  presenceShift_ = 64 - placeBits;
  presence_.assign((std::size_t{1} << placeBits) / 64, 0);
  for (double key : slots_) {
    const std::size_t place = presencePlace(key);
    presence_[place / 64] |= std::uint64_t{1} << (place % 64);
  }
}

void SignatureTable::buildDirectory() {
  directory_.clear();
  const std::size_t count = slots_.size();
  // One stretch for few entries, or for a range of values that is not a finite number apart
  // (an infinite key): the whole table is halved.
  std::size_t stretches = 1;
  lowest_ = count > 0 ? slots_.front() : 0.0;
  const double range = count > 0 ? slots_.back() - lowest_ : 0.0;
  if (count >= 2 * kEntriesPerStretch && std::isfinite(range) && range > 0.0)
    while (stretches * kEntriesPerStretch < count)
      stretches *= 2;
  stretchScale_ = stretches > 1 ? static_cast<double>(stretches) / range : 0.0;
  if (!std::isfinite(stretchScale_)) { // a range too small to divide by
    stretches = 1;
    stretchScale_ = 0.0;
  }
  directory_.assign(stretches + 1, static_cast<std::uint32_t>(count));
  // stretchOf never falls as the value rises: each stretch's entries follow the last one's.
  for (std::size_t at = count; at-- > 0;)
    directory_[stretchOf(slots_[at])] = static_cast<std::uint32_t>(at);
  for (std::size_t s = stretches; s-- > 0;)
    directory_[s] = std::min(directory_[s], directory_[s + 1]);
}

std::size_t SignatureTable::stretchOf(double key) const {
  const double at = (key - lowest_) * stretchScale_;
  const std::size_t last = directory_.size() - 2;
  if (!(at > 0.0)) // below the lowest, or a single stretch
    return 0;
  return at >= static_cast<double>(last) ? last : static_cast<std::size_t>(at);
}

bool SignatureTable::contains(double key) const {
  if (std::isnan(key)) // equal to nothing, as the halving finds
    return false;
  if (!presence_.empty()) {
    const std::size_t place = presencePlace(key);
    if (!((presence_[place / 64] >> (place % 64)) & 1))
      return false;
  }
  // Equal values fall in the same stretch, so an entry equal to the key lies in the key's.
  const std::size_t stretch = stretchOf(key);
  const auto first = slots_.begin() + directory_[stretch];
  const auto end = slots_.begin() + directory_[stretch + 1];
  return std::binary_search(first, end, key);
}

bool SignatureTable::mayMatchLength(std::uint64_t length) const {
  if (!lengths_)
    return true;
  if (length < kShortLength && !shortLengths_.empty())
    return (shortLengths_[length / 64] >> (length % 64)) & 1;
  return std::binary_search(lengths_->begin(), lengths_->end(), length);
}

/// Collects the keys of vir.sig lines and the lengths they carry.
class KeyCollector {
public:
  void add(std::string_view line) {
    double key = keyTextToNumber(line);
    keys_.push_back(key);
    if (key == 0.0 || !lengths_)
      return; // a blank or non-numeric line never matches a file, whatever its length
    if (auto length = keyTextLength(line))
      lengths_->push_back(*length);
    else
      lengths_.reset(); // a key without a length: any file may match it
  }
  bool empty() const { return keys_.empty(); }
  std::size_t size() const { return keys_.size(); }
  void reserve(std::size_t keys) {
    keys_.reserve(keys);
    if (lengths_)
      lengths_->reserve(keys);
  }
  /// Adds the keys another collector took from the lines after this one's.
  void append(KeyCollector&& later) {
    keys_.insert(keys_.end(), later.keys_.begin(), later.keys_.end());
    if (!later.lengths_)
      lengths_.reset();
    if (lengths_)
      lengths_->insert(lengths_->end(), later.lengths_->begin(), later.lengths_->end());
  }
  SignatureTable build() { return SignatureTable(std::move(keys_), std::move(lengths_)); }

private:
  std::vector<double> keys_;
  std::optional<std::vector<std::uint64_t>> lengths_{std::in_place};
};

namespace {

/// The keys of one run of whole lines of vir.sig; `textStart` when the run opens the file.
KeyCollector collectKeys(std::string_view lines, bool textStart) {
  KeyCollector keys;
  LineSplitter splitter(textStart);
  auto add = [&](std::string_view line) { keys.add(line); };
  splitter.feed(lines, add);
  splitter.finish(add);
  return keys;
}

/// The keys of the file at `path` with the status `status`; nothing when it cannot be read.
/// The file is read in pieces, cut after their last line feed (a line feed ends a line whatever
/// came before it), and the runs of whole lines are converted on two threads while the next
/// piece is read. The whole text never sits in memory; the keys are joined in file order.
std::optional<KeyCollector> collectFileKeys(platform::FileSystem& files, const std::string& path,
                                            const platform::FileStatus& status) {
  auto file = files.openRead(path);
  if (!file)
    return std::nullopt;
  constexpr std::size_t kAtOnce = 2;
  KeyCollector all;
  std::deque<std::pair<std::future<KeyCollector>, std::size_t>> converting; // and its bytes
  auto joinOldest = [&] {
    KeyCollector keys = converting.front().first.get();
    if (all.empty() && converting.front().second > 0) {
      // Room for the whole file's keys, judged by the first piece, and the closing slot: the
      // table is not left with twice the room it needs.
      double perByte = static_cast<double>(keys.size()) / converting.front().second;
      all.reserve(static_cast<std::size_t>(perByte * status.size * 1.02) + 64);
    }
    all.append(std::move(keys));
    converting.pop_front();
  };
  std::string carry;
  std::vector<char> buffer(kReadPiece);
  bool ok = true, textStart = true;
  for (;;) {
    auto n = (*file)->read(buffer.data(), buffer.size());
    if (!n) {
      ok = false;
      break;
    }
    if (*n == 0)
      break;
    std::string_view piece(buffer.data(), *n);
    std::size_t cut = piece.rfind('\n');
    if (cut == std::string_view::npos) {
      carry.append(piece); // a line longer than a piece: it goes with the next one
      continue;
    }
    std::string lines = std::move(carry);
    lines.append(piece.substr(0, cut + 1));
    carry.assign(piece.substr(cut + 1));
    if (converting.size() >= kAtOnce)
      joinOldest();
    std::size_t bytes = lines.size();
    converting.emplace_back(std::async(std::launch::async, collectKeys, std::move(lines), textStart),
                            bytes);
    textStart = false;
  }
  while (!converting.empty())
    joinOldest();
  if (!ok)
    return std::nullopt;
  all.append(collectKeys(carry, textStart)); // the last line, when it has no end
  return all;
}

} // namespace

SignatureTable parseSignatureTable(std::string_view text) {
  return collectKeys(text, true).build();
}

SignatureDatabase::SignatureDatabase(platform::FileSystem& files, std::string virSigPath)
    : files_(files), path_(std::move(virSigPath)),
      userPath_(platform::joinPath(app::folderOf(path_), app::kUserSigFile)),
      table_(std::make_shared<const SignatureTable>()),
      md5NamesPath_(platform::joinPath(app::folderOf(path_), kMd5NamesFile)),
      sha256ListPath_(platform::joinPath(app::folderOf(path_), kSha256ListFile)),
      named_(std::make_shared<const NamedHashes>()),
      rules_(files, platform::joinPath(app::folderOf(path_), kRulesFolder)) {}

namespace {

/// Whether the file's version now differs from the one loaded (or it appeared or went).
bool versionChanged(const platform::ErrorOr<platform::FileStatus>& now,
                    const std::optional<platform::FileStatus>& loaded) {
  return now ? !loaded || !loaded->sameVersionAs(*now) : loaded.has_value();
}

} // namespace

void SignatureDatabase::loadNamedLists() {
  auto read = [&](const std::string& path, std::optional<platform::FileStatus>& version) {
    version.reset();
    auto status = files_.status(path);
    if (!status)
      return std::string();
    auto text = files_.readFile(path);
    if (!text)
      return std::string();
    version = *status;
    return std::move(*text);
  };
  std::optional<platform::FileStatus> md5Source, sha256Source;
  std::string md5Names = read(md5NamesPath_, md5Source);
  std::string sha256List = read(sha256ListPath_, sha256Source);
  auto named = std::make_shared<const NamedHashes>(NamedHashes::fromTexts(md5Names, sha256List));
  std::lock_guard lock(mutex_);
  named_ = std::move(named);
  md5NamesSource_ = md5Source;
  sha256ListSource_ = sha256Source;
}

bool SignatureDatabase::namedListsChanged() {
  auto md5Status = files_.status(md5NamesPath_);
  auto sha256Status = files_.status(sha256ListPath_);
  std::lock_guard lock(mutex_);
  return versionChanged(md5Status, md5NamesSource_) ||
         versionChanged(sha256Status, sha256ListSource_);
}

void SignatureDatabase::loadSignatureTable() {
  loadNamedLists();
  rules_.loadRules();
  loadKeys();
}

void SignatureDatabase::loadKeys() {
  // A missing or unreadable file adds no keys (and leaves no version to compare with).
  auto readKeys = [&](const std::string& path, std::optional<platform::FileStatus>& version) {
    version.reset();
    auto status = files_.status(path);
    std::optional<KeyCollector> keys = status ? collectFileKeys(files_, path, *status) : std::nullopt;
    if (keys)
      version = *status;
    return keys;
  };
  auto versionOf = [](const std::optional<platform::FileStatus>& status) {
    return status ? std::optional(status->version()) : std::nullopt;
  };
  std::optional<platform::FileStatus> source, userSource;
  // The table as built before from these very versions of the files, when it was kept.
  auto status = files_.status(path_);
  auto userStatus = files_.status(userPath_);
  if (status)
    source = *status;
  if (userStatus)
    userSource = *userStatus;
  const std::string folder = app::folderOf(path_);
  std::optional<LoadedKeys> loaded =
      readKeysSnapshot(files_, folder, {versionOf(source), versionOf(userSource)});
  if (!loaded) {
    std::optional<KeyCollector> keys = readKeys(path_, source);
    std::int32_t downloaded = keys ? static_cast<std::int32_t>(keys->size()) : 0;
    if (!keys)
      keys.emplace();
    // The user's own keys join the downloaded ones.
    if (std::optional<KeyCollector> userKeys = readKeys(userPath_, userSource))
      keys->append(std::move(*userKeys));
    loaded.emplace(LoadedKeys{keys->build(), downloaded});
    storeKeysSnapshot(files_, folder, *loaded, {versionOf(source), versionOf(userSource)});
  }
  // Built aside; lookups keep using the previous table until the swap.
  auto table = std::make_shared<const SignatureTable>(std::move(loaded->table));
  std::lock_guard lock(mutex_);
  table_ = std::move(table);
  source_ = source;
  userSource_ = userSource;
  downloadedCount_ = loaded->downloadedCount;
}

bool SignatureDatabase::reloadSignatureTableTick() {
  bool replaced = rules_.reloadRulesTick();
  if (namedListsChanged()) {
    loadNamedLists();
    replaced = true;
  }
  auto status = files_.status(path_);
  auto userStatus = files_.status(userPath_);
  {
    std::lock_guard lock(mutex_);
    if (!versionChanged(status, source_) && !versionChanged(userStatus, userSource_))
      return replaced; // unchanged, or still missing
  }
  loadKeys();
  return true;
}

std::shared_ptr<const SignatureTable> SignatureDatabase::current() const {
  std::lock_guard lock(mutex_);
  return table_;
}

DetectionData SignatureDatabase::detectionData() const {
  std::shared_ptr<const RuleSet> rules = rules_.current();
  std::lock_guard lock(mutex_);
  std::string sources;
  for (const std::optional<platform::FileStatus>* source :
       {&source_, &userSource_, &md5NamesSource_, &sha256ListSource_}) {
    platform::FileVersion version = *source ? (*source)->version() : platform::FileVersion{};
    sources += std::to_string(version.device) + ":" + std::to_string(version.inode) + ":" +
               std::to_string(version.size) + ":" + std::to_string(version.modifiedNs) + ":" +
               std::to_string(version.changedNs) + "|";
  }
  return {table_, named_, std::move(rules), identityOf(sources)};
}

std::int32_t SignatureDatabase::downloadedSignatureCount() const {
  std::lock_guard lock(mutex_);
  return downloadedCount_;
}

} // namespace quorvane::engine
