// SPDX-License-Identifier: Apache-2.0
// Installing a downloaded malware database: fetched into a temporary file of the application
// folder, checked there, and renamed over vir.sig under the data-files lock.
#pragma once

#include "platform/platform.h"
#include "update/download.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::update {

/// How far an installation got.
enum class InstallStep {
  Download,  ///< the file did not arrive whole
  Shape,     ///< it arrived but is not a signature file
  Signature, ///< it is not signed by a trusted key
  Install,   ///< it could not be put in place
  Done,      ///< vir.sig is the new file
};

struct DatabaseInstall {
  InstallStep reached = InstallStep::Download;
  platform::Outcome outcome; ///< why it stopped there, unless Done
  bool installed() const { return reached == InstallStep::Done; }
};

/// Downloads the database at `url` into a temporary file of `appFolder`, checks there that it is
/// a signature file and, when `keys` are given, that one of them signed it (for `updateNumber`,
/// when given), and renames it over vir.sig while holding the data-files lock. vir.sig is
/// untouched unless every check passed, and the temporary file never outlives the call.
DatabaseInstall installDatabase(platform::Platform& platform, const UpdateServer& server,
                                const std::string& appFolder, std::string_view url,
                                bool removeLineBreaks, const std::vector<std::string>& keys,
                                std::optional<int> updateNumber, const ProgressFn& progress);

} // namespace quorvane::update
