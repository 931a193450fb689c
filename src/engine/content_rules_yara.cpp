// SPDX-License-Identifier: Apache-2.0
// Content rules with libyara: rule texts compiled once into an immutable set, compiled rule files
// loaded beside them, and matching with scanners taken from a pool each set keeps, so that any
// number of threads match at once, each with a scanner of its own.
#include "engine/content_rules.h"

#include <yara.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <utility>

namespace quorvane::engine {
namespace {

/// The library's process-wide state: set up before the first set and torn down after the last
/// one goes (every set holds a reference), whatever order the program's statics end in.
class YaraLibrary {
public:
  YaraLibrary() : ready_(yr_initialize() == ERROR_SUCCESS) {}
  ~YaraLibrary() {
    if (ready_)
      yr_finalize();
  }
  YaraLibrary(const YaraLibrary&) = delete;
  YaraLibrary& operator=(const YaraLibrary&) = delete;
  bool ready() const { return ready_; }

private:
  bool ready_;
};

std::shared_ptr<YaraLibrary> yaraLibrary() {
  static const std::shared_ptr<YaraLibrary> library = std::make_shared<YaraLibrary>();
  return library;
}

/// The name a match is reported by: "rule" in the default namespace, "namespace:rule" otherwise.
std::string ruleName(const YR_RULE* rule) {
  std::string name = rule->identifier ? rule->identifier : "";
  const char* space = rule->ns && rule->ns->name ? rule->ns->name : "default";
  if (std::strcmp(space, "default") == 0)
    return name;
  return std::string(space) + ":" + name;
}

/// Why a scan that failed left the content unchecked, for a person.
std::string scanFailure(int error, int timeLimitSeconds) {
  switch (error) {
  case ERROR_SCAN_TIMEOUT:
    return "its rules took longer than " + std::to_string(timeLimitSeconds) +
           (timeLimitSeconds == 1 ? " second" : " seconds");
  case ERROR_INSUFFICIENT_MEMORY:
    return "there was not enough memory to match its rules";
  case ERROR_TOO_MANY_SCAN_THREADS:
    return "too many threads were matching rules at once";
  case ERROR_EXEC_STACK_OVERFLOW:
    return "a rule went too deep for the rule engine";
  default:
    return "the rule engine failed on it (error " + std::to_string(error) + ")";
  }
}

/// What one scan collects through the library's callback.
struct ScanFindings {
  bool firstOnly = false;
  std::vector<std::string> rules;
};

int onScanMessage(YR_SCAN_CONTEXT*, int message, void* messageData, void* userData) {
  auto* findings = static_cast<ScanFindings*>(userData);
  if (message != CALLBACK_MSG_RULE_MATCHING)
    return CALLBACK_CONTINUE; // modules, "too many matches" warnings and logs go on as yara's do
  const auto* rule = static_cast<const YR_RULE*>(messageData);
  if (RULE_IS_PRIVATE(rule))
    return CALLBACK_CONTINUE; // a building block of other rules, never a finding of its own
  findings->rules.push_back(ruleName(rule));
  return findings->firstOnly ? CALLBACK_ABORT : CALLBACK_CONTINUE;
}

/// One compiled rules object with the scanners not in use right now. Scanners are made on
/// demand, one per thread matching at the same moment, and kept for the next match.
class RulesPart {
public:
  explicit RulesPart(YR_RULES* rules) : rules_(rules) {}
  ~RulesPart() {
    for (YR_SCANNER* scanner : idle_)
      yr_scanner_destroy(scanner);
    yr_rules_destroy(rules_);
  }
  RulesPart(const RulesPart&) = delete;
  RulesPart& operator=(const RulesPart&) = delete;

  std::size_t ruleCount() const { return rules_->num_rules; }

