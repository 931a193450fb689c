// SPDX-License-Identifier: Apache-2.0
// The threat alert's record and actions.
#include "threats/alert.h"

#include "app/appfolder.h"
#include "app/settings.h"
#include "app/text.h"
#include "engine/content_check.h"
#include "engine/datafiles.h"
#include "threats/quarantine.h"

namespace quorvane::threats {

// The pid goes last, in decimal and unescaped, which is why parse can read it straight from the
// fourth field; for example, name "a.exe" with pid 42 ends in "|42".
std::string AlertRecord::text() const {
  return encodeRecordField(name) + "|" + encodeRecordField(digest) + "|" + encodeRecordField(path) +
         "|" + std::to_string(pid);
}

AlertRecord AlertRecord::parse(const std::string& text) {
  // The four fields are indexed below without a size check, so this relies on the decoder always
  // yielding four entries, with missing ones empty.
  std::vector<std::string> fields = decodeRecordFields(text, 4);
  // threatName and endedLate are not part of the text, so a parsed record always has them at their
  // defaults.
  AlertRecord record;
  record.name = std::move(fields[0]);
  record.digest = std::move(fields[1]);
  record.path = std::move(fields[2]);
  record.pid = static_cast<platform::ProcessId>(app::leadingInteger(fields[3]));
  return record;
}

Detection AlertRecord::detection() const {
  // Only the digest is trimmed of blanks here; the fourth member is left value-initialised.
  return {name, path, std::string(app::trimBlanks(digest)), {}};
}

void ThreatAlert::showThreatAlert(const AlertRecord& record) {
  // threatName lives only in memory, so an alert built from a parsed record passes an empty name
  // to detectionNameOr.
  p_.notifier.showThreatAlert(record.text(),
                              std::string(engine::detectionNameOr(record.threatName)));
}

ResponseResult ThreatAlert::deleteThisFile(const AlertRecord& record) {
  // Only a file that still is the threat found goes, whatever stands at the path by now.
  Quarantine quarantine(p_, folder_);
  return removeDetectedFile(p_, quarantine, record.detection(), ThreatAction::Delete);
}

ResponseResult ThreatAlert::quarantineThisFile(const AlertRecord& record) {
  // Each call builds its own Quarantine on the application folder; no state is kept between calls.
  Quarantine quarantine(p_, folder_);
  return removeDetectedFile(p_, quarantine, record.detection(), ThreatAction::Quarantine);
}

void ThreatAlert::markSafe(const AlertRecord& record) {
  // A record with an empty digest writes nothing, so it cannot be marked safe.
  if (!record.digest.empty())
    engine::appendSafeRecord(p_.files, platform::joinPath(folder_, app::kSafeFile),
                             {record.digest});
}

std::string ThreatAlert::readMoreUrl(const AlertRecord& record) {
  // A setting that is missing or only blanks trims to empty and falls back to the default host.
  std::string host(app::trimBlanks(app::SettingsStore(p_).setting("info site")));
  if (host.empty())
    host = kDefaultInfoSite;
  std::string name;
  for (char c : record.name)
    if (std::string_view(",\\/:?~").find(c) == std::string_view::npos)
      name += c;
  // The digest is trimmed and lowered only to pick the folder letter; the untrimmed record.digest
  // is what joins the name below.
  std::string digest = app::toLower(app::trimBlanks(record.digest));
  std::string first = digest.empty() ? std::string() : digest.substr(0, 1);
  return "https://" + host + "/md/" + first + "/" + app::toLower(name + record.digest) + ".html";
}

} // namespace quorvane::threats
