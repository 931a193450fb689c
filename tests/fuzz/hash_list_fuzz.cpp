// SPDX-License-Identifier: Apache-2.0
// Hash lists: any text reads into entries that are written back as the same lines, and once
// imported every entry is found by its digest and size under the first name the text gave it;
// importing the text again adds nothing.
#include "engine/hash_lists.h"
#include "fuzz_support.h"
#include "platform/fake/fakes.h"

#include <map>

namespace {

// Reads 2*Size hex digits two at a time, base 16. The 32-digit MD5 digests become 16 bytes and the
// 64-digit SHA-256 digests become 32 bytes. The digest checks above guarantee those digits are
// present.
template <std::size_t Size> std::array<std::uint8_t, Size> bytesOf(const std::string& hex) {
  std::array<std::uint8_t, Size> bytes{};
  for (std::size_t i = 0; i < Size; ++i)
    bytes[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  using Kind = engine::HashListEntry::Kind;
  std::string text(fuzz::asText(data, size));
  engine::ParsedHashList parsed = engine::parseHashList(text);
  // try_emplace keeps an existing key, so only the first name seen for each kind, digest and size
  // is stored. The map's size is therefore the number of distinct entries one import should add.
  std::map<std::tuple<Kind, std::string, std::uint64_t>, std::string> firstNames;
  for (const engine::HashListEntry& entry : parsed.entries) {
    FUZZ_EXPECT(entry.digest.size() == (entry.kind == Kind::Md5 ? 32u : 64u));
    FUZZ_EXPECT(entry.digest.find_first_not_of("0123456789abcdef") == std::string::npos);
    FUZZ_EXPECT(entry.size < (std::uint64_t{1} << 63));
    FUZZ_EXPECT(!entry.name.empty() && entry.name.size() <= engine::kLongestHashListName);
    FUZZ_EXPECT(entry.name.find_first_of("|:\r\n") == std::string::npos);
    // Writing an entry back as digest:size:name must read again with the same name, which holds
    // because names carry no '|', ':', CR or LF.
    std::string line = entry.digest + ":" + std::to_string(entry.size) + ":" + entry.name;
    auto again = engine::parseHashListLine(line);
    FUZZ_EXPECT(again && std::holds_alternative<engine::HashListEntry>(*again));
    FUZZ_EXPECT(std::get<engine::HashListEntry>(*again).name == entry.name);
    firstNames.try_emplace({entry.kind, entry.digest, entry.size}, entry.name);
  }
  for (const engine::HashListProblem& problem : parsed.problems)
    FUZZ_EXPECT(problem.line >= 1 && !problem.message.empty());

  platform::fake::MemoryFileSystem files;
  // Both createDirectory and importHashLists are expected to report success here:
  // createDirectory's result converts to false, and importHashLists' result converts to true.
  FUZZ_EXPECT(!files.createDirectory("/app"));
  auto imported = engine::importHashLists(files, "/app", {{"list", text}}, 1000);
  FUZZ_EXPECT(imported);
  // Duplicates in the text add nothing, and the import reports exactly the problems that parsing
  // found.
  FUZZ_EXPECT(imported->md5Added + imported->sha256Added == firstNames.size());
  FUZZ_EXPECT(imported->problems.size() == parsed.problems.size());
  auto read = [&](const char* name) {
    return files.readFile(std::string("/app/") + name).valueOr("");
  };
  engine::NamedHashes hashes =
      engine::NamedHashes::fromTexts(read(engine::kMd5NamesFile), read(engine::kSha256ListFile));
  for (const auto& [key, name] : firstNames) {
    const auto& [kind, digest, length] = key;
    // The lookup uses raw digest bytes and the size, and it must return the first name, not the
    // name of a later duplicate.
    auto found = kind == Kind::Md5 ? hashes.md5Name(bytesOf<16>(digest), length)
                                   : hashes.sha256Name(bytesOf<32>(digest), length);
    FUZZ_EXPECT(found && *found == name);
    FUZZ_EXPECT(kind == Kind::Md5 ? hashes.md5MayMatchLength(length)
                                  : hashes.sha256MayMatchLength(length));
  }
  // The text is imported again into the same folder, where every entry already exists, so nothing
  // more is added.
  auto again = engine::importHashLists(files, "/app", {{"list", text}}, 1000);
  FUZZ_EXPECT(again && again->md5Added + again->sha256Added == 0);
  return 0;
}