  /// Scans `content` within `timeLimitSeconds`; the library's error code.
  int scan(std::span<const std::uint8_t> content, int timeLimitSeconds,
           ScanFindings& findings) const {
    YR_SCANNER* scanner = takeScanner();
    if (!scanner)
      return ERROR_INSUFFICIENT_MEMORY;
    yr_scanner_set_callback(scanner, onScanMessage, &findings);
    yr_scanner_set_timeout(scanner, std::max(1, timeLimitSeconds));
    // The content is a buffer of ours, not a mapped file that could shrink under the scan: no
    // process-wide signal handlers for the scan's sake.
    yr_scanner_set_flags(scanner, SCAN_FLAGS_REPORT_RULES_MATCHING | SCAN_FLAGS_NO_TRYCATCH);
    static const std::uint8_t kNothing = 0;
    int result =
        yr_scanner_scan_mem(scanner, content.empty() ? &kNothing : content.data(), content.size());
    giveBack(scanner);
    return result;
  }

  /// Calls `visit` with every rule's reported name (private rules left out).
  template <typename Visit> void forEachRuleName(Visit visit) const {
    const YR_RULE* rule;
    yr_rules_foreach(rules_, rule) {
      if (!RULE_IS_PRIVATE(rule))
        visit(ruleName(rule));
    }
  }

private:
  YR_SCANNER* takeScanner() const {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        YR_SCANNER* scanner = idle_.back();
        idle_.pop_back();
        return scanner;
      }
    }
    YR_SCANNER* scanner = nullptr;
    if (yr_scanner_create(rules_, &scanner) != ERROR_SUCCESS)
      return nullptr;
    return scanner;
  }
  void giveBack(YR_SCANNER* scanner) const {
    std::lock_guard lock(mutex_);
    idle_.push_back(scanner);
  }

  YR_RULES* rules_;
  mutable std::mutex mutex_;
  mutable std::vector<YR_SCANNER*> idle_;
};

class YaraRuleSet final : public RuleSet {
public:
  YaraRuleSet(std::shared_ptr<YaraLibrary> library, std::vector<std::unique_ptr<RulesPart>> parts,
              const SetIdentity& identity = {})
      : RuleSet(identity), library_(std::move(library)), parts_(std::move(parts)) {
    for (const auto& part : parts_)
      ruleCount_ += part->ruleCount();
  }

  std::size_t ruleCount() const override { return ruleCount_; }

  RuleMatch match(std::span<const std::uint8_t> content, int timeLimitSeconds) const override {
    ScanFindings findings{.firstOnly = true, .rules = {}};
    std::string failure = scanParts(content, timeLimitSeconds, findings);
    if (!findings.rules.empty()) // a rule that matched is a finding even if other parts failed
      return {RuleMatch::Kind::Matched, findings.rules.front(), {}};
    if (!failure.empty())
      return {RuleMatch::Kind::NotChecked, {}, failure};
    return {};
  }

  std::vector<std::string> allMatches(std::span<const std::uint8_t> content,
                                      int timeLimitSeconds) const override {
    ScanFindings findings;
    if (!scanParts(content, timeLimitSeconds, findings).empty())
      return {};
    return std::move(findings.rules);
  }

private:
  /// Scans with each part in turn within one time limit for all; stops at the first finding
  /// when only the first is wanted. Returns why the content is not fully checked, or "".
  std::string scanParts(std::span<const std::uint8_t> content, int timeLimitSeconds,
                        ScanFindings& findings) const {
    using Clock = std::chrono::steady_clock;
    timeLimitSeconds = std::max(1, timeLimitSeconds);
    const auto deadline = Clock::now() + std::chrono::seconds(timeLimitSeconds);
    std::string failure;
    for (const auto& part : parts_) {
      auto left = std::chrono::ceil<std::chrono::seconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        failure = scanFailure(ERROR_SCAN_TIMEOUT, timeLimitSeconds);
        break;
      }
      int result = part->scan(content, static_cast<int>(left), findings);
      if (result != ERROR_SUCCESS && failure.empty())
        failure = scanFailure(result, timeLimitSeconds);
      if (findings.firstOnly && !findings.rules.empty())
        break;
    }
    return failure;
  }

  std::shared_ptr<YaraLibrary> library_; // outlives the parts
  std::vector<std::unique_ptr<RulesPart>> parts_;
  std::size_t ruleCount_ = 0;
};

/// Problems the compiler reports for one rule file, collected through its callback.
struct CompileMessages {
  const std::string* file = nullptr;
  std::string prefix;
  std::vector<RuleFileProblem> problems;
};

