// SPDX-License-Identifier: Apache-2.0
// What administrators script: JSON Lines output parsed back, the scan options scanners share,
// and the publisher's signing commands.
#include "support/prometheus_text.h"
#include "support/run_cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

/// Every line of the output as a JSON object (a line that is not one fails the test).
std::vector<Json> jsonLines(const std::string& out) {
  // Splits on newline; a last line without one is still taken, a trailing newline adds no empty
  // line, and empty output gives no objects.
  std::vector<Json> objects;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    std::string line = out.substr(start, end - start);
    start = end == std::string::npos ? out.size() : end + 1;
    // Parsing without exceptions turns a bad line into a discarded value, which fails the object
    // check but is still pushed so later indexing keeps its positions.
    Json object = Json::parse(line, nullptr, false);
    EXPECT_TRUE(object.is_object()) << "not a JSON object: " << line;
    objects.push_back(object);
  }
  return objects;
}

// Objects with no event field compare as the empty string, so they match no named event.
std::vector<Json> eventsOf(const std::vector<Json>& objects, const std::string& event) {
  std::vector<Json> out;
  for (const Json& object : objects)
    if (object.value("event", "") == event)
      out.push_back(object);
  return out;
}

/// Base64 read by the test itself (not by the code under test): the exact bytes of a name.
std::string decodedBase64(const std::string& encoded) {
  std::string decoded;
  int bits = 0, value = 0;
  // Each character adds six bits, and once eight or more are held the top eight become a byte. For
  // /wD+, slash is 63 and w is 48, so value is 63*64+48 = 4080 with 12 bits, and (4080 >> 4) &
  // 0xFF gives 0xFF with 4 bits left.
  for (char c : encoded) {
    // Padding ends the data, so any bits left over are dropped.
    if (c == '=')
      break;
    value = (value << 6) |
            static_cast<int>(std::string_view(
                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
                                 .find(c));
    if ((bits += 6) >= 8) {
      decoded += static_cast<char>((value >> (bits - 8)) & 0xFF);
      bits -= 8;
    }
  }
  return decoded;
}

/// A home whose vir.sig lists two planted programs, and a tree that holds them.
class CliAdminTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Two files share the text EVIL ONE, so the two keys below yield three detections among the
    // four files: bin/evil.exe, cache/evil-copy.exe and lib/other.dll.
    tree.write("bin/clean.exe", "an ordinary program");
    tree.write("bin/evil.exe", "EVIL ONE");
    tree.write("cache/evil-copy.exe", "EVIL ONE");
    tree.write("lib/other.dll", "EVIL TWO");
    // The key command prints one line per file; the text before the first tab becomes a vir.sig
    // entry, each ended with a carriage return and newline.
    std::string keys = runCli({"key", tree / "bin/evil.exe", tree / "lib/other.dll"}).out;
    std::string virSig;
    for (std::size_t pos = 0; pos < keys.size();) {
      std::size_t tab = keys.find('\t', pos);
      virSig += keys.substr(pos, tab - pos) + "\r\n";
      // Advancing from pos, not from tab, moves each pass to the next output line whatever follows
      // the tab.
      pos = keys.find('\n', pos) + 1;
    }
    home.write("vir.sig", virSig);
  }
  CliResult scan(std::vector<std::string> args, const std::string& input = "") {
    // The scan runs with the tree as its working folder, so relative arguments such as . and bin
    // resolve inside it.
    args.insert(args.begin(), {"--home", home.path(), "scan"});
    return runCli(args, input, tree.path());
  }

  TempDir home, tree;
};

