// SPDX-License-Identifier: Apache-2.0
// Hash lists with names: reading "digest:size:name" lines, the loaded lists' lookups, and the
// import that merges lists into the application folder.
#include "engine/hash_lists.h"

#include "app/appfolder.h"
#include "app/text.h"
#include "engine/filekey.h"
#include "engine/line_splitter.h"
#include "engine/sigtools.h"
#include "platform/platform.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

namespace quorvane::engine {
namespace {

// The digit count alone decides the kind: 32 is MD5 and 64 is SHA-256. A SHA-1 length of 40 is
// refused with its own message.
constexpr std::size_t kMd5Digits = 32;
constexpr std::size_t kSha1Digits = 40;
constexpr std::size_t kSha256Digits = 64;
// This is 2^63 − 1, so any size sizeOf accepts also fits a std::int64_t.
constexpr std::uint64_t kLargestSize = std::numeric_limits<std::int64_t>::max(); // below 2^63

// The cast to unsigned char is needed because std::isxdigit is undefined for negative char values
// other than EOF.
bool isHexDigit(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

/// Why a name cannot be kept, or nothing when it can.
std::optional<std::string> nameProblem(std::string_view name) {
  if (name.empty())
    return "the name is missing";
  if (name.size() > kLongestHashListName)
    return "the name is longer than " + std::to_string(kLongestHashListName) + " bytes";
  // Walks the name one UTF-8 character at a time, so the control-character checks see lead bytes
  // only and never continuation bytes.
  for (std::size_t i = 0; i < name.size();) {
    auto byte = static_cast<unsigned char>(name[i]);
    if (byte == '|')
      return "the name holds \"|\"";
    // A length of 0 from wellFormedUtf8Length is taken as a byte sequence that is not well-formed
    // UTF-8.
    std::size_t length = app::wellFormedUtf8Length(name.substr(i));
    if (length == 0)
      return "the name is not UTF-8 text";
    // The C1 controls U+0080 to U+009F are encoded as 0xC2 followed by 0x80 to 0x9F. For example,
    // U+0085 is C2 85, which is refused here.
    bool c1Control = length == 2 && byte == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0;
    if (byte < 0x20 || byte == 0x7F || c1Control)
      return "the name holds a control character";
    i += length;
  }
  return std::nullopt;
}

// The checks run in order: empty, then non-hex, then length. So "xyz" reports "not hexadecimal"
// rather than a digit count, and 39 hex digits reports "the digest has 39 digits".
std::optional<std::string> digestProblem(std::string_view digest) {
  if (digest.empty())
    return "the digest is missing";
  if (!std::all_of(digest.begin(), digest.end(), isHexDigit))
    return "the digest is not hexadecimal";
  if (digest.size() == kSha1Digits)
    return "SHA-1 digests are not supported: give the MD5 (32 digits) or SHA-256 (64 digits)";
  if (digest.size() != kMd5Digits && digest.size() != kSha256Digits)
    return "the digest has " + std::to_string(digest.size()) +
           " digits: an MD5 has 32, a SHA-256 64";
  return std::nullopt;
}

/// The size field read, or why it is not a size.
std::variant<std::uint64_t, std::string> sizeOf(std::string_view field) {
  if (field.empty())
    return std::string("the size is missing");
  if (field == "*")
    return std::string("\"*\" (any size) is not supported: give the file's size in bytes");
  std::uint64_t size = 0;
  // The parse runs first, but its result is only trusted after the digits-only test. That test
  // refuses signs, blanks and other characters. Leading zeros pass, so "007" reads as 7.
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), size);
  bool digitsOnly =
      std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digitsOnly)
    return std::string("the size is not a decimal number of bytes");
  // "9223372036854775808" parses but exceeds kLargestSize. A 20-digit value like
  // "99999999999999999999" fails from_chars with result_out_of_range. Both give the "too large"
  // message.
  if (error != std::errc() || end != field.data() + field.size() || size > kLargestSize)
    return std::string("the size is too large (at most ") + std::to_string(kLargestSize) + ")";
  return size;
}

/// The bytes of a digest's hexadecimal digits (checked before).
template <std::size_t Size> std::array<std::uint8_t, Size> digestBytes(std::string_view hex) {
  std::array<std::uint8_t, Size> bytes{};
  // Byte i comes from hex digits 2i and 2i+1, and base-16 from_chars accepts either case. For
  // example, "0a1B" gives 0x0a, 0x1b. The bound on hex.size() stops reads past a short text,
  // leaving the bytes it cannot fill at zero.
  for (std::size_t i = 0; i < Size && 2 * i + 2 <= hex.size(); ++i)
    std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, bytes[i], 16);
  return bytes;
}

