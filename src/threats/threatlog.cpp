// SPDX-License-Identifier: Apache-2.0
// The threat log.
#include "threats/threatlog.h"

#include "app/text.h"

namespace quorvane::threats {

// Escaping "%" itself keeps decoding unambiguous: "a|b%" is stored as "a%7Cb%25" and decodes back
// to "a|b%".
std::string encodeRecordField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (char c : field) {
    switch (c) {
    case '%':
      out += "%25";
      break;
    case '|':
      out += "%7C";
      break;
    case '\r':
      out += "%0D";
      break;
    case '\n':
      out += "%0A";
      break;
    default:
      out += c;
    }
  }
  return out;
}

std::string decodeRecordField(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    // An escape needs two characters after "%", so a "%" among the last two characters is copied
    // as it is.
    if (stored[i] == '%' && i + 2 < stored.size()) {
      std::string code = app::toUpper(stored.substr(i + 1, 2));
      // '\0' marks an unknown code, which none of the four escapes yields; the "%" is then kept
      // and the following characters are read normally, so "%41" stays "%41" while "%7c" becomes
      // "|".
      char decoded = code == "25"   ? '%'
                     : code == "7C" ? '|'
                     : code == "0D" ? '\r'
                     : code == "0A" ? '\n'
                                    : '\0';
      if (decoded != '\0') {
        out += decoded;
        i += 2;
        continue;
      }
    }
    out += stored[i];
  }
  return out;
}

std::string recordLine(const ThreatRecord& record) {
  std::string line = encodeRecordField(record.name) + "|" + encodeRecordField(record.date) + "|" +
                     encodeRecordField(record.path);
  // The copy field is written, even when empty, whenever mode is set, so mode stays the fifth
  // field: copy "" and mode "644" give "n|d|p||644".
  if (!record.copy.empty() || !record.mode.empty())
    line += "|" + encodeRecordField(record.copy);
  if (!record.mode.empty())
    line += "|" + encodeRecordField(record.mode);
  return line + "\r\n";
}

std::vector<std::string> decodeRecordFields(std::string_view line, std::size_t count) {
  std::vector<std::string> fields(count);
  for (std::size_t i = 0; i < count && !line.empty(); ++i) {
    // The last wanted field is not split, so it takes any remaining "|"; once the line runs out,
    // the later fields stay empty.
    std::size_t bar = i + 1 < count ? line.find('|') : std::string_view::npos;
    fields[i] = decodeRecordField(line.substr(0, bar));
    line = bar == std::string_view::npos ? std::string_view() : line.substr(bar + 1);
  }
  return fields;
}

std::vector<ThreatRecord> parseThreatRecords(std::string_view text) {
  std::vector<ThreatRecord> records;
  for (std::string_view line : app::splitLines(text)) {
    // The trim only tests for blankness; the untrimmed line is what gets parsed.
    if (app::trimSpace(line).empty())
      continue;
    std::vector<std::string> fields = decodeRecordFields(line, 5);
    // decodeRecordFields always returns five entries here, so indexing fields[0] to fields[4]
    // stays in range.
    records.push_back({fields[0], fields[1], fields[2], fields[3], fields[4]});
  }
  return records;
}

std::string notLoggedText(const platform::Outcome& logged) {
  return std::string("not recorded in ") + kThreatLogFile + ": " + logged.message();
}

platform::Outcome ThreatLog::logThreat(const std::string& name, const std::string& path) {
  app::SettingsStore settings(p_);
  settings.grantKeyAccess(app::Hive::LocalMachine, app::kVendorKey, p_.environment.userName());
  // The counter is raised before the lock is taken and the record appended, so the detection is
  // counted even when its record cannot be written.
  settings.addToCounter("threats", 1);
  // The lock lives to the end of the function, so it is held until the append has returned.
  platform::DataFilesLock lock(p_.files, folder_);
  // What was found (the rule's or list's name) is not stored: the log keeps its three fields,
  // which older readers of it know. The name lives only while the program runs, in the scan's
  // rows, the alert's record and what the command prints.
  return p_.files.appendFile(platform::joinPath(folder_, kThreatLogFile),
                             recordLine({name, p_.clock.generalDateNow(), path, {}, {}}));
}

platform::ErrorOr<std::vector<ThreatRecord>> readThreatRecords(platform::FileSystem& files,
                                                               const std::string& path) {
  auto text = files.readFile(path);
  if (!text && text.error() == std::errc::no_such_file_or_directory)
    return std::vector<ThreatRecord>{};
  if (!text)
    return text.error();
  return parseThreatRecords(*text);
}

platform::ErrorOr<std::vector<ThreatRecord>> ThreatLog::readScanHistory() {
  return readThreatRecords(p_.files, platform::joinPath(folder_, kThreatLogFile));
}

std::vector<ThreatRecord> ThreatLog::showScanHistory() {
  // Any read error collapses to an empty list, so callers cannot tell an unreadable log from an
  // empty one.
  return readScanHistory().valueOr({});
}

platform::Outcome ThreatLog::clearScanHistory() {
  platform::DataFilesLock lock(p_.files, folder_);
  std::error_code error = p_.files.removeFile(platform::joinPath(folder_, kThreatLogFile));
  if (error == std::errc::no_such_file_or_directory)
    return {}; // nothing to clear
  return error;
}

} // namespace quorvane::threats
