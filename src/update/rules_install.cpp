// SPDX-License-Identifier: Apache-2.0
// Rule files an update brings.
#include "update/rules_install.h"

#include "app/appfolder.h"
#include "app/text.h"
#include "engine/content_rules.h"
#include "update/signed_files.h"

#include <algorithm>

namespace quorvane::update {
namespace {

/// The largest rule file an update may bring.
constexpr std::uint64_t kLargestRuleFile = 64ull << 20;

// Accepts only a name that can sit directly in the rules folder. It must be non-empty, at most 255
// bytes, must not start with a dot (which rules out ".", ".." and hidden names), and must hold no
// control character, DEL, slash, backslash or colon. engine::isRuleFileName then judges the
// ending. For example, "a/b.yar" fails on the slash and ".x.yar" fails on the dot.
bool isPlainRuleFileName(std::string_view name) {
  return !name.empty() && name.size() <= 255 && name.front() != '.' &&
         std::none_of(name.begin(), name.end(),
                      [](char c) {
                        // The cast to unsigned char keeps bytes of 0x80 and above, such as UTF-8
                        // parts, from reading as negative and so counting as control characters.
                        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '/' ||
                               c == '\\' || c == ':';
                      }) &&
         engine::isRuleFileName(name);
}

} // namespace

std::optional<std::vector<OfferedRuleFile>> parseOfferedRuleFiles(std::string_view listText) {
  std::vector<OfferedRuleFile> offered;
  std::vector<std::string_view> lines = app::splitLines(listText);
  // The loop starts at index 1 because the first line is the manifest ("number|url") that
  // parseManifest reads.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    std::size_t bar = line.find('|');
    // A line whose first field is not "rules" belongs to another reader and is skipped, so unknown
    // lines never spoil the list.
    if (bar == std::string_view::npos || app::trimBlanks(line.substr(0, bar)) != kRuleFileLineTag)
      continue;
    std::string_view rest = line.substr(bar + 1);
    std::size_t second = rest.find('|');
    // "rules|x.yar" with no second bar does not skip the line but voids the whole list. An offer
    // that is half written therefore installs no rule file at all.
    if (second == std::string_view::npos)
      return std::nullopt;
    std::string_view name = app::trimBlanks(rest.substr(0, second));
    std::string_view url = app::trimBlanks(rest.substr(second + 1));
    // A URL holding another bar, as in "rules|a.yar|u|v", is refused rather than cut, since an
    // extra field cannot be told apart from the URL.
    if (!isPlainRuleFileName(name) || url.empty() || url.find('|') != std::string_view::npos)
      return std::nullopt;
    offered.push_back({std::string(name), std::string(url)});
  }
  return offered;
}

platform::ErrorOr<std::vector<FetchedRuleFile>>
fetchRuleFiles(platform::Platform& platform, const UpdateServer& server,
               const std::string& appFolder, const std::vector<OfferedRuleFile>& offered,
               const std::vector<std::string>& keys, int updateNumber) {
  std::vector<FetchedRuleFile> fetched;
  // An empty offer, or a build without the rule engine, succeeds with nothing fetched and without
  // making the rules folder.
  if (offered.empty() || !engine::contentRulesBuiltIn())
    return fetched;
  std::string folder = platform::joinPath(appFolder, app::kRulesFolder);
  if (std::error_code error = platform.files.createDirectory(folder))
    return {error, "the rules folder could not be made (" + error.message() + ")"};
  // The copy keeps the server's other settings. The byte cap becomes the smaller of the server's
  // cap and 64 MiB, so a server cap of 1 MiB stays 1 MiB.
  UpdateServer limited = server;
  limited.maxBytes = std::min(server.maxBytes, kLargestRuleFile);
  for (const OfferedRuleFile& file : offered) {
    auto failed =
        [&](const platform::Outcome& why) -> platform::ErrorOr<std::vector<FetchedRuleFile>> {
      return {why.error(), "the rule file " + file.name + ": " + why.message()};
    };
    // Compiled rules are the rule engine's own code: loading crafted ones is not safe, so they
    // are taken only from a publisher whose key is trusted, and only once its signature holds.
    if (keys.empty() && engine::isCompiledRulesName(file.name))
      return failed({std::errc::permission_denied,
                     "compiled rules come only with updates signed by a trusted key"});
    auto download = downloadToFile(platform.http, platform.files, limited, file.url, false, folder);
    if (!download)
      return failed({download.error(), download.message()});
    // The file is read back whole because both the signature check and the compile take its bytes
    // as one string; the lowered cap bounds this memory.
    std::string bytes;
    auto readBack = download->file->readBack();
    if (!readBack)
      return failed({readBack.error(), readBack.error().message()});
    if (platform::Outcome read =
            readDownloadedFile(**readBack, [&](std::string_view piece) { bytes += piece; });
        !read)
      return failed(read);
    // With keys, the signature is checked before the compile, so unsigned bytes never reach the
    // rule compiler.
    if (!keys.empty())
      if (platform::Outcome signedBy =
              checkDownloadedSignature(platform.http, server, file.url, bytes, keys, updateNumber);
          !signedBy)
        return failed({signedBy.error(), "not signed by a trusted key for update " +
                                             std::to_string(updateNumber) + " (" +
                                             signedBy.message() + ")"});
    // The file is compiled alone, not together with the rules already in the folder. Only the
    // first problem is reported, and a line of 0 gets no "line N: " prefix.
    engine::CompiledRules compiled = engine::compileRuleFiles({{file.name, bytes}});
    if (!compiled.problems.empty()) {
      const engine::RuleFileProblem& problem = compiled.problems.front();
      return failed({std::errc::invalid_argument,
                     (problem.line > 0 ? "line " + std::to_string(problem.line) + ": " : "") +
                         problem.message});
    }
    // The temporary file moves into the result. If a later file fails, the files gathered so far
    // are dropped with `fetched` and are never put in place.
    fetched.push_back({file.name, std::move(download->file)});
  }
  return fetched;
}

platform::Outcome putRuleFilesInPlace(platform::Platform& platform, const std::string& appFolder,
                                      std::vector<FetchedRuleFile>& fetched) {
  // The data-files lock is held across every putInPlace. If one fails midway, the files before it
  // are already in place and the rest stay temporary.
  platform::DataFilesLock lock(platform.files, appFolder);
  for (FetchedRuleFile& file : fetched)
    if (std::error_code error = file.file->putInPlace(file.name))
      return {error, "the rule file " + file.name + " could not be put in place (" +
                         error.message() + ")"};
  return {};
}

} // namespace quorvane::update
