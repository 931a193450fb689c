// SPDX-License-Identifier: Apache-2.0
// The metrics file.
#include "cli/metrics_file.h"

#include "app/appfolder.h"
#include "app/text.h"
#include "platform/platform.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace quorvane::cli {
namespace {

/// A scan's gauges: name, help, and the figure.
struct ScanGauge {
  const char* name;
  const char* help;
  // Reads this gauge's figure out of one scan's figures, counts widened to double.
  double (*value)(const ScanFigures&);
};

// The order is shared: setFigure maps indexes 0 to 4 onto these same figures, and text() writes
// the gauges in this order.
constexpr ScanGauge kScanGauges[] = {
    {"quorvane_scan_last_end_time_seconds", "When the last scan of this kind ended (Unix time).",
     [](const ScanFigures& f) { return f.endTimeSeconds; }},
    {"quorvane_scan_last_duration_seconds", "How long the last scan of this kind took.",
     [](const ScanFigures& f) { return f.durationSeconds; }},
    {"quorvane_scan_last_files_scanned", "Files the last scan of this kind checked.",
     [](const ScanFigures& f) { return static_cast<double>(f.filesScanned); }},
    {"quorvane_scan_last_threats", "Threats the last scan of this kind found.",
     [](const ScanFigures& f) { return static_cast<double>(f.threats); }},
    {"quorvane_scan_last_not_checked", "Files the last scan of this kind could not check.",
     [](const ScanFigures& f) { return static_cast<double>(f.notChecked); }},
};

// A kind must be 1 to 32 characters of lower-case ASCII letters, digits or "_", so it can go
// between quotes in a label as it is; "quick" passes, "Quick" or an empty kind fail.
bool plainKind(std::string_view kind) {
  if (kind.empty() || kind.size() > 32)
    return false;
  for (char c : kind)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// Whole values print without decimals and others with three: 42 gives "42", 0.5 gives "0.500",
// 1700000000.123 gives "1700000000.123".
std::string number(double value) {
  // Infinities as well as NaN are written as "NaN".
  if (!std::isfinite(value))
    return "NaN";
  char text[64];
  // Whole numbers as such (counts, seconds since 1970 to the millisecond).
  if (value == std::floor(value) && std::fabs(value) < 1e15)
    std::snprintf(text, sizeof text, "%.0f", value);
  else
    std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

/// Sets the figure a gauge's line names, from its value text.
void setFigure(ScanFigures& figures, std::size_t gauge, double value) {
  // `gauge` is the index in kScanGauges; counts are cut toward zero (3.9 becomes 3), and index 4
  // and any higher index set notChecked.
  switch (gauge) {
  case 0:
    figures.endTimeSeconds = value;
    break;
  case 1:
    figures.durationSeconds = value;
    break;
  case 2:
    figures.filesScanned = static_cast<long long>(value);
    break;
  case 3:
    figures.threats = static_cast<long long>(value);
    break;
  default:
    figures.notChecked = static_cast<long long>(value);
  }
}

} // namespace

double unixSeconds(platform::Clock& clock) {
  // Cut to whole milliseconds by integer division before turning into seconds:
  // 1'700'000'000'123'456'789 ns gives 1'700'000'000'123 ms, then 1700000000.123.
  return static_cast<double>(clock.epochNanoseconds() / 1'000'000) / 1000.0;
}

ScanFigures finishedScanFigures(platform::Clock& clock, const scan::ScanState& state, int threats,
                                std::chrono::steady_clock::time_point started) {
  ScanFigures figures;
  figures.endTimeSeconds = unixSeconds(clock);
  // The duration comes from the steady clock, so a change of the wall clock during the scan does
  // not skew it; only the end time uses `clock`.
  figures.durationSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  figures.filesScanned = state.filesScanned;
  figures.threats = threats;
  figures.notChecked = state.filesNotChecked;
  return figures;
}

void MetricsFile::keepScansFrom(std::string_view text) {
  // Lines NAME{kind="KIND"} VALUE of the scan gauges; every other line is ours to write anew.
  std::map<std::string, ScanFigures> found;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line end is taken whole and empties `text`, ending the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // The first gauge whose prefix matches settles the line: it is read or, if malformed, dropped,
    // and no other gauge is tried.
    for (std::size_t gauge = 0; gauge < std::size(kScanGauges); ++gauge) {
      std::string prefix = std::string(kScanGauges[gauge].name) + "{kind=\"";
      if (line.substr(0, prefix.size()) != prefix)
        continue;
      std::string_view rest = line.substr(prefix.size());
      std::size_t close = rest.find("\"} ");
      // For `quorvane_scan_last_threats{kind="quick"} 2` the kind is "quick" and the value text
      // "2"; a kind that fails plainKind drops the line.
      if (close == std::string_view::npos || !plainKind(rest.substr(0, close)))
        break;
      std::string_view value = rest.substr(close + 3);
      double parsed = 0;
      auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
      // The number must fill the rest of the line: "2x" or "2 " drop the line, as do "inf" and
      // "nan".
      if (ec != std::errc() || ptr != value.data() + value.size() || !std::isfinite(parsed))
        break;
      // A kind found in only some of its lines keeps 0 in the figures it lacks.
      setFigure(found[std::string(rest.substr(0, close))], gauge, parsed);
      break;
    }
  }
  for (auto& [kind, figures] : found)
    scans_.try_emplace(kind, figures); // what this process set stays
}

void MetricsFile::keepScansFromFile(platform::FileSystem& files, const std::string& path) {
  // When readFile gives no text, nothing is kept.
  if (auto text = files.readFile(path))
    keepScansFrom(*text);
}

void MetricsFile::scanFinished(const std::string& kind, const ScanFigures& figures) {
  // A kind that fails plainKind is dropped without a word, so every label written needs no
  // escaping.
  if (plainKind(kind))
    scans_[kind] = figures;
}

std::string MetricsFile::text() const {
  std::string out;
  // With no scans no scan HELP or TYPE lines appear; otherwise each gauge gets them once, then one
  // line per kind in the map's sorted order.
  if (!scans_.empty())
    for (const ScanGauge& gauge : kScanGauges) {
      out += std::string("# HELP ") + gauge.name + " " + gauge.help + "\n";
      out += std::string("# TYPE ") + gauge.name + " gauge\n";
      for (const auto& [kind, figures] : scans_)
        out += std::string(gauge.name) + "{kind=\"" + kind + "\"} " + number(gauge.value(figures)) +
               "\n";
    }
  // Guard figures appear only once guard() has been called.
  if (guard_) {
    auto metric = [&](const char* name, const char* type, const char* help, double value) {
      out += std::string("# HELP ") + name + " " + help + "\n";
      out += std::string("# TYPE ") + name + " " + type + "\n";
      out += std::string(name) + " " + number(value) + "\n";
    };
    metric("quorvane_guard_updated_time_seconds", "gauge",
           "When the running guard last wrote these figures (Unix time).", guard_->updatedSeconds);
    metric("quorvane_guard_blocking", "gauge",
           "1 when the guard refuses listed programs before they run, 0 when it checks them "
           "after they start.",
           guard_->blocking ? 1 : 0);
    metric("quorvane_guard_starts_checked_total", "counter",
           "Program starts the guard gave a verdict on.", static_cast<double>(guard_->startsChecked));
    metric("quorvane_guard_starts_refused_total", "counter",
           "Starts of listed programs the guard refused.", static_cast<double>(guard_->startsRefused));
    metric("quorvane_guard_starts_let_through_total", "counter",
           "Starts the guard let run without a verdict (too slow, unreadable, too many).",
           static_cast<double>(guard_->startsLetThrough));
    metric("quorvane_guard_cache_hits_total", "counter",
           "Starts answered without reading the program.", static_cast<double>(guard_->cacheHits));
  }
  return out;
}

std::error_code MetricsFile::write(platform::FileSystem& files, const std::string& path) const {
  // The temporary file is made in the target's own folder, so putting it in place is a rename
  // within that folder.
  auto temporary = files.createTemporaryFile(app::folderOf(path), std::string(app::fileNameOf(path)));
  if (!temporary)
    return temporary.error();
  // Not flushed first: the figures are made again at the next run, and a reader never sees a
  // half-written file either way.
  (*temporary)->skipFlush();
  if (std::error_code error = (*temporary)->write(text()))
    return error;
  // The new file takes the target's name; an error from any step is returned, not thrown.
  return (*temporary)->putInPlace(std::string(app::fileNameOf(path)));
}

} // namespace quorvane::cli