/// Feeds every line of a text, cut as vir.sig's lines are, with its number from 1.
template <typename Fn> void forEachLine(std::string_view text, Fn&& line) {
  std::size_t number = 0;
  LineSplitter splitter;
  // The same numbering callback goes to both feed and finish, so numbers continue across the two
  // calls and count every line the splitter yields, blank and comment lines included.
  auto numbered = [&](std::string_view cut) { line(++number, cut); };
  splitter.feed(text, numbered);
  splitter.finish(numbered);
}

} // namespace

std::optional<HashListLine> parseHashListLine(std::string_view line) {
  line = app::trimBlanks(line);
  if (line.empty() || line.front() == '#')
    return std::nullopt;
  std::vector<std::string_view> fields;
  // When no colon remains, find gives npos and substr clamps to the end, so the last field is the
  // rest of the line. For example, "d:12:Foo" gives three fields and "d" gives one.
  for (std::size_t start = 0;;) {
    std::size_t colon = line.find(':', start);
    fields.push_back(line.substr(start, colon - start));
    if (colon == std::string_view::npos)
      break;
    start = colon + 1;
  }
  if (fields.size() < 2)
    return HashListLine(std::string("not a hash list line (digest:size:name)"));
  if (fields.size() > 4)
    return HashListLine(std::string("too many fields (digest:size:name, with at most a fourth: "
                                    "the lowest engine level); a name holds no \":\""));
  if (auto problem = digestProblem(fields[0]))
    return HashListLine(*problem);
  auto size = sizeOf(fields[1]);
  if (auto* problem = std::get_if<std::string>(&size))
    return HashListLine(*problem);
  // With exactly two fields the name is passed as empty and refused as missing. The name is
  // therefore required, and fields[2] always exists further down.
  if (auto problem = nameProblem(fields.size() > 2 ? fields[2] : std::string_view()))
    return HashListLine(*problem);
  // The fourth field must be one or more decimal digits. Apart from that check, its value is not
  // used.
  if (fields.size() == 4 &&
      (fields[3].empty() || !std::all_of(fields[3].begin(), fields[3].end(),
                                         [](char c) { return c >= '0' && c <= '9'; })))
    return HashListLine(std::string("the fourth field (the lowest engine level) is not a number"));
  HashListEntry entry;
  entry.kind =
      fields[0].size() == kMd5Digits ? HashListEntry::Kind::Md5 : HashListEntry::Kind::Sha256;
  // Lower-casing makes two case variants of one digest the same map key in importHashLists, and
  // the same text in lists written back.
  entry.digest = app::toLower(fields[0]);
  entry.size = std::get<std::uint64_t>(size);
  entry.name = std::string(fields[2]);
  return HashListLine(std::move(entry));
}

ParsedHashList parseHashList(std::string_view text) {
  ParsedHashList parsed;
  // A line that parses to nothing (blank or comment) is skipped, but it still advances the number,
  // so problem numbers match the text's own lines.
  forEachLine(text, [&](std::size_t number, std::string_view line) {
    std::optional<HashListLine> read = parseHashListLine(line);
    if (!read)
      return;
    if (auto* entry = std::get_if<HashListEntry>(&*read))
      parsed.entries.push_back(std::move(*entry));
    else
      parsed.problems.push_back({number, std::move(std::get<std::string>(*read))});
  });
  return parsed;
}

