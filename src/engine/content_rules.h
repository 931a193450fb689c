// SPDX-License-Identifier: Apache-2.0
// Content rules: the YARA rule files of the application folder's rules/ folder, compiled into
// one set that never changes once built and is matched against a file's bytes by any number of
// threads at once. A build without the rule library has an empty set and says so.
#pragma once

#include "app/appfolder.h"
#include "engine/set_identity.h"
#include "platform/files.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::engine {

/// The folder beside vir.sig that holds the rule files.
inline constexpr const char* kRulesFolder = app::kRulesFolder;
/// Rule files by their ending: rule texts, and rules compiled by yarac.
inline constexpr std::string_view kRuleTextEnding = ".yar";
inline constexpr std::string_view kCompiledRulesEnding = ".yarc";
/// How long the rules may take over one file (or archive member) before it is "not checked".
inline constexpr int kRuleTimeLimitSeconds = 10;

/// Whether this build matches content rules at all.
bool contentRulesBuiltIn();

/// Whether a name in the rules folder is a rule file: `*.yar` or `*.yarc`, in any case.
bool isRuleFileName(std::string_view name);
/// Whether it names compiled rules (`*.yarc`, in any case).
bool isCompiledRulesName(std::string_view name);

/// A rule file that could not be used, or a line of it that was refused.
struct RuleFileProblem {
  std::string file; ///< its name in the rules folder
  int line = 0;     ///< from 1; 0 when the problem is the whole file's (unreadable, not rules)
  std::string message;
};

/// What matching one piece of content found.
struct RuleMatch {
  enum class Kind { NoMatch, Matched, NotChecked };
  Kind kind = Kind::NoMatch;
  std::string rule; ///< Matched: "namespace:rule", or "rule" for a rule of the default namespace
  std::string why;  ///< NotChecked: why, for a person
};

/// An immutable set of compiled rules.
class RuleSet {
public:
  virtual ~RuleSet() = default;
  /// The rules in the set; 0 for an empty set, which matches nothing.
  virtual std::size_t ruleCount() const = 0;
  /// The first rule (in the set's order) that matches `content`, the whole of a file or
  /// member; NotChecked when matching took longer than `timeLimitSeconds` or failed. Safe to
  /// call from several threads at once (each thread matches with a scanner of its own).
  virtual RuleMatch match(std::span<const std::uint8_t> content, int timeLimitSeconds) const = 0;
  /// Every rule that matches `content` (for listing them all); empty on NoMatch or failure.
  virtual std::vector<std::string> allMatches(std::span<const std::uint8_t> content,
                                              int timeLimitSeconds) const = 0;
  /// A number no other set loaded in this process has: a verdict kept for a file is the set's
  /// only while the set's generation is the same.
  std::uint64_t generation() const { return generation_; }
  /// What the set is known by in every process: made from the rule files' names and contents,
  /// the same for the same files (all zeros for the empty set).
  const SetIdentity& identity() const { return identity_; }

protected:
  explicit RuleSet(const SetIdentity& identity = {});

private:
  std::uint64_t generation_;
  SetIdentity identity_;
};

/// The empty set: no rules, matches nothing.
std::shared_ptr<const RuleSet> emptyRuleSet();

/// The rules of the rule files: every `*.yar` file compiled (a file that does not compile on
/// its own is named in `problems` with its line and message, and the others still load; a
/// file whose rules clash with those of a file before it, such as a rule name used twice, is
/// refused with its line), and every `*.yarc` file loaded as compiled rules (refused whole when
/// it is not compiled rules of this engine, or when one of its rules is already in the set).
/// Rule texts are compiled in the default namespace, so their rules are named "rule"; compiled
/// files keep the namespaces they were compiled with. Files are taken in the order of their
/// names, the texts before the compiled files; a text may neither include other files nor hold
/// a NUL byte. `texts` are (name, content) pairs; any other name is a problem.
///
/// The set is shared by all threads: match() takes a scanner from the set's pool (one is made
/// for each thread matching at the same moment and kept for the next match) and reads the
/// content in place, so a call costs one pass over the content plus the conditions of the rules
/// whose strings were seen. The content must stay readable and unchanged during the call.
struct CompiledRules {
  std::shared_ptr<const RuleSet> rules; ///< never null
  std::vector<RuleFileProblem> problems;
};
CompiledRules compileRuleFiles(const std::vector<std::pair<std::string, std::string>>& texts);

/// The application's current rule set, built from the rule files of a folder, and rebuilt when
/// any of them changes, appears or goes.
class RuleLibrary {
public:
  RuleLibrary(platform::FileSystem& files, std::string rulesFolder);

  /// Builds the set from the folder now and puts it in place of the last, with whatever
  /// compiles (broken files left out, named in problems()); a missing folder gives the empty set.
  void loadRules();
  /// The periodic rebuild: reloads when a rule file changed (size, time or identity), appeared
  /// or went. Returns true when the set was replaced.
  bool reloadRulesTick();
  /// The set to match with; never null; it stays valid and unchanged while held.
  std::shared_ptr<const RuleSet> current() const;
  /// The problems of the last load: files not used, or not all of them (a link or FIFO in the
  /// folder is one, named and never followed); `file` is empty for the folder's own.
  std::vector<RuleFileProblem> problems() const;
  const std::string& folder() const { return folder_; }

private:
  /// The rule files listed now, by name, with their versions; a folder that cannot be listed
  /// (other than a missing one) adds a problem when `problems` is given.
  std::vector<std::pair<std::string, platform::FileStatus>>
  listRuleFiles(std::vector<RuleFileProblem>* problems);

  platform::FileSystem& files_;
  std::string folder_;
  std::mutex loadMutex_; ///< one load at a time
  mutable std::mutex mutex_;
  std::shared_ptr<const RuleSet> rules_;
  std::vector<RuleFileProblem> problems_;
  /// The rule files the set came from, by name, with the versions that were read.
  std::vector<std::pair<std::string, platform::FileStatus>> sources_;
};

} // namespace quorvane::engine