void onCompilerMessage(int errorLevel, const char*, int line, const YR_RULE*, const char* message,
                       void* userData) {
  if (errorLevel != YARA_ERROR_LEVEL_ERROR)
    return; // a warning (a slow string, say) leaves the rule in use
  auto* messages = static_cast<CompileMessages*>(userData);
  messages->problems.push_back(
      {*messages->file, std::max(line, 0), messages->prefix + (message ? message : "")});
}

/// A compiler whose rule texts may include nothing: every rule comes from the rules folder as
/// it was read, never from another file the text names.
struct Compiler {
  YR_COMPILER* compiler = nullptr;
  CompileMessages messages;
  Compiler() {
    if (yr_compiler_create(&compiler) != ERROR_SUCCESS)
      compiler = nullptr;
    else
      yr_compiler_set_include_callback(compiler, nullptr, nullptr, nullptr);
  }
  ~Compiler() {
    if (compiler)
      yr_compiler_destroy(compiler);
  }
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  /// Adds one file's text; its problems (with `prefix` before each message) when it fails.
  std::vector<RuleFileProblem> add(const std::string& file, const std::string& text,
                                   std::string prefix = {}) {
    messages = {&file, std::move(prefix), {}};
    yr_compiler_set_callback(compiler, onCompilerMessage, &messages);
    int errors = yr_compiler_add_string(compiler, text.c_str(), nullptr);
    if (errors > 0 && messages.problems.empty())
      messages.problems.push_back({file, 0, messages.prefix + "the rules do not compile"});
    return std::move(messages.problems);
  }
};

/// Where the first NUL byte of the text is, as a line number; 0 when it has none. The compiler
/// reads a text up to its first NUL, so such a file would be read in part only.
int lineOfNulByte(const std::string& text) {
  std::size_t at = text.find('\0');
  if (at == std::string::npos)
    return 0;
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
}

/// Compiles the rule texts that compile alone into one rules object: a text that fails beside
/// those before it (its rules clash with theirs) is left out, named, and the rest built again.
YR_RULES* compileTexts(const std::vector<const std::pair<std::string, std::string>*>& texts,
                       std::vector<RuleFileProblem>& problems) {
  std::vector<const std::pair<std::string, std::string>*> accepted = texts;
  for (;;) {
    Compiler together;
    if (!together.compiler) {
      for (const auto* text : accepted)
        problems.push_back({text->first, 0, "there was not enough memory to compile the rules"});
      return nullptr;
    }
    auto refused = accepted.end();
    for (auto it = accepted.begin(); it != accepted.end(); ++it) {
      auto clash =
          together.add((*it)->first, (*it)->second, "clashes with a rule file before it: ");
      if (!clash.empty()) {
        problems.insert(problems.end(), clash.begin(), clash.end());
        refused = it;
        break;
      }
    }
    if (refused != accepted.end()) {
      accepted.erase(refused); // a compiler that failed once takes no more: start again
      continue;
    }
    if (accepted.empty())
      return nullptr;
    YR_RULES* rules = nullptr;
    if (int error = yr_compiler_get_rules(together.compiler, &rules); error != ERROR_SUCCESS) {
      for (const auto* text : accepted)
        problems.push_back(
            {text->first, 0, "the rules could not be built (error " + std::to_string(error) + ")"});
      return nullptr;
    }
    return rules;
  }
}

/// Reads compiled rules from memory.
struct MemoryStream {
  const std::string* bytes;
  std::size_t offset = 0;
  static std::size_t read(void* into, std::size_t size, std::size_t count, void* userData) {
    auto* stream = static_cast<MemoryStream*>(userData);
    if (size == 0)
      return 0;
    std::size_t whole = std::min(count, (stream->bytes->size() - stream->offset) / size);
    std::memcpy(into, stream->bytes->data() + stream->offset, whole * size);
    stream->offset += whole * size;
    return whole;
  }
};

