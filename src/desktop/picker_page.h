// SPDX-License-Identifier: Apache-2.0
// What the custom scan's picker shows, whatever draws it: its captions and the drives it offers.
#pragma once

#include "desktop/texts.h"
#include "platform/platform.h"

#include <string>
#include <vector>

namespace quorvane::desktop {

inline constexpr LanguageText kSelectDriveCaption{"040", "Select Drive"};
inline constexpr LanguageText kSelectFolderCaption{"041", "Select Folder"};
inline constexpr LanguageText kCurrentPathCaption{"042", "Current path:"};
inline constexpr LanguageText kStartScanningCaption{"014", "Start Scanning"};

/// The places the picker starts from: every drive's root, then the user's own folder (when the
/// view knows it, "" otherwise).
std::vector<std::string> pickerRoots(platform::Platform& platform, const std::string& homeFolder);

} // namespace quorvane::desktop
