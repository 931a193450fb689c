// SPDX-License-Identifier: Apache-2.0
// What the scan commands print, for people or as JSON Lines.
#include "cli/scan_output.h"
#include "cli/messages.h"

#include "cli/context.h"
#include "cli/json_lines.h"
#include "cli/reg_text.h"
#include "desktop/scan_page.h"
#include "engine/archive_members.h"
#include "engine/content_check.h"

#include <cmath>
#include <iostream>
#include <utility>
#include <vector>

namespace quorvane::cli {

// A stream buffer put in place of std::cout's: every character goes to the console and, a line at
// a time, is appended to the log file.
LoggedOutput::LoggedOutput(platform::FileSystem& files, std::string path, const std::string& given)
    : files_(files), path_(std::move(path)) {
  // Appending nothing checks at once that the file can be created and written, so a bad --log
  // fails before any work starts.
  if (std::error_code error = files_.appendFile(path_, ""))
    throw CommandError{"--log " + printable(given) + ": cannot be written: " + error.message()};
  // Keeps std::cout's own buffer, both to write through and to put back in the destructor.
  console_ = std::cout.rdbuf(this);
}

LoggedOutput::~LoggedOutput() {
  // Flushes the console, then appends a last line still held without its line end.
  sync();
  if (!line_.empty())
    platform::ignoreError(files_.appendFile(path_, line_),
                          "a last line without its line end: the run has told its outcome");
  // Put back last, so std::cout never points at this object once it is gone.
  std::cout.rdbuf(console_);
}

LoggedOutput::int_type LoggedOutput::overflow(int_type c) {
  // EOF is not a character to write; not_eof tells the stream the call succeeded.
  if (traits_type::eq_int_type(c, traits_type::eof()))
    return traits_type::not_eof(c);
  char ch = traits_type::to_char_type(c);
  // A single character takes the same path as a run of them.
  return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize LoggedOutput::xsputn(const char* text, std::streamsize count) {
  // The console gets the text first, whether or not the log takes it; its result is not checked.
  console_->sputn(text, count);
  for (std::streamsize i = 0; i < count; ++i) {
    line_ += text[i];
    if (text[i] == '\n') {
      // Each complete line, its line end included, is one append; a failure is kept in failed_ and
      // writing goes on.
      failed_ |= static_cast<bool>(files_.appendFile(path_, line_));
      line_.clear();
    }
  }
  // The whole count is reported written, so a log failure never puts std::cout into a failed
  // state.
  return count;
}

int LoggedOutput::sync() {
  // Only the console is flushed; the log gets whole lines as they end and the rest at destruction.
  return console_->pubsync();
}

CliObserver::CliObserver(bool progress, const ScanOutputOptions& options)
    : progress_(progress && !options.json && !options.infectedOnly), options_(options) {}

CliObserver::~CliObserver() {
  clearProgress();
}

void CliObserver::checking(const std::string& path, long long filesScanned) {
  if (!progress_)
    return;
  // A line per file would cost a terminal write per file: the line changes ten times a second.
  auto now = std::chrono::steady_clock::now();
  // At most one redraw each 100 ms; the first file is always shown.
  if (shown_ && now - lastShown_ < std::chrono::milliseconds(100))
    return;
  lastShown_ = now;
  std::string shown = printable(path);
  // A long path keeps its last 57 characters after "...", 60 in all; a 100-character path shows
  // "..." and its final 57.
  if (shown.size() > 60)
    shown = "..." + shown.substr(shown.size() - 57);
  // Carriage return and "\033[K" go back to the start of the line and clear it, so each redraw
  // replaces the last.
  std::cerr << "\r\033[K"
            << "Files scanned : " << filesScanned << "  " << shown << std::flush;
  shown_ = true;
}

namespace {

/// What a row says was found; a row that carries no name is a key without one.
std::string_view threatNameOf(const threats::ThreatRow& row) {
  return engine::detectionNameOr(row.threatName);
}

} // namespace

void CliObserver::detected(const threats::ThreatRow& row, const std::string& digest) {
  // Cleared first, so the message does not land on the end of the progress line.
  clearProgress();
  if (!options_.json) {
    // A member's name is the archive's maker's choice: escaped like the path, so that it never
    // breaks the line or forges another one.
    std::string line = printable(row.fullPath);
    if (!row.member.empty())
      line += std::string(engine::kMemberSeparator) + printable(row.member);
    line += ": " + printable(threatNameOf(row)) + " FOUND";
    // The journal fields carry the path and name as they are, while the text line shows them
    // escaped.
    std::vector<platform::JournalField> fields = {{"QUORVANE_PATH", row.fullPath},
                                                  {"QUORVANE_MD5", digest},
                                                  {"QUORVANE_NAME", std::string(threatNameOf(row))}};
    if (!row.member.empty())
      fields.emplace_back("QUORVANE_MEMBER", row.member);
    fields.emplace_back("QUORVANE_ACTION", std::string(threats::outcomeName(row.action)));
    tell(std::cout, MessageEvent::Found, line, std::move(fields));
    return;
  }
  Json line;
  line["event"] = "found";
  // For a member's hit "path" and "archive" both hold the archive's path, and "member" names the
  // member.
  putText(line, "path", row.fullPath); // the file acted on, a member's archive too
  line["md5"] = digest;
  line["size"] = row.size;
  line["action"] = std::string(threats::outcomeName(row.action));
  putText(line, "name", threatNameOf(row));
  line["engine"] = std::string(engine::matchEngineName(row.engine));
  if (!row.member.empty()) {
    putText(line, "archive", row.fullPath);
    putText(line, "member", row.member);
  }
  writeJsonLine(std::cout, line);
}

void CliObserver::problem(const std::string& path, const std::string& what) {
  clearProgress();
  static constexpr std::string_view kNotChecked = "cannot be checked: ";
  // A reason starting with "cannot be checked: " is a file not checked (NotChecked in text,
  // "not_checked" in JSON with the prefix cut from the reason); any other is a problem.
  bool notChecked = what.rfind(kNotChecked, 0) == 0;
  if (!options_.json) {
    tell(std::cerr, notChecked ? MessageEvent::NotChecked : MessageEvent::Problem,
         "quorvane: " + printable(path) + ": " + what, {{"QUORVANE_PATH", path}});
    return;
  }
  Json line;
  line["event"] = notChecked ? "not_checked" : "problem";
  putText(line, "path", path);
  putText(line, "reason", notChecked ? what.substr(kNotChecked.size()) : what);
  writeJsonLine(std::cout, line);
}

void CliObserver::excluded(const std::string& path) {
  clearProgress();
  if (options_.json) {
    Json line;
    line["event"] = "excluded";
    putText(line, "path", path);
    writeJsonLine(std::cout, line);
  } else if (!options_.infectedOnly) {
    // In text an exclusion is not told under infected-only output; in JSON it always is.
    std::cout << printable(path) << ": Excluded" << std::endl;
  }
}

void CliObserver::hiddenRegistryName(const std::string& key, const std::string& name, bool subkey) {
  clearProgress();
  if (!options_.json) {
    std::cout << showRegistryPath(key) << ": hidden " << (subkey ? "subkey" : "value")
              << " name: " << showRegistryName(name) << std::endl;
    return;
  }
  Json line;
  line["event"] = "hidden_registry_name";
  putText(line, "key", key);
  putText(line, "name", name);
  line["kind"] = subkey ? "subkey" : "value";
  writeJsonLine(std::cout, line);
}

void CliObserver::clearProgress() {
  if (shown_)
    std::cerr << "\r\033[K" << std::flush;
  shown_ = false;
}

void CliObserver::noSignatures(const std::string& sigFile) {
  // Goes through tell to standard error in JSON mode too, never as a JSON line.
  tell(std::cerr, MessageEvent::Problem,
       "quorvane: warning: no signatures in " + printable(sigFile) + "; nothing can be detected",
       {{"QUORVANE_PATH", sigFile}});
}

void CliObserver::deletedAtStart(const std::string& path) {
  // Written straight to standard error, not through tell, so it never becomes a journal entry.
  std::cerr << "quorvane: deleted " << printable(path)
            << " (a threat left for deletion at the next start)\n";
}

void CliObserver::unusablePath(const std::string& name, std::error_code why) {
  // In JSON this becomes a "not_checked" event through problem; in text it is a NotChecked message
  // without the "cannot be checked" prefix.
  if (options_.json)
    problem(name, "cannot be checked: " + why.message());
  else
    tell(std::cerr, MessageEvent::NotChecked, "quorvane: " + printable(name) + ": " + why.message(),
         {{"QUORVANE_PATH", name}});
}

void CliObserver::scheduledForDeletion(const std::string& path) {
  if (options_.json) {
    Json line;
    line["event"] = "scheduled_for_deletion";
    putText(line, "path", path);
    writeJsonLine(std::cout, line);
  } else {
    std::cout << "scheduled for deletion at the next start: " << printable(path) << '\n';
  }
}

namespace {

/// The areas a Quick or Smart run showed, in their order, with their threat counts.
std::vector<std::pair<std::string, int>> shownAreaCounts(const scan::ScanState& state) {
  std::vector<std::pair<std::string, int>> areas;
  // Keeps areaPanels's order and only the panels marked shown.
  for (const auto& [area, panel] : desktop::areaPanels(state))
    if (panel.shown)
      areas.emplace_back(panel.title, panel.count);
  return areas;
}

} // namespace

void CliObserver::printSummary(const scan::ScanState& state, int threats,
                               std::chrono::steady_clock::time_point started, bool areas) {
  // No summary under --no-summary or infected-only output.
  if (options_.noSummary || options_.infectedOnly)
    return;
  const scan::ScanSummary& summary = state.summary;
  double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (options_.json) {
    Json line;
    line["event"] = "summary";
    // With areas (Quick or Smart) the count is the summary's total; otherwise the scan state's own
    // count.
    line["files_scanned"] = areas ? summary.totalFiles : state.filesScanned;
    line["threats"] = threats;
    line["not_checked"] = state.filesNotChecked;
    if (areas) {
      line["safe_files"] = summary.safeFiles;
      line["unknown_files"] = summary.unknownFiles;
      Json counts = Json::object();
      for (const auto& [title, count] : shownAreaCounts(state))
        counts[title] = count;
      line["areas"] = counts;
    }
    // Rounded to the millisecond: 12.34567 seconds gives 12.346.
    line["elapsed_seconds"] = std::round(elapsed * 1000) / 1000;
    writeJsonLine(std::cout, line);
    return;
  }
  if (areas) {
    // The area form shows summary.threats, while the plain form and the JSON line show the
    // `threats` argument.
    std::cout << "\nTotal files scanned : " << summary.totalFiles << "\n"
              << "Safe files scanned: " << summary.safeFiles << "\n"
              << "Threats Found : " << summary.threats << "\n"
              << "Unknown Files: " << summary.unknownFiles << "\n";
    for (const auto& [title, count] : shownAreaCounts(state))
      std::cout << title << " : " << count << "\n";
  } else {
    std::cout << "\nTotal files scanned : " << state.filesScanned << "\n"
              << "Threats Found : " << threats << "\n";
  }
  // The not-checked line appears only when some file could not be checked.
  if (state.filesNotChecked > 0)
    std::cout << "Files not checked : " << state.filesNotChecked << "\n";
  std::cout << std::flush;
}

} // namespace quorvane::cli