YR_RULES* loadCompiledRules(const std::string& file, const std::string& bytes,
                            std::vector<RuleFileProblem>& problems) {
  MemoryStream source{&bytes};
  YR_STREAM stream{&source, MemoryStream::read, nullptr};
  YR_RULES* rules = nullptr;
  int error = yr_rules_load_stream(&stream, &rules);
  if (error == ERROR_SUCCESS)
    return rules;
  std::string why = error == ERROR_UNSUPPORTED_FILE_VERSION
                        ? "compiled for another version of the rule engine: compile it again"
                    : error == ERROR_INSUFFICIENT_MEMORY
                        ? "there was not enough memory to load it"
                        : "not compiled rules, or damaged (error " + std::to_string(error) + ")";
  problems.push_back({file, 0, why});
  return nullptr;
}

} // namespace

bool contentRulesBuiltIn() {
  return true;
}

std::shared_ptr<const RuleSet> emptyRuleSet() {
  static const std::shared_ptr<const RuleSet> empty =
      std::make_shared<YaraRuleSet>(nullptr, std::vector<std::unique_ptr<RulesPart>>{});
  return empty;
}

CompiledRules compileRuleFiles(const std::vector<std::pair<std::string, std::string>>& texts) {
  CompiledRules compiled{emptyRuleSet(), {}};
  std::shared_ptr<YaraLibrary> library = yaraLibrary();
  if (!library->ready()) {
    for (const auto& [name, text] : texts)
      compiled.problems.push_back({name, 0, "the rule engine could not start: not used"});
    return compiled;
  }
  std::vector<const std::pair<std::string, std::string>*> ordered;
  for (const auto& text : texts)
    ordered.push_back(&text);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto* a, const auto* b) { return a->first < b->first; });

  // Each rule text alone first: a broken file is named with its own lines and messages.
  std::vector<const std::pair<std::string, std::string>*> ruleTexts, compiledFiles;
  for (const auto* text : ordered) {
    const std::string& name = text->first;
    if (isCompiledRulesName(name)) {
      compiledFiles.push_back(text);
    } else if (!isRuleFileName(name)) {
      compiled.problems.push_back({name, 0, "not a rule file (*.yar or *.yarc): not used"});
    } else if (int line = lineOfNulByte(text->second)) {
      compiled.problems.push_back({name, line, "a NUL byte in the text: the file is not used"});
    } else {
      Compiler alone;
      auto problems = alone.compiler ? alone.add(name, text->second)
                                     : std::vector<RuleFileProblem>{
                                           {name, 0, "there was not enough memory to compile it"}};
      if (problems.empty())
        ruleTexts.push_back(text);
      compiled.problems.insert(compiled.problems.end(), problems.begin(), problems.end());
    }
  }

  std::vector<std::unique_ptr<RulesPart>> parts;
  std::set<std::string> names;
  if (!ruleTexts.empty())
    if (YR_RULES* rules = compileTexts(ruleTexts, compiled.problems)) {
      parts.push_back(std::make_unique<RulesPart>(rules));
      parts.back()->forEachRuleName([&](std::string name) { names.insert(std::move(name)); });
    }
  // Compiled files after the texts, each refused whole when one of its rules is already known.
  for (const auto* file : compiledFiles) {
    YR_RULES* rules = loadCompiledRules(file->first, file->second, compiled.problems);
    if (!rules)
      continue;
    auto part = std::make_unique<RulesPart>(rules);
    std::string clash;
    part->forEachRuleName([&](const std::string& name) {
      if (clash.empty() && names.contains(name))
        clash = name;
    });
    if (!clash.empty()) {
      compiled.problems.push_back(
          {file->first, 0, "clashes with a rule file before it: the rule " + clash + " is there"});
      continue;
    }
    part->forEachRuleName([&](std::string name) { names.insert(std::move(name)); });
    parts.push_back(std::move(part));
  }
  if (!parts.empty()) {
    // Known by everything it was made from, in order: each name and text with its length.
    std::string made = "yara " + std::to_string(YR_MAJOR_VERSION) + "." +
                       std::to_string(YR_MINOR_VERSION) + "\n";
    for (const auto& [name, text] : texts)
      made += std::to_string(name.size()) + ":" + name + std::to_string(text.size()) + ":" + text;
    compiled.rules =
        std::make_shared<YaraRuleSet>(std::move(library), std::move(parts), identityOf(made));
  }
  return compiled;
}

} // namespace quorvane::engine
