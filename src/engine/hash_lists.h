// SPDX-License-Identifier: Apache-2.0
// Hash lists with names, in the layouts administrators already keep: "md5:size:name" lines (the
// .hdb layout) and "sha256:size:name" lines (the .hsb layout). Imported MD5 entries become keys
// of the user's list (user.sig, vir.sig's layout) and their names are kept in user.hdb beside
// it; SHA-256 entries make a second table, user.hsb, looked up only for files of a listed
// length.
#pragma once

#include "platform/crypto.h"
#include "platform/files.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvane::engine {

/// The files beside vir.sig: the names of MD5 keys, and the SHA-256 list.
inline constexpr const char* kMd5NamesFile = "user.hdb";
inline constexpr const char* kSha256ListFile = "user.hsb";

/// The longest name an entry may carry, in bytes.
inline constexpr std::size_t kLongestHashListName = 1024;

/// One entry of a hash list.
struct HashListEntry {
  enum class Kind { Md5, Sha256 };
  Kind kind = Kind::Md5;
  std::string digest; ///< lower-case hexadecimal: 32 digits (Md5) or 64 (Sha256)
  std::uint64_t size = 0;
  std::string name; ///< UTF-8 text without "|", ":" or control characters (line ends included)
};

/// One line of a hash list: the entry, or why the line is not one (a problem text); nothing for
/// a blank line or a comment ("#" first). A line is "digest:size:name" with blanks around it
/// ignored: the digest 32 (MD5) or 64 (SHA-256) hexadecimal digits of either case; the size in
/// decimal bytes, below 2^63 ("*", any size, is refused); the name as HashListEntry says, at most
/// kLongestHashListName bytes. A fourth field, the lowest engine level a list asks for, must be
/// a number and is ignored.
using HashListLine = std::variant<HashListEntry, std::string>;
std::optional<HashListLine> parseHashListLine(std::string_view line);

/// A bad line of a list, with its number from 1.
struct HashListProblem {
  std::size_t line = 0;
  std::string message;
};

/// The entries of a whole list text and its bad lines.
struct ParsedHashList {
  std::vector<HashListEntry> entries;
  std::vector<HashListProblem> problems;
};
ParsedHashList parseHashList(std::string_view text);

/// The named lists as loaded: names of MD5 entries and the SHA-256 table, both keyed by digest
/// and size. Immutable once built.
class NamedHashes {
public:
  NamedHashes() = default;
  /// From the texts of user.hdb and user.hsb (bad lines are left out).
  static NamedHashes fromTexts(std::string_view md5Names, std::string_view sha256List);

  /// The name of an MD5 entry, when a list names this digest and size.
  std::optional<std::string_view> md5Name(const platform::Md5Digest& digest,
                                          std::uint64_t size) const;
  /// True when some named MD5 entry carries this length.
  bool md5MayMatchLength(std::uint64_t size) const;
  /// True when some SHA-256 entry carries this length: only such files are hashed with SHA-256.
  bool sha256MayMatchLength(std::uint64_t size) const;
  /// The name of the SHA-256 entry of this digest and size.
  std::optional<std::string_view> sha256Name(const platform::Sha256Digest& digest,
                                             std::uint64_t size) const;
  std::size_t md5Count() const;
  std::size_t sha256Count() const;

private:
  /// The name of the entry of `entries` (sorted) with this digest and size.
  template <typename Entries, typename Digest>
  std::optional<std::string_view> nameIn(const Entries& entries, const Digest& digest,
                                         std::uint64_t size) const;

  template <std::size_t Size> struct Entry {
    std::array<std::uint8_t, Size> digest{};
    std::uint64_t size = 0;
    std::uint32_t nameOffset = 0, nameLength = 0; ///< in names_
  };
  using Md5Entry = Entry<16>;
  using Sha256Entry = Entry<32>;
  std::vector<Md5Entry> md5_;       ///< sorted by digest and size
  std::vector<Sha256Entry> sha256_; ///< sorted by digest and size
  std::vector<std::uint64_t> md5Lengths_, sha256Lengths_; ///< sorted, distinct
  std::string names_;               ///< every distinct name once, back to back
};

/// What an import did.
struct HashListImport {
  std::size_t md5Added = 0;    ///< entries new to the lists
  std::size_t sha256Added = 0;
  std::size_t alreadyListed = 0;
  /// Entries that no size limit lets match: at or above `contentSizeLimit`.
  std::size_t beyondSizeLimit = 0;
  std::vector<std::pair<std::string, HashListProblem>> problems; ///< (source, bad line)
};

/// Merges the entries of list texts ((source name, text) pairs) into the application folder's
/// user.sig (keys), user.hdb and user.hsb, each rewritten whole by rename under the data-files
/// lock, so a reader sees the old or the new list and a concurrent import loses nothing. An entry
/// already listed (same digest and size) keeps the name it has. The bad lines of the texts are
/// returned and the rest imported; a folder list holding a line that is not an entry (which a
/// rewrite would lose) is an error naming it, and nothing is written.
platform::ErrorOr<HashListImport>
importHashLists(platform::FileSystem& files, const std::string& appFolder,
                const std::vector<std::pair<std::string, std::string>>& lists,
                std::uint64_t contentSizeLimit);

} // namespace quorvane::engine
