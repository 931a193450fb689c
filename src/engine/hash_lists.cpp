// Hash lists with names. Groundwork: no list is read yet.
#include "engine/hash_lists.h"

namespace quorvane::engine {

std::optional<HashListLine> parseHashListLine(std::string_view) {
  return std::nullopt;
}

ParsedHashList parseHashList(std::string_view) {
  return {};
}

NamedHashes NamedHashes::fromTexts(std::string_view, std::string_view) {
  return {};
}

std::optional<std::string_view> NamedHashes::md5Name(const platform::Md5Digest&,
                                                     std::uint64_t) const {
  return std::nullopt;
}

bool NamedHashes::md5MayMatchLength(std::uint64_t) const {
  return false;
}

bool NamedHashes::sha256MayMatchLength(std::uint64_t) const {
  return false;
}

std::optional<std::string_view> NamedHashes::sha256Name(const platform::Sha256Digest&,
                                                        std::uint64_t) const {
  return std::nullopt;
}

std::size_t NamedHashes::md5Count() const {
  return md5_.size();
}

std::size_t NamedHashes::sha256Count() const {
  return sha256_.size();
}

platform::ErrorOr<HashListImport>
importHashLists(platform::FileSystem&, const std::string&,
                const std::vector<std::pair<std::string, std::string>>&, std::uint64_t) {
  return std::errc::function_not_supported;
}

} // namespace quorvane::engine