// Each line's kind comes from its digit count, not from which text holds it, so a 32-digit line in
// the SHA-256 text still lands in md5_. Bad lines are dropped without a report.
NamedHashes NamedHashes::fromTexts(std::string_view md5Names, std::string_view sha256List) {
  NamedHashes hashes;
  std::unordered_map<std::string, std::uint32_t> nameOffsets; // each name stored once
  // Each distinct name is appended to names_ once and reused by offset. For example, names "A",
  // "Bee", "A" give names_ "ABee" with offsets 0, 1, 0.
  auto place = [&](const std::string& name) -> std::optional<std::uint32_t> {
    if (auto known = nameOffsets.find(name); known != nameOffsets.end())
      return known->second;
    // Offsets and lengths are 32-bit. A name that would end past 2^32 − 1 bytes drops its entry
    // rather than wrapping.
    if (hashes.names_.size() + name.size() > std::numeric_limits<std::uint32_t>::max())
      return std::nullopt; // past what an offset holds: the entry is left out
    auto offset = static_cast<std::uint32_t>(hashes.names_.size());
    hashes.names_ += name;
    nameOffsets.emplace(name, offset);
    return offset;
  };
  // The MD5 names text is read before the SHA-256 text. That read order decides which duplicate
  // keeps its name in finish.
  for (std::string_view text : {md5Names, sha256List}) {
    for (const HashListEntry& entry : parseHashList(text).entries) {
      std::optional<std::uint32_t> offset = place(entry.name);
      if (!offset)
        continue;
      auto length = static_cast<std::uint32_t>(entry.name.size());
      if (entry.kind == HashListEntry::Kind::Md5)
        hashes.md5_.push_back({digestBytes<16>(entry.digest), entry.size, *offset, length});
      else
        hashes.sha256_.push_back({digestBytes<32>(entry.digest), entry.size, *offset, length});
    }
  }
  // Sorted by digest and size; of entries listed twice the first one read keeps its name.
  auto finish = [](auto& entries, std::vector<std::uint64_t>& lengths) {
    auto key = [](const auto& entry) { return std::tie(entry.digest, entry.size); };
    // stable_sort keeps the read order among equal keys, and unique keeps the first of each run,
    // so the earliest-read duplicate survives.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const auto& a, const auto& b) { return key(a) < key(b); });
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [&](const auto& a, const auto& b) { return key(a) == key(b); }),
                  entries.end());
    entries.shrink_to_fit();
    // Lengths are taken after duplicates are removed, then sorted and made distinct, which lets
    // the MayMatchLength queries binary-search them.
    for (const auto& entry : entries)
      lengths.push_back(entry.size);
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    lengths.shrink_to_fit();
  };
  finish(hashes.md5_, hashes.md5Lengths_);
  finish(hashes.sha256_, hashes.sha256Lengths_);
  return hashes;
}

template <typename Entries, typename Digest>
std::optional<std::string_view> NamedHashes::nameIn(const Entries& entries, const Digest& digest,
                                                    std::uint64_t size) const {
  // lower_bound compares an entry's (digest, size) with the wanted tuple. It depends on the order
  // finish left the entries in.
  auto found = std::lower_bound(entries.begin(), entries.end(), std::tie(digest, size),
                                [](const auto& entry, const auto& wanted) {
                                  return std::tie(entry.digest, entry.size) < wanted;
                                });
  if (found == entries.end() || found->digest != digest || found->size != size)
    return std::nullopt;
  // The view points into this object's names_, so it must not be used after this NamedHashes is
  // gone.
  return std::string_view(names_).substr(found->nameOffset, found->nameLength);
}

std::optional<std::string_view> NamedHashes::md5Name(const platform::Md5Digest& digest,
                                                     std::uint64_t size) const {
  return nameIn(md5_, digest, size);
}

std::optional<std::string_view> NamedHashes::sha256Name(const platform::Sha256Digest& digest,
                                                        std::uint64_t size) const {
  return nameIn(sha256_, digest, size);
}

bool NamedHashes::md5MayMatchLength(std::uint64_t size) const {
  // A cheap test on the sorted, distinct lengths. A false result means no MD5 entry can name a
  // file of this size.
  return std::binary_search(md5Lengths_.begin(), md5Lengths_.end(), size);
}

bool NamedHashes::sha256MayMatchLength(std::uint64_t size) const {
  return std::binary_search(sha256Lengths_.begin(), sha256Lengths_.end(), size);
}

// These counts are taken after duplicate digest-and-size entries were merged.
std::size_t NamedHashes::md5Count() const {
  return md5_.size();
}

std::size_t NamedHashes::sha256Count() const {
  return sha256_.size();
}

namespace {

/// One list of the application folder as it stands: its path and text ("" when absent).
struct HeldList {
  std::string path;
  std::string text;
};

// An absent file gives empty text with its path still set, so it reads as an empty list and can be
// created by the rewrite. Any other read error is returned, prefixed with the path.
platform::ErrorOr<HeldList> readHeldList(platform::FileSystem& files, const std::string& folder,
                                         const char* name) {
  HeldList list{platform::joinPath(folder, name), {}};
  auto text = files.readFile(list.path);
  if (text)
    list.text = std::move(*text);
  else if (text.error() != std::errc::no_such_file_or_directory)
    return platform::ErrorOr<HeldList>(text.error(), list.path + ": " + text.message());
  return list;
}

/// Entries keyed by digest and size, in the order the stored lists keep them.
using EntryMap = std::map<std::pair<std::string, std::uint64_t>, std::string>;

// A std::map iterates in key order (digest text, then size), so the written list comes out sorted.
// Each line ends in "\n".
std::string listText(const EntryMap& entries) {
  std::string text;
  for (const auto& [key, name] : entries)
    text += key.first + ":" + std::to_string(key.second) + ":" + name + "\n";
  return text;
}

} // namespace

