// SPDX-License-Identifier: Apache-2.0
// Rule files an update brings: named by further lines of the update list, fetched into
// temporary files of the rules folder, checked there (they compile, and a trusted key signed
// them for the update's number), and put in place beside the rules already there.
#pragma once

#include "platform/platform.h"
#include "update/download.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::update {

/// How a line of the update list after the first offers a rule file: "rules|NAME|URL".
inline constexpr std::string_view kRuleFileLineTag = "rules";

/// A rule file the update list offers.
struct OfferedRuleFile {
  std::string name; ///< a plain name in the rules folder: "*.yar" or "*.yarc", no folder part
  std::string url;
  bool operator==(const OfferedRuleFile&) const = default;
};

/// The rule files offered by the lines after the first of an update list; other lines are
/// not this reader's. Nothing when a "rules|" line is not "rules|NAME|URL" with a plain rule
/// file name (no folder part, no leading dot, no control character): an update that cannot say
/// well where a file goes installs none.
std::optional<std::vector<OfferedRuleFile>> parseOfferedRuleFiles(std::string_view listText);

/// Rule files downloaded and checked, not yet in place (removed if never put there).
struct FetchedRuleFile {
  std::string name;
  std::unique_ptr<platform::TemporaryFile> file;
};

/// Downloads each offered rule file into a temporary file of `appFolder`'s rules folder (made
/// when missing) and checks it: when `keys` are given, one of them signed it for
/// `updateNumber` (without keys, compiled rules are refused: crafted ones are unsafe to load);
/// then it compiles on its own. Done only when every one passed; the first failure says which
/// file and why, and nothing was put in place. A build without the rule engine takes none.
platform::ErrorOr<std::vector<FetchedRuleFile>>
fetchRuleFiles(platform::Platform& platform, const UpdateServer& server,
               const std::string& appFolder, const std::vector<OfferedRuleFile>& offered,
               const std::vector<std::string>& keys, int updateNumber);

/// Puts the fetched files in place in the rules folder, replacing files of their names, under
/// the data-files lock. The first that cannot go in place stops it and says why.
platform::Outcome putRuleFilesInPlace(platform::Platform& platform, const std::string& appFolder,
                                      std::vector<FetchedRuleFile>& fetched);

} // namespace quorvane::update
