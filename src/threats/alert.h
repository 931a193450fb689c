// SPDX-License-Identifier: Apache-2.0
// The threat alert: the record of a detection found outside an on-demand scan, and what the
// alert's links do with it when the user chooses.
#pragma once

#include "platform/platform.h"
#include "threats/threat_response.h"

#include <string>

namespace quorvane::threats {

/// The host of the file-information site when the setting "info site" is blank.
inline constexpr const char* kDefaultInfoSite = "info.quorvane.com";

struct AlertRecord {
  std::string name;   ///< file name (process image name or file name)
  std::string digest; ///< lower-case MD5
  std::string path;   ///< full path
  platform::ProcessId pid = 0;
  /// What was found (the rule's or list's name); kept in memory only, never in the record's
  /// four stored fields.
  std::string threatName = {};
  /// A start let through before its verdict, whose processes were ended since (not refused);
  /// kept in memory only.
  bool endedLate = false;

  /// The four fields joined by "|", each escaped as the threat log stores its fields ("|", "%"
  /// and line ends as %7C, %25, %0D, %0A), so that a name holding "|" never splits the record.
  std::string text() const;
  /// A record from its text, the escapes turned back; missing fields stay empty (pid 0).
  static AlertRecord parse(const std::string& text);
  /// The detection the record tells of: the file at its path that still has its digest.
  Detection detection() const;
};

class ThreatAlert {
public:
  ThreatAlert(platform::Platform& platform, std::string appFolder)
      : p_(platform), folder_(std::move(appFolder)) {}

  /// Shows the alert through the notifier; nothing else. What "threatfound" asks is done by
  /// whoever found the threat, through its response.
  void showThreatAlert(const AlertRecord& record);

  /// "Delete this file": the response's deletion of the file the record names, while it still
  /// has the record's digest.
  ResponseResult deleteThisFile(const AlertRecord& record);
  /// "Quarantine this file": copied under its name, then deleted once the copy exists.
  ResponseResult quarantineThisFile(const AlertRecord& record);
  /// The safe-list link: the digest as one line of safe.sig.
  void markSafe(const AlertRecord& record);
  /// "Read more about this file": https://HOST/md/<first digest digit>/<name><digest>.html,
  /// the name lower-cased without , \ / : ? ~.
  std::string readMoreUrl(const AlertRecord& record);

private:
  platform::Platform& p_;
  std::string folder_;
};

} // namespace quorvane::threats