platform::ErrorOr<HashListImport>
importHashLists(platform::FileSystem& files, const std::string& appFolder,
                const std::vector<std::pair<std::string, std::string>>& lists,
                std::uint64_t contentSizeLimit) {
  HashListImport result;
  std::vector<HashListEntry> incoming;
  // Entries from all texts are gathered in the given order, so where two texts list one digest and
  // size, the earlier text's name is the one kept.
  for (const auto& [source, text] : lists) {
    ParsedHashList parsed = parseHashList(text);
    for (HashListProblem& problem : parsed.problems)
      result.problems.emplace_back(source, std::move(problem));
    for (HashListEntry& entry : parsed.entries)
      incoming.push_back(std::move(entry));
  }

  // Read, merge and write back as one cycle: entries another import adds at once are kept.
  platform::DataFilesLock lock(files, appFolder);
  auto userSig = readHeldList(files, appFolder, app::kUserSigFile);
  auto md5Names = readHeldList(files, appFolder, kMd5NamesFile);
  auto sha256List = readHeldList(files, appFolder, kSha256ListFile);
  // A failed read of any of the three lists ends the import before anything is written.
  for (auto* held : {&userSig, &md5Names, &sha256List})
    if (!*held)
      return platform::ErrorOr<HashListImport>(held->error(), held->message());

  // A line of the folder's own lists that is not an entry would be lost by a rewrite: such a
  // list is left for a person to mend, and nothing is written.
  auto refuse = [](const std::string& path, std::size_t line, const std::string& message) {
    // The message takes the form "path:line: problem", under std::errc::bad_message.
    return platform::ErrorOr<HashListImport>(
        std::errc::bad_message, path + ":" + std::to_string(line) + ": " + message +
                                    " (the lists were left unchanged: mend or remove the line)");
  };
  SignatureListKeys keys = keyTextsOfList(userSig->text, true);
  if (!keys.problems.empty())
    return refuse(userSig->path, keys.problems.front().line, keys.problems.front().message);
  EntryMap md5, sha256;
  // The folder's own entries go in first with try_emplace, so their names win over incoming ones.
  // A 32-digit line read from user.hsb enters md5 and is written back to user.hdb.
  for (HeldList* held : {&*md5Names, &*sha256List}) {
    ParsedHashList parsed = parseHashList(held->text);
    if (!parsed.problems.empty())
      return refuse(held->path, parsed.problems.front().line, parsed.problems.front().message);
    for (HashListEntry& entry : parsed.entries)
      (entry.kind == HashListEntry::Kind::Md5 ? md5 : sha256)
          .try_emplace({std::move(entry.digest), entry.size}, std::move(entry.name));
  }

  for (HashListEntry& entry : incoming) {
    // An entry is counted even when it was already listed. The test is inclusive: with a limit of
    // 100, a size of 100 counts.
    if (entry.size >= contentSizeLimit)
      ++result.beyondSizeLimit;
    bool isMd5 = entry.kind == HashListEntry::Kind::Md5;
    // The .second of try_emplace is false when the digest and size are already present. The
    // existing name then stays and the entry counts as already listed.
    bool added = (isMd5 ? md5 : sha256)
                     .try_emplace({std::move(entry.digest), entry.size}, std::move(entry.name))
                     .second; // the first name given for an entry stays
    (added ? (isMd5 ? result.md5Added : result.sha256Added) : result.alreadyListed) += 1;
  }
  // Every named MD5 entry is a key of user.sig too, even one whose key a killed import had not
  // yet written. user.sig is rewritten only when it gains a key.
  std::set<std::string> listedKeys(keys.keys.begin(), keys.keys.end());
  bool keysAdded = false;
  // Every MD5 entry of the merged map is checked, old ones included, so keys missing from user.sig
  // are appended after its existing keys.
  for (const auto& entry : md5)
    if (std::string key = fileKeyText(entry.first.first, entry.first.second);
        !listedKeys.contains(key)) {
      keys.keys.push_back(std::move(key));
      keysAdded = true;
    }

  // user.sig first: a kill before the names are written leaves keys without names, which the
  // next import names.
  std::pair<const HeldList*, std::string> rewrites[] = {
      {&*userSig, keysAdded ? buildSignatureText(std::move(keys.keys)) : userSig->text},
      {&*md5Names, listText(md5)},
      {&*sha256List, listText(sha256)},
  };
  for (const auto& [held, text] : rewrites) {
    // An unchanged list is not written. An absent list that would still be empty stays absent,
    // since both texts are empty.
    if (text == held->text)
      continue; // unchanged: left as it is, byte for byte
    // A failure stops here. Lists earlier in the rewrite order that were already written stay
    // written.
    if (std::error_code error = files.writeFile(held->path, text))
      return platform::ErrorOr<HashListImport>(error, held->path + ": " + error.message());
  }
  return result;
}

} // namespace quorvane::engine
