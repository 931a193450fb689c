// SPDX-License-Identifier: Apache-2.0
// The main signature table, built from vir.sig, and the holder that rebuilds it when the file
// changes. A table never changes once built: readers keep the one they took while a rebuild
// swaps in the next.
#pragma once

#include "engine/content_rules.h"
#include "engine/hash_lists.h"
#include "platform/files.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::engine {

/// Files of this many bytes or more are never read to be looked up: a scan counts them, a guard
/// lets them run, unchecked by their content.
inline constexpr std::uint64_t kSizeLimit = 5242880;

class SignatureTable {
public:
  /// The empty table: count 0, one slot holding 0; no file length can match.
  SignatureTable() : slots_(1, 0.0), directory_(2, 0), lengths_(std::in_place) {}
  /// The keys in any order; they are sorted when they are not in ascending order already.
  /// `lengths` are the file lengths the key texts carry, or nothing when some key has none
  /// (then any length may match).
  explicit SignatureTable(std::vector<double> keys,
                          std::optional<std::vector<std::uint64_t>> lengths = std::nullopt);

  /// The table of keys already in ascending order and of the distinct lengths they carry, in
  /// ascending order (as keys() and lengths() give them back); nothing when they are not so.
  static std::optional<SignatureTable>
  ofSortedParts(std::vector<double> keys, std::optional<std::vector<std::uint64_t>> lengths,
                bool arrivedSorted);

  std::int32_t signatureCount() const { return static_cast<std::int32_t>(slots_.size() - 1); }
  /// True when at least one line was a key (junk and blank lines load as 0, which matches no
  /// file).
  bool holdsAnyKey() const { return signatureCount() > 0 && slots_[slots_.size() - 2] > 0.0; }
  /// Entries 0..count-1 in ascending order, then one slot holding 0.
  std::span<const double> slots() const { return slots_; }
  bool contains(double key) const;
  /// Starts fetching from memory what contains(key) reads first, for a caller with other work to
  /// do before it asks: with a million keys that read is a miss of every cache.
  void prefetch(double key) const {
    if (!presence_.empty())
      __builtin_prefetch(&presence_[presencePlace(key) / 64]);
  }
  /// False only when no listed key carries this file length: such a file need not be read.
  bool mayMatchLength(std::uint64_t length) const;
  bool filtersLengths() const { return lengths_.has_value(); }
  /// The entries without the closing slot, ascending.
  std::span<const double> keys() const { return std::span(slots_).first(slots_.size() - 1); }
  /// The distinct lengths the keys carry, ascending (empty when the filter is off).
  std::span<const std::uint64_t> lengths() const {
    return lengths_ ? std::span<const std::uint64_t>(*lengths_) : std::span<const std::uint64_t>();
  }
  std::size_t distinctLengths() const { return lengths_ ? lengths_->size() : 0; }
  /// False when the keys had to be sorted.
  bool arrivedSorted() const { return arrivedSorted_; }
  std::size_t memoryBytes() const {
    return slots_.capacity() * sizeof(double) + directory_.capacity() * sizeof(std::uint32_t) +
           (lengths_ ? lengths_->capacity() * sizeof(std::uint64_t) : 0) +
           shortLengths_.capacity() * sizeof(std::uint64_t) +
           presence_.capacity() * sizeof(std::uint64_t);
  }

private:
  /// Lengths below this are also kept as one bit each, once there are many of them: a look-up
  /// per file then costs one memory access instead of a search through the list.
  static constexpr std::uint64_t kShortLength = std::uint64_t{1} << 23;
  static constexpr std::size_t kManyLengths = 4096;

