// SPDX-License-Identifier: Apache-2.0
// What the threat alert shows and what its links do, whatever draws it: the record of a threat
// found outside a scan, the links the user may choose from, and the work each one hands on.
#pragma once

#include "desktop/texts.h"
#include "platform/platform.h"
#include "threats/alert.h"

#include <functional>
#include <string>
#include <string_view>

namespace quorvane::desktop {

inline constexpr std::string_view kAlertTitle = "Threat Found";
inline constexpr LanguageText kThreatRemovedNotice{
    "186", "This threat was removed, No further actions needed"};
inline constexpr std::string_view kDeleteThisFileCaption = "Delete this file";
inline constexpr std::string_view kQuarantineThisFileCaption = "Quarantine this file";
inline constexpr std::string_view kLeaveThisFileCaption = "Leave this file";
inline constexpr std::string_view kReadMoreCaption = "Read more about this file";
inline constexpr LanguageText kMarkSafeCaption{"222",
                                               "This file is safe, do not warn me about it again"};

/// What the alert says was found, on one line beside its heading: the detection's name (a rule's
/// or a list's), or kUnnamedThreat when the record carries none.
std::string alertThreatText(const threats::AlertRecord& record);

/// The alert's links.
enum class AlertChoice { Delete, Quarantine, Leave, ReadMore, MarkSafe };

/// Which parts of the alert show: when "threatfound" chose an action, the guard took it already,
/// so the notice says so and the three choices hide; the safe-list link shows then, or when asked.
struct AlertParts {
  bool removedNotice = false;
  bool choices = true; ///< Delete, Quarantine and Leave
  bool safeLink = false;
};
AlertParts alertParts(platform::Platform& platform, bool safeLinkAsked);

/// Work the alert hands on, to run away from the window's thread with a platform of its own.
using AlertWork = std::function<void(platform::Platform&)>;
/// The work a choice stands for: the response's delete or quarantine of the very file the
/// record names, or adding its digest to the safe list. Leave and ReadMore hand on no work.
AlertWork alertWork(AlertChoice choice, const std::string& appFolder,
                    const threats::AlertRecord& record);

/// "Read more about this file": opens the file's page in the user's browser; a browser that could
/// not be started is told in a message box.
void openReadMorePage(platform::Platform& platform, const std::string& appFolder,
                      const threats::AlertRecord& record);

} // namespace quorvane::desktop
