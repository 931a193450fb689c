// SPDX-License-Identifier: Apache-2.0
// Language files.
#include "app/language.h"

#include "app/ini.h"
#include "app/settings.h"
#include "app/text.h"

#include <algorithm>

namespace quorvane::app {

// The limit counts bytes. UTF-8 continuation bytes have the top bits 10, so the cut moves back to
// the start of the character at text[end]. For example "aé" (61 C3 A9) with limit 2: text[2] is
// A9, so end becomes 1 and the result is "a".
std::string cutText(std::string text, std::size_t limit) {
  if (text.size() <= limit)
    return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end; // text[end] continues a character that starts before the cut
  text.resize(end);
  return text;
}

std::string Language::pathOf(std::string_view fileName) const {
  return platform::joinPath(platform::joinPath(folder_, std::string(kLanguageFolder)),
                            std::string(trimBlanks(fileName)));
}

// Both files are read once here and kept in memory. readLanguageText uses only these copies, so
// edits to the files show only after the next load. A file that cannot be read is held as nullopt.
std::string Language::loadLanguage() {
  std::string chosen(trimBlanks(SettingsStore(p_).setting("language")));
  current_ = chosen.empty() ? std::string(kDefaultLanguageFile) : chosen;
  auto text = p_.files.readFile(pathOf(current_));
  chosenText_ = text ? std::optional(*text) : std::nullopt;
  auto english = p_.files.readFile(pathOf(kDefaultLanguageFile));
  englishText_ = english ? std::optional(*english) : std::nullopt;
  return current_;
}

std::string Language::readLanguageText(std::string_view key, std::string_view designText) const {
  // The chosen file is searched first, then english.ini. When the chosen file is english.ini, both
  // hold the same content.
  for (const std::optional<std::string>* text : {&chosenText_, &englishText_}) {
    if (!*text)
      continue;
    if (std::optional<std::string> value = iniLookup(**text, kLanguageSection, key))
      return cutText(*value, kLanguageTextLimit);
  }
  return cutText(std::string(designText), kLanguageTextLimit);
}

// A folder that cannot be listed gives an empty list. Known names match exactly, case included, so
// "italy.ini" is not taken as "Italy.ini" and lands among the sorted others.
std::vector<std::string> Language::availableLanguages() {
  std::vector<std::string> present;
  auto entries = p_.files.listDirectory(platform::joinPath(folder_, std::string(kLanguageFolder)));
  if (!entries)
    return present;
  auto isFile = [&](std::string_view name) {
    return std::any_of(entries->begin(), entries->end(), [&](const platform::DirEntry& entry) {
      return entry.kind == platform::FileKind::Regular && entry.name == name;
    });
  };
  for (std::string_view known : kLanguageFiles)
    if (isFile(known))
      present.emplace_back(known);
  std::vector<std::string> others;
  for (const platform::DirEntry& entry : *entries) {
    // The length must exceed 4, so a file named only ".ini" is left out. The extension is compared
    // without regard to case.
    bool ini = entry.name.size() > 4 && equalsIgnoreCase(entry.name.substr(entry.name.size() - 4), ".ini");
    if (entry.kind == platform::FileKind::Regular && ini &&
        std::find(present.begin(), present.end(), entry.name) == present.end())
      others.push_back(entry.name);
  }
  std::sort(others.begin(), others.end());
  present.insert(present.end(), others.begin(), others.end());
  return present;
}

// The result of setSetting is not checked. If the write fails, loadLanguage reads the setting back
// and loads the earlier language.
void Language::chooseLanguage(const std::string& fileName) {
  SettingsStore(p_).setSetting("language", fileName);
  loadLanguage();
}

} // namespace quorvane::app