TEST_F(CliAdminTest, TheMetricsFileHoldsTheLastScanOfEachKindForAFleetsCollector) {
  TempDir collector;
  std::string prom = collector / "quorvane.prom";
  // A link left where the file goes is replaced, never written through.
  std::string elsewhere = collector.write("elsewhere", "untouched");
  // The link points at a file with known text; afterwards that text must be unchanged and the
  // metrics path must be a regular file, not the link.
  ASSERT_EQ(::symlink(elsewhere.c_str(), prom.c_str()), 0);
  double before = static_cast<double>(::time(nullptr));
  CliResult r = scan({"--metrics-file", prom, tree.path()});
  EXPECT_EQ(r.status, 1) << r.err;
  // One second is added because time() drops fractions while the written end time may carry them,
  // so a scan ending late in the last second still passes.
  double after = static_cast<double>(::time(nullptr)) + 1;
  EXPECT_EQ(collector.read("elsewhere"), "untouched");
  struct stat st {};
  ASSERT_EQ(::lstat(prom.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "a collector running as another user reads it";
  auto samples = prometheusSamples(collector.read("quorvane.prom"));
  // Four files were written in SetUp and three of them match the planted keys.
  EXPECT_EQ(samples.at("quorvane_scan_last_files_scanned{kind=\"custom\"}"), 4);
  EXPECT_EQ(samples.at("quorvane_scan_last_threats{kind=\"custom\"}"), 3);
  EXPECT_EQ(samples.at("quorvane_scan_last_not_checked{kind=\"custom\"}"), 0);
  double ended = samples.at("quorvane_scan_last_end_time_seconds{kind=\"custom\"}");
  EXPECT_GE(ended, before);
  EXPECT_LE(ended, after);
  EXPECT_GE(samples.at("quorvane_scan_last_duration_seconds{kind=\"custom\"}"), 0);

  // A Quick Scan into the same file adds its kind and keeps the other.
  r = runCli({"--home", home.path(), "quick", "--metrics-file", prom});
  samples = prometheusSamples(collector.read("quorvane.prom"));
  EXPECT_EQ(samples.count("quorvane_scan_last_files_scanned{kind=\"quick\"}"), 1u) << r.err;
  EXPECT_EQ(samples.at("quorvane_scan_last_threats{kind=\"custom\"}"), 3);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(collector.path()))
    ++entries;
  EXPECT_EQ(entries, 2u) << "no temporary file is left beside it";

  // One that cannot be written is said, and the scan's outcome stands.
  r = scan({"--metrics-file", tree / "no-such-folder/q.prom", tree / "bin"});
  // The status stays 1 from the detection in bin, unlike a log that cannot be written, which turns
  // the run into status 2.
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("no-such-folder/q.prom"));
}

