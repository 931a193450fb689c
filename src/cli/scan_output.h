// SPDX-License-Identifier: Apache-2.0
// What the scan commands print: one "PATH: NAME FOUND" line per detection (as clamscan does;
// "ARCHIVE//MEMBER: NAME FOUND" for an archive's member), the problems, the summary at the end, or
// with --json one JSON Lines object per event; on a terminal, a progress line on standard error;
// and, with --log, standard output copied to a file.
#pragma once

#include "platform/files.h"
#include "scan/scan_state.h"
#include "threats/threat_list.h"

#include <chrono>
#include <streambuf>
#include <string>
#include <system_error>

namespace quorvane::cli {

/// Standard output, copied line by line to the end of a log file as well. The log is appended
/// through the file facility (never through a link), a whole line at a time.
class LoggedOutput final : public std::streambuf {
public:
  /// Ends the command (CommandError) when the log cannot be opened for appending; `given` is
  /// the path as the user wrote it, for the message.
  LoggedOutput(platform::FileSystem& files, std::string path, const std::string& given);
  ~LoggedOutput() override;
  LoggedOutput(const LoggedOutput&) = delete;
  LoggedOutput& operator=(const LoggedOutput&) = delete;
  /// A line could not be appended to the log.
  bool failed() const { return failed_; }

protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

private:
  platform::FileSystem& files_;
  std::string path_;
  std::streambuf* console_ = nullptr;
  std::string line_;
  bool failed_ = false;
};

/// How the output of a scan command is asked for.
struct ScanOutputOptions {
  bool json = false;         ///< JSON Lines on standard output
  bool infectedOnly = false; ///< only detections and problems: no progress, no summary
  bool noSummary = false;    ///< no summary at the end
};

/// The scan command's observer: prints one line (or one JSON object) per detection and problem
/// on standard output and, on a terminal, a progress line on standard error; and the command's
/// own lines around the run.
class CliObserver final : public scan::ScanObserver {
public:
  /// `progress`: standard error is a terminal (the progress line is shown unless the output is
  /// JSON or detections only).
  CliObserver(bool progress, const ScanOutputOptions& options);
  ~CliObserver() override;

  void checking(const std::string& path, long long filesScanned) override;
  void detected(const threats::ThreatRow& row, const std::string& digest) override;
  void problem(const std::string& path, const std::string& what) override;
  void excluded(const std::string& path) override;
  void hiddenRegistryName(const std::string& key, const std::string& name, bool subkey) override;
  /// Takes the progress line away, if one is shown.
  void clearProgress();

  /// The signature file holds no signature: nothing can be detected.
  void noSignatures(const std::string& sigFile);
  /// A threat left for deletion at the next start was deleted now.
  void deletedAtStart(const std::string& path);
  /// A path named on the command line cannot be checked (`name` as it was given).
  void unusablePath(const std::string& name, std::error_code why);
  /// A removed threat that could not go now and is deleted at the next start.
  void scheduledForDeletion(const std::string& path);
  /// The end of a run: the summary lines (or the summary event) unless they were asked away.
  /// `areas`: a Quick or Smart run, whose summary box and area counts are shown.
  void printSummary(const scan::ScanState& state, int threats,
                    std::chrono::steady_clock::time_point started, bool areas);

private:
  bool progress_;
  ScanOutputOptions options_;
  std::chrono::steady_clock::time_point lastShown_;
  bool shown_ = false;
};

} // namespace quorvane::cli
