// SPDX-License-Identifier: Apache-2.0
// What the about page (and the engine check's notice) says of the program, whatever draws it.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::desktop {

/// What the about page says of the program.
inline constexpr std::string_view kProgramName = "Quorvane Antimalware";
inline constexpr std::string_view kProgramSummary =
    "Finds known malicious files by their fingerprint, guards new programs and drives, and keeps "
    "what it removes restorable in the quarantine.";
inline constexpr std::string_view kTranslateCaption = "Help us To Translate to your language.";
/// "Copyright © YEAR Quorvane".
inline std::string copyrightNotice(int year) {
  return "Copyright \u00a9 " + std::to_string(year) + " Quorvane";
}

} // namespace quorvane::desktop