TEST_F(CliAdminTest, ExclusionsThatLastAreEditedByCommandAndHonouredByEveryScan) {
  auto exclude = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home.path(), "exclude"});
    return runCli(args);
  };
  // Exclusions are regular expressions; adding the same one twice keeps a single copy and says so.
  CliResult r = exclude({"add", "/cache$"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Excluded: /cache$\n");
  EXPECT_EQ(exclude({"add", "/cache$"}).out, "Already excluded: /cache$\n");
  r = exclude({"add", "(cache"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("not a supported regular expression"));
  EXPECT_EQ(exclude({"add", "other\\.dll$"}).status, 0);
  EXPECT_EQ(exclude({"list"}).out, "/cache$\nother\\.dll$\n");

  // The folder is never walked; the file is left alone in a walk and when named alone.
  r = scan({"--json", tree.path(), tree / "lib/other.dll"});
  EXPECT_EQ(r.status, 1) << r.err;
  std::vector<Json> found = eventsOf(jsonLines(r.out), "found");
  ASSERT_EQ(found.size(), 1u) << r.out;
  EXPECT_EQ(found[0].value("path", ""), tree / "bin/evil.exe");
  EXPECT_THAT(r.out, Not(HasSubstr("evil-copy")));
  std::vector<Json> excluded = eventsOf(jsonLines(r.out), "excluded");
  ASSERT_EQ(excluded.size(), 1u) << "only what was named is told";
  EXPECT_EQ(excluded[0].value("path", ""), tree / "lib/other.dll");
  // A run whose only named file is excluded finds nothing and exits 0.
  r = scan({tree / "lib/other.dll"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr(tree / "lib/other.dll" + ": Excluded\n"));
  // Kept where only an administrator may write on Windows, never in the settings key every user
  // may write.
  EXPECT_THAT(runCli({"--home", home.path(), "reg", "query",
                      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\quorvane\\Quorvane Antimalware"})
                  .out,
              HasSubstr("exclusions    REG_MULTI_SZ    /cache$\\0other\\.dll$"));

  r = exclude({"remove", "/cache$"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "No longer excluded: /cache$\n");
  r = exclude({"remove", "/cache$"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("is not an exclusion"));
  EXPECT_EQ(exclude({"list"}).out, "other\\.dll$\n");
  // With /cache$ gone the cache folder is walked again, so evil.exe and evil-copy.exe are both
  // found.
  EXPECT_EQ(eventsOf(jsonLines(scan({"--json", tree.path()}).out), "found").size(), 2u);

  // One stored by other means that no scan can use is listed, with a warning, and used by none.
  ASSERT_EQ(runCli({"--home", home.path(), "reg", "add",
                    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\quorvane\\Quorvane Antimalware",
                    "/v", "exclusions", "/t", "REG_MULTI_SZ", "/d", "(bin\\0other\\.dll$", "/f"})
                .status,
            0);
  r = exclude({"list"});
  EXPECT_EQ(r.out, "(bin\nother\\.dll$\n");
  // The bad entry is still listed on standard output and is warned about only on standard error.
  EXPECT_THAT(r.err, HasSubstr("warning: (bin is not used"));
}

TEST_F(CliAdminTest, ScanJsonCarriesEachFindingAndTheSummary) {
  CliResult r = scan({"--json", "--action", "quarantine", tree.path(), tree / "no-such-file"});
  EXPECT_EQ(r.status, 2) << r.err; // a name that cannot be checked wins over a detection
  std::vector<Json> lines = jsonLines(r.out);
  std::vector<Json> found = eventsOf(lines, "found");
  ASSERT_EQ(found.size(), 3u) << r.out;
  EXPECT_EQ(found[0]["path"], tree / "bin/evil.exe");
  // 8 is the length of the text EVIL ONE.
  EXPECT_EQ(found[0]["size"], 8);
  // An MD5 digest in hex is 32 characters.
  EXPECT_EQ(found[0]["md5"].get<std::string>().size(), 32u);
  EXPECT_EQ(found[0]["action"], "quarantined");
  std::vector<Json> notChecked = eventsOf(lines, "not_checked");
  ASSERT_EQ(notChecked.size(), 1u);
  EXPECT_EQ(notChecked[0]["path"], tree / "no-such-file");
  EXPECT_THAT(notChecked[0]["reason"].get<std::string>(), HasSubstr("No such file"));
  std::vector<Json> summary = eventsOf(lines, "summary");
  ASSERT_EQ(summary.size(), 1u);
  // The missing name is not counted among the files scanned; it appears only as its own
  // not_checked event while the summary's not_checked stays 0.
  EXPECT_EQ(summary[0]["files_scanned"], 4);
  EXPECT_EQ(summary[0]["threats"], 3);
  EXPECT_EQ(summary[0]["not_checked"], 0);
  EXPECT_TRUE(summary[0]["elapsed_seconds"].is_number());
  EXPECT_EQ(lines.back()["event"], "summary"); // the summary ends the run

  // What the run logged and quarantined, read back the same way.
  std::vector<Json> history =
      jsonLines(runCli({"--home", home.path(), "history", "--json"}).out);
  // One logged threat per detection, with bin/evil.exe first.
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0]["event"], "threat");
  EXPECT_EQ(history[0]["name"], "evil.exe");
  EXPECT_EQ(history[0]["path"], tree / "bin/evil.exe");
  EXPECT_TRUE(history[0]["date"].is_string());
  std::vector<Json> quarantined =
      jsonLines(runCli({"--home", home.path(), "quarantine", "list", "--json"}).out);
  // Quarantine numbers start at 1 in walk order, so the third, lib/other.dll, is number 3.
  ASSERT_EQ(quarantined.size(), 3u);
  EXPECT_EQ(quarantined[2]["event"], "quarantined");
  EXPECT_EQ(quarantined[2]["number"], 3);
  EXPECT_EQ(quarantined[2]["path"], tree / "lib/other.dll");
}

TEST_F(CliAdminTest, APathThatIsNotUtf8IsCarriedByteForByte) {
  // The name holds bytes that are not UTF-8 and a newline; the path field shows them escaped as
  // \xFF, \xFE and \n while path_base64 carries the raw bytes.
  std::string name = "odd\xff\xfe name\n.exe";
  tree.write(name, "EVIL ONE");
  CliResult r = scan({"--json", "--no-summary", tree.path()});
  std::vector<Json> found = eventsOf(jsonLines(r.out), "found");
  bool seen = false;
  for (const Json& event : found) {
    // Ordinary names carry no path_base64 and are skipped; seen proves that at least one finding
    // had it.
    if (!event.contains("path_base64"))
      continue;
    seen = true;
    EXPECT_EQ(event["path"], tree.path() + "/odd\\xFF\\xFE name\\n.exe");
    EXPECT_EQ(decodedBase64(event["path_base64"]), tree / name);
  }
  EXPECT_TRUE(seen) << r.out;
  EXPECT_TRUE(eventsOf(jsonLines(r.out), "summary").empty()); // --no-summary
}

TEST_F(CliAdminTest, QuickScanJsonEndsWithItsAreas) {
  CliResult r = runCli({"--home", home.path(), "quick", "--json", "--action", "leave"});
  std::vector<Json> summary = eventsOf(jsonLines(r.out), "summary");
  ASSERT_EQ(summary.size(), 1u) << r.out << r.err;
  EXPECT_GT(summary[0]["files_scanned"].get<long long>(), 0);
  EXPECT_TRUE(summary[0]["areas"].is_object());
  EXPECT_TRUE(summary[0].contains("safe_files"));
}

TEST_F(CliAdminTest, OutputOptions) {
  // -i: the detections alone.
  CliResult infected = scan({"-i", "."});
  EXPECT_EQ(infected.status, 1);
  EXPECT_EQ(infected.out, tree / "bin/evil.exe" + ": Quorvane.Threat FOUND\n" + tree /
                              "cache/evil-copy.exe" + ": Quorvane.Threat FOUND\n" + tree /
                              "lib/other.dll" + ": Quorvane.Threat FOUND\n");
  // --no-summary: the same, -r accepted for habit.
  EXPECT_EQ(scan({"--no-summary", "-r", "."}).out, infected.out);
  // --log: what standard output shows, appended to the file.
  home.write("scan.log", "earlier run\n");
  // The log is appended to, so the earlier text stays ahead of this run's output.
  CliResult logged = scan({"--log", home / "scan.log", "."});
  EXPECT_EQ(home.read("scan.log"), "earlier run\n" + logged.out);
  EXPECT_THAT(logged.out, HasSubstr("Threats Found : 3"));
}

TEST_F(CliAdminTest, ALogThatCannotBeWrittenIsAnError) {
  home.write("target", "not to be touched\n");
  std::filesystem::create_symlink(home / "target", home / "link.log");
  std::filesystem::create_directories(home / "folder.log");
  // A link, a folder and a device whose writes fail with no space each make the log unwritable.
  for (const std::string& log : {home / "link.log", home / "folder.log", std::string("/dev/full")}) {
    CliResult r = scan({"--log", log, "bin"});
    EXPECT_EQ(r.status, 2) << log; // not the 1 of the detection: the run's record is lost
    EXPECT_THAT(r.err, HasSubstr(log)) << log;
  }
  // The link's target is untouched, so the log is not written through links.
  EXPECT_EQ(home.read("target"), "not to be touched\n");
}

TEST_F(CliAdminTest, ExclusionsLeaveOutFilesAndFolders) {
  // --exclude matches file paths and --exclude-dir matches folder paths; found lists what is still
  // detected, relative to the tree. For example, evil drops both bin/evil.exe and
  // cache/evil-copy.exe, leaving lib/other.dll.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> found;
  } cases[] = {
      {{"--exclude", "evil"}, {"lib/other.dll"}},
      {{"--exclude", "\\.dll$", "--exclude", "copy"}, {"bin/evil.exe"}},
      {{"--exclude-dir", "/cache$"}, {"bin/evil.exe", "lib/other.dll"}},
      {{"--exclude-dir", "cache", "--exclude-dir", "^.*/lib$"}, {"bin/evil.exe"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", tree.path()});
    std::vector<std::string> paths;
    for (const Json& event : eventsOf(jsonLines(scan(args).out), "found"))
      paths.push_back(event["path"].get<std::string>().substr(tree.path().size() + 1));
    EXPECT_EQ(paths, c.found) << c.args[1];
  }
  // An unbalanced group, a back-reference and a look-ahead are each refused; even placed after a
  // valid --exclude-dir, the error names the bad option and no scan starts.
  for (const char* refused : {"(", "(a)\\1", "(?=evil)"}) {
    CliResult bad = scan({"--exclude-dir", "cache", "--exclude", refused, "."});
    EXPECT_EQ(bad.status, 2) << refused;
    EXPECT_THAT(bad.err, HasSubstr(std::string("--exclude ") + refused +
                                   ": not a supported regular expression"));
    EXPECT_EQ(bad.out, "") << "nothing is scanned";
  }
}

TEST_F(CliAdminTest, FileListsAndStandardInput) {
  // The blank line between the two names is skipped, so two files are scanned and only other.dll
  // matches.
  tree.write("list.txt", tree / "bin/clean.exe" + "\n\n" + tree / "lib/other.dll" + "\n");
  CliResult fromFile = scan({"-f", "list.txt", "--json"});
  std::vector<Json> found = eventsOf(jsonLines(fromFile.out), "found");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["path"], tree / "lib/other.dll");
  EXPECT_EQ(eventsOf(jsonLines(fromFile.out), "summary")[0]["files_scanned"], 2);

  CliResult fromInput = scan({"--file-list", "-", "-i"}, tree / "bin/evil.exe" + "\n");
  EXPECT_EQ(fromInput.out, tree / "bin/evil.exe" + ": Quorvane.Threat FOUND\n");

  // "-" checks the data itself.
  CliResult listed = scan({"-"}, "EVIL TWO");
  EXPECT_EQ(listed.status, 1);
  EXPECT_THAT(listed.out, HasSubstr("stdin: Quorvane.Threat FOUND"));
  CliResult clean = scan({"-", "--json"}, "nothing listed");
  EXPECT_EQ(clean.status, 0);
  EXPECT_TRUE(eventsOf(jsonLines(clean.out), "found").empty());
  EXPECT_EQ(scan({}).status, 2); // nothing to scan
  EXPECT_EQ(scan({"-", "-f", "-"}, "x").status, 2); // one standard input for two readers
  // "-" is one file scanned.
  EXPECT_THAT(scan({"-"}, "nothing").out, HasSubstr("Total files scanned : 1\n"));
  EXPECT_THAT(scan({"-", "bin/clean.exe"}, "nothing").out, HasSubstr("Total files scanned : 2\n"));
}

TEST_F(CliAdminTest, AListLineHoldingANulIsAnErrorNamingTheLine) {
  // The explicit length 19 keeps the NUL inside the second line, which the error must name.
  tree.write("list.txt", "bin/clean.exe\n" + std::string("lib/other.dll\0.txt\n", 19));
  CliResult r = scan({"-f", "list.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("list.txt: line 2 holds a NUL byte"));
  EXPECT_EQ(r.out, "") << "nothing is scanned from a list that cannot be read";
}

TEST_F(CliAdminTest, NulSeparatedListsAsFindPrintsThem) {
  std::string odd = tree.write("odd\nname.exe", "EVIL TWO");
  // A name holding a newline can only be listed NUL-separated; the doubled NUL at the end adds no
  // entry, so two files are scanned.
  std::string list = odd + '\0' + tree / "bin/clean.exe" + '\0' + '\0';
  for (const char* option : {"-0", "--null"}) {
    CliResult r = scan({option, "-f", "-", "--json"}, list);
    EXPECT_EQ(r.status, 1) << r.err;
    std::vector<Json> lines = jsonLines(r.out);
    std::vector<Json> found = eventsOf(lines, "found");
    ASSERT_EQ(found.size(), 1u) << r.out;
    EXPECT_EQ(found[0]["path"], odd);
    EXPECT_EQ(eventsOf(lines, "summary")[0]["files_scanned"], 2);
  }
}

TEST_F(CliAdminTest, APathListedTwiceIsCheckedOnce) {
  std::string once = tree / "bin/evil.exe" + "\n";
  std::string list;
  // 20000 identical lines plus the argument itself must still collapse to a single check.
  for (int i = 0; i < 20000; ++i)
    list += once;
  // The same path written otherwise, or reached through a link, is the same path.
  std::filesystem::create_symlink(tree / "bin/evil.exe", tree / "link.exe");
  // A relative path, a path through .., a link to the file and the lib folder twice all resolve to
  // files already listed.
  list += "bin/evil.exe\nbin/../bin/evil.exe\nlink.exe\n" + tree / "lib" + "\n" + tree / "lib\n";
  CliResult r = scan({"-f", "-", "bin/evil.exe"}, list);
  EXPECT_EQ(r.status, 1) << r.err;
  // Only two lines come out, one per file, and the history below holds two records, so each file
  // was also logged only once.
  EXPECT_EQ(r.out, tree / "bin/evil.exe" + ": Quorvane.Threat FOUND\n" + tree / "lib/other.dll" +
                       ": Quorvane.Threat FOUND\n\nTotal files scanned : 2\nThreats Found : 2\n");
  EXPECT_EQ(jsonLines(runCli({"--home", home.path(), "history", "--json"}).out).size(), 2u);
}

TEST_F(CliAdminTest, NamesThatAreNotUtf8GoOutEscapedWithTheirBytesInEveryCommand) {
  struct Case {
    std::string name;
    bool utf8;
  } cases[] = {
      {"surrogate-\xED\xA0\x80.exe", false},     {"past-the-last-\xF4\x90\x80\x80.exe", false},
      {"overlong-\xC0\xAF-\xE0\x80\xAF.exe", false}, {"cut-\xE2\x82.exe", false},
      {"lone-\xFF.exe", false},                   {"caf\xC3\xA9-\xF0\x9F\x98\x80.exe", true},
  };
  // Five names break UTF-8 in the way each name says and one is valid UTF-8 with multi-byte
  // characters; all hold EVIL ONE so each one is found.
  for (const Case& c : cases)
    tree.write("odd/" + c.name, "EVIL ONE");
  // The same names in every command that writes JSON: as scanned, logged and quarantined.
  std::vector<std::vector<Json>> outputs;
  // Quarantining fills the history and the quarantine index that the two commands below read.
  CliResult scanned = scan({"--json", "--action", "quarantine", tree / "odd"});
  EXPECT_EQ(scanned.status, 1) << scanned.err;
  outputs.push_back(eventsOf(jsonLines(scanned.out), "found"));
  for (std::vector<std::string> command :
       {std::vector<std::string>{"history", "--json"},
        std::vector<std::string>{"quarantine", "list", "--json"}}) {
    command.insert(command.begin(), {"--home", home.path()});
    CliResult r = runCli(command);
    EXPECT_EQ(r.status, 0) << command[2] << r.err;
    outputs.push_back(jsonLines(r.out));
  }
  for (const std::vector<Json>& events : outputs) {
    std::vector<std::string> paths;
    for (const Json& event : events) {
      // Each event must carry a path string; names with path_base64 are compared by their decoded
      // bytes, others by the path text.
      ASSERT_TRUE(event["path"].is_string());
      if (event.contains("path_base64")) {
        EXPECT_THAT(event["path"].get<std::string>(), HasSubstr("\\x")); // shown escaped
        paths.push_back(decodedBase64(event["path_base64"]));
      } else {
        paths.push_back(event["path"].get<std::string>());
      }
    }
    std::vector<std::string> expected;
    for (const Case& c : cases)
      expected.push_back(tree / ("odd/" + c.name));
    std::sort(paths.begin(), paths.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
    // The valid name is the only one holding caf, so its event alone must lack path_base64.
    for (const Json& event : events) // only the names that are not UTF-8 carry their bytes aside
      EXPECT_EQ(event.contains("path_base64"),
                event["path"].get<std::string>().find("caf") == std::string::npos);
  }
}

TEST(CliSigningTest, KeygenSignAndVerify) {
  TempDir dir;
  // Keygen with -o mirror writes mirror.key, readable only by its owner, and mirror.pub in PEM
  // form, in the test's folder.
  CliResult made = runCli({"sig", "keygen", "-o", "mirror"}, "", dir.path());
  ASSERT_EQ(made.status, 0) << made.err;
  struct stat key {};
  ASSERT_EQ(stat((dir / "mirror.key").c_str(), &key), 0);
  EXPECT_EQ(key.st_mode & 0777, 0600u);
  EXPECT_THAT(dir.read("mirror.pub"), HasSubstr("BEGIN PUBLIC KEY"));
  // A key pair is never replaced.
  std::string before = dir.read("mirror.key");
  // A second keygen under the same name fails with status 2 and leaves the private key byte for
  // byte.
  EXPECT_EQ(runCli({"sig", "keygen", "-o", "mirror"}, "", dir.path()).status, 2);
  EXPECT_EQ(dir.read("mirror.key"), before);

  dir.write("updates.txt", "7|https://mirror.example/vir7.sig\r\n");
  dir.write("vir7.sig", std::string(32, '1') + ".100\r\n");
  ASSERT_EQ(runCli({"sig", "sign", "--key", "mirror.key", "updates.txt"}, "", dir.path()).status, 0);
  // Signing with --number binds that number, so verifying vir7.sig with 6 or with no number fails.
  ASSERT_EQ(
      runCli({"sig", "sign", "--key", "mirror.key", "--number", "7", "vir7.sig"}, "", dir.path()).status,
      0);
  auto verify = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"sig", "verify"});
    return runCli(args, "", dir.path());
  };
  CliResult good = verify({"updates.txt", "--pub", "mirror.pub"});
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.out, "updates.txt: signature good\n");
  EXPECT_EQ(verify({"vir7.sig", "--pub", "mirror.pub", "--number", "7"}).status, 0);
  EXPECT_EQ(verify({"vir7.sig", "--pub", "mirror.pub", "--number", "6"}).status, 2);
  EXPECT_EQ(verify({"vir7.sig", "--pub", "mirror.pub"}).status, 2);
  // Without --pub no signature is checked; the one key line of vir7.sig is counted as in a format
  // check.
  EXPECT_EQ(verify({"vir7.sig"}).out, "1 keys, 0 problems\n"); // the format check as before

  // Changing one character of the signed list makes its signature no longer good.
  dir.write("updates.txt", "8|https://mirror.example/vir7.sig\r\n");
  CliResult changed = verify({"updates.txt", "--pub", "mirror.pub"});
  EXPECT_EQ(changed.status, 2);
  EXPECT_THAT(changed.out, HasSubstr("signature not good"));
  ASSERT_EQ(runCli({"sig", "keygen", "-o", "other"}, "", dir.path()).status, 0);
  // A signature made by one key pair does not verify under another's public key, and a public key
  // is refused as a signing key.
  EXPECT_EQ(verify({"vir7.sig", "--pub", "other.pub", "--number", "7"}).status, 2);
  EXPECT_EQ(runCli({"sig", "sign", "--key", "other.pub", "updates.txt"}, "", dir.path()).status, 2);
}

} // namespace
} // namespace quorvane::testing
