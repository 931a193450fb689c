// SPDX-License-Identifier: Apache-2.0
// The rule library: the set of the rules folder, rebuilt when its files change. The folder is
// listed and each rule file opened as the entry listed, never through a link; the compiling is
// the rule engine's (content_rules_yara.cpp, or content_rules_none.cpp where there is none).
#include "engine/content_rules.h"

#include "app/text.h"
#include "platform/platform.h"

#include <algorithm>
#include <atomic>

namespace quorvane::engine {
namespace {

/// The largest rule file read: a bigger one is named as a problem, never read into memory.
constexpr std::uint64_t kLargestRuleFile = 64ull << 20;

bool endsWithAnyCase(std::string_view name, std::string_view ending) {
  return name.size() > ending.size() &&
         app::equalsIgnoreCase(name.substr(name.size() - ending.size()), ending);
}

/// The version of a listed entry that is not a regular file: what it is and which it is, so
/// that a link swapped for another or for a file counts as a change.
platform::FileStatus entryVersion(const platform::DirEntry& entry) {
  platform::FileStatus version;
  version.kind = entry.kind;
  version.device = entry.identity.device;
  version.inode = entry.identity.inode;
  return version;
}

platform::ErrorOr<std::string> readWhole(platform::InputFile& file, std::uint64_t size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size())
      bytes.resize(filled + 4096); // the file grew since its status: read on to its end
    auto got = file.read(bytes.data() + filled, bytes.size() - filled);
    if (!got)
      return got.error();
    if (*got == 0)
      break;
    filled += *got;
    if (filled > kLargestRuleFile)
      return std::make_error_code(std::errc::file_too_large);
  }
  bytes.resize(filled);
  return bytes;
}

} // namespace

bool isRuleFileName(std::string_view name) {
  return endsWithAnyCase(name, kRuleTextEnding) || isCompiledRulesName(name);
}

bool isCompiledRulesName(std::string_view name) {
  return endsWithAnyCase(name, kCompiledRulesEnding);
}

RuleSet::RuleSet(const SetIdentity& identity) : identity_(identity) {
  static std::atomic<std::uint64_t> nextGeneration{1};
  generation_ = nextGeneration++;
}

RuleLibrary::RuleLibrary(platform::FileSystem& files, std::string rulesFolder)
    : files_(files), folder_(std::move(rulesFolder)), rules_(emptyRuleSet()) {}

std::vector<std::pair<std::string, platform::FileStatus>>
RuleLibrary::listRuleFiles(std::vector<RuleFileProblem>* problems) {
  std::vector<std::pair<std::string, platform::FileStatus>> listed;
  auto entries = files_.listDirectory(folder_);
  if (!entries) {
    // No folder, no rules; a folder that cannot be read has none either, and says so.
    if (problems && entries.error() != std::errc::no_such_file_or_directory)
      problems->push_back({{}, 0, "the rules folder cannot be read: " + entries.error().message()});
    return listed;
  }
  for (const platform::DirEntry& entry : *entries) {
    if (!isRuleFileName(entry.name))
      continue; // a note or a backup beside the rules
    if (entry.kind != platform::FileKind::Regular) {
      listed.emplace_back(entry.name, entryVersion(entry));
      continue;
    }
    auto status = files_.status(platform::joinPath(folder_, entry.name));
    listed.emplace_back(entry.name, status ? *status : entryVersion(entry));
  }
  std::sort(listed.begin(), listed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return listed;
}

void RuleLibrary::loadRules() {
  std::lock_guard loading(loadMutex_);
  std::vector<RuleFileProblem> problems;
  std::vector<std::pair<std::string, std::string>> texts;
  std::vector<std::pair<std::string, platform::FileStatus>> sources;
  {
    for (const auto& [name, version] : listRuleFiles(&problems)) {
      sources.emplace_back(name, version);
      if (version.kind != platform::FileKind::Regular) {
        problems.push_back(
            {name, 0, "not a regular file (a link, a folder or a device): never followed"});
        continue;
      }
      auto file = files_.openEntry(platform::joinPath(folder_, name));
      if (!file) {
        problems.push_back({name, 0, "cannot be read: " + file.error().message()});
        continue;
      }
      platform::FileStatus read = (*file)->status();
      sources.back().second = read; // the version whose bytes the set holds
      if (read.size > kLargestRuleFile) {
        problems.push_back({name, 0, "larger than 64 MB: not read"});
        continue;
      }
      auto bytes = readWhole(**file, read.size);
      if (!bytes) {
        problems.push_back({name, 0, "cannot be read: " + bytes.error().message()});
        continue;
      }
      texts.emplace_back(name, std::move(*bytes));
    }
  }
  CompiledRules compiled = compileRuleFiles(texts);
  problems.insert(problems.end(), compiled.problems.begin(), compiled.problems.end());
  std::stable_sort(problems.begin(), problems.end(),
                   [](const auto& a, const auto& b) { return a.file < b.file; });
  std::lock_guard lock(mutex_);
  rules_ = std::move(compiled.rules);
  problems_ = std::move(problems);
  sources_ = std::move(sources);
}

bool RuleLibrary::reloadRulesTick() {
  auto listed = listRuleFiles(nullptr);
  {
    std::lock_guard lock(mutex_);
    bool same =
        listed.size() == sources_.size() &&
        std::equal(listed.begin(), listed.end(), sources_.begin(),
                   [](const auto& now, const auto& loaded) {
                     return now.first == loaded.first && now.second.sameVersionAs(loaded.second);
                   });
    if (same)
      return false;
  }
  loadRules();
  return true;
}

std::shared_ptr<const RuleSet> RuleLibrary::current() const {
  std::lock_guard lock(mutex_);
  return rules_;
}

std::vector<RuleFileProblem> RuleLibrary::problems() const {
  std::lock_guard lock(mutex_);
  return problems_;
}

} // namespace quorvane::engine