  std::vector<double> slots_;
  /// Where each stretch of key values starts among the entries: the values from the lowest
  /// entry to the highest are cut into equal stretches (about kEntriesPerStretch entries each,
  /// for digests spread evenly), and directory_[s] is the first entry of stretch s or a later
  /// one. contains() searches only the stretch its key falls in: two or three memory accesses
  /// instead of one for each of the twenty halvings of the whole table, whatever the keys (keys
  /// bunched together make long stretches, still searched by halving).
  static constexpr std::size_t kEntriesPerStretch = 8;
  std::vector<std::uint32_t> directory_;
  double lowest_ = 0.0;       ///< the first entry's value
  double stretchScale_ = 0.0; ///< stretches per unit of key value
  std::size_t stretchOf(double key) const;
  void buildDirectory(); ///< of slots_ before the closing slot is added
  /// What every table derives from its sorted keys and lengths: the short-length bits, the
  /// directory and the closing slot.
  void finishBuilding();
  /// Bits for a table too large for the processor's caches, about kPresenceBitsPerEntry for
  /// each entry, set at the places its entries' values fall on: a value whose bit is clear is
  /// no entry's, told with one memory access instead of a directory's and a stretch's. Most
  /// files a scan looks up are listed nowhere. Empty for a smaller table.
  static constexpr std::size_t kPresenceFrom = 65536;
  static constexpr std::size_t kPresenceBitsPerEntry = 16;
  std::vector<std::uint64_t> presence_;
  unsigned presenceShift_ = 64; ///< a value's place: its mixed bits shifted right by this
  std::size_t presencePlace(double key) const;
  void buildPresence(); ///< of slots_ before the closing slot is added
  std::optional<std::vector<std::uint64_t>> lengths_; ///< sorted, distinct
  std::vector<std::uint64_t> shortLengths_; ///< bit n set: length n listed (empty: not kept)
  bool arrivedSorted_ = true;
};

/// The table of a vir.sig text: one key per line (lines end in LF, CR LF or CR; a byte-order
/// mark at the start is skipped); a blank or non-numeric line is an entry 0. The lengths after the
/// keys' points are kept for the length filter, which a key without a length turns off.
SignatureTable parseSignatureTable(std::string_view text);

/// Everything a check matches a file against, taken at one moment: the keys, the named lists
/// and the content rules. A check, and a scan that pins it, uses one snapshot throughout.
struct DetectionData {
  std::shared_ptr<const SignatureTable> keys;
  std::shared_ptr<const NamedHashes> named;
  std::shared_ptr<const RuleSet> rules;
  /// What the keys and the named lists are known by in every process: the versions of the files
  /// they were read from.
  SetIdentity lists{};
  bool operator==(const DetectionData&) const = default;
};

/// The application's current signature table, built from the downloaded vir.sig and the user's
/// own list beside it (user.sig, the keys `sig add` adds), which no update replaces; with it the
/// named lists beside them (user.hdb, user.hsb) and the content rules of the rules folder.
class SignatureDatabase {
public:
  SignatureDatabase(platform::FileSystem& files, std::string virSigPath);

  /// Builds the table from vir.sig and user.sig now, and the named lists and rules; a missing or
  /// unreadable file adds no keys.
  void loadSignatureTable();
  /// The periodic rebuild: reloads what changed (size, time or identity), appeared or went: the
  /// table, the named lists, the rules. Returns true when anything was replaced.
  bool reloadSignatureTableTick();
  /// The table to look keys up in; it stays valid and unchanged while held.
  std::shared_ptr<const SignatureTable> current() const;
  /// Everything checks match against now.
  DetectionData detectionData() const;
  /// The rules' library: its folder and the problems of its last load.
  const RuleLibrary& rules() const { return rules_; }
  /// How many of the current table's entries came from vir.sig (the user's keys left out).
  std::int32_t downloadedSignatureCount() const;

private:
  platform::FileSystem& files_;
  std::string path_;
  std::string userPath_;
  mutable std::mutex mutex_;
  std::shared_ptr<const SignatureTable> table_;
  std::optional<platform::FileStatus> source_;     ///< the vir.sig version the table came from
  std::optional<platform::FileStatus> userSource_; ///< the user.sig version it came from
  std::int32_t downloadedCount_ = 0;
  std::string md5NamesPath_, sha256ListPath_;
  std::shared_ptr<const NamedHashes> named_;
  std::optional<platform::FileStatus> md5NamesSource_, sha256ListSource_;
  RuleLibrary rules_;

  void loadKeys();
  void loadNamedLists();
  bool namedListsChanged();
};

} // namespace quorvane::engine
