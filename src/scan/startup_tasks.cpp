// SPDX-License-Identifier: Apache-2.0
// Scheduled tasks: the XML definitions in the system's task folder and the programs they run.
#include "scan/startup.h"

#include "app/text.h"

#include <algorithm>

namespace quorvane::scan {
namespace {

/// UTF-16LE bytes as UTF-8; unpaired surrogates become U+FFFD.
std::string utf16LeToUtf8(std::string_view bytes) {
  // Units are read two bytes at a time, low byte first; a trailing odd byte is never read, because
  // the loop needs both bytes of a unit.
  std::string out;
  auto unit = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) |
                                 (static_cast<unsigned char>(bytes[i + 1]) << 8));
  };
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t c = unit(i);
    // A high surrogate joins the next unit only when that unit is a low surrogate; for example
    // D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the i += 2 below skips
    // the unit it used.
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
        unit(i + 2) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // Any other surrogate becomes the replacement character, whether it is a high one without
      // its pair or a lone low one.
      c = 0xFFFD;
    }
    // Writes the code point as UTF-8 in one to four bytes, chosen by its size.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Only these five named entities are undone. Numeric references such as "&#38;" are copied
// unchanged, and so is an "&" that starts none of them.
std::string withoutXmlEscapes(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEscapes[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool replaced = false;
    if (text[i] == '&')
      for (const auto& [escape, c] : kEscapes)
        if (text.substr(i, escape.size()) == escape) {
          out += c;
          // Skips the rest of the entity; the loop's ++i then steps over its last character.
          i += escape.size() - 1;
          replaced = true;
          break;
        }
    if (!replaced)
      out += text[i];
  }
  return out;
}

} // namespace

std::vector<std::string> taskCommands(std::string_view definition) {
  std::string text;
  // A UTF-16LE byte-order mark makes the rest be converted, and a UTF-8 mark is dropped. Text with
  // neither mark is taken as UTF-8 as it stands.
  if (definition.starts_with("\xFF\xFE"))
    text = utf16LeToUtf8(definition.substr(2));
  else if (definition.starts_with("\xEF\xBB\xBF"))
    text = definition.substr(3);
  else
    text = definition;
  std::vector<std::string> commands;
  constexpr std::string_view kOpen = "<Command>", kClose = "</Command>";
  // Only the exact tag "<Command>" matches, so a tag with attributes is not found. An opening tag
  // with no "</Command>" after it ends the search, and the commands found before it are kept.
  for (std::size_t at = text.find(kOpen); at != std::string::npos; at = text.find(kOpen, at)) {
    at += kOpen.size();
    std::size_t end = text.find(kClose, at);
    if (end == std::string::npos)
      break;
    // Each text between the tags is trimmed, then unescaped, and kept even when it is empty.
    commands.push_back(
        withoutXmlEscapes(app::trimSpace(std::string_view(text).substr(at, end - at))));
    at = end + kClose.size();
  }
  return commands;
}

std::string taskProgramPath(std::string_view command) {
  // Trims, drops quotes, lowers, then cuts; for example "\"C:\\Program Files\\App\\Run.EXE\" -x"
  // gives "c:\\program files\\app\\run.exe".
  return cutAfterExe(app::toLower(withoutQuotes(app::trimSpace(command))));
}

/// The programs of the task definitions in the task folder and the folders below it.
std::vector<std::string> StartupCollector::taskProgramPaths() {
  std::vector<std::string> out;
  // taskFolder, when set, replaces the System32/Tasks folder under the system folder.
  std::string root = !taskFolder.empty()
                         ? taskFolder
                         : platform::joinPath(p_.environment.systemFolder(), "System32/Tasks");
  // A stack of folders, each with its depth below the root, walks the tree depth-first without
  // recursion.
  std::vector<std::pair<std::string, int>> folders{{root, 0}};
  while (!folders.empty()) {
    auto [folder, depth] = std::move(folders.back());
    folders.pop_back();
    auto entries = p_.files.listDirectory(folder);
    // A folder that cannot be listed is skipped, along with everything below it.
    if (!entries)
      continue;
    // A folder's files by name, then its subfolders by name (links are not followed).
    std::sort(
        entries->begin(), entries->end(),
        [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
    // Subfolders are pushed in reverse name order, so they are popped in name order. A folder at
    // depth 16 pushes none, which bounds the walk.
    for (auto entry = entries->rbegin(); entry != entries->rend(); ++entry)
      if (entry->kind == platform::FileKind::Directory && depth < 16)
        folders.emplace_back(platform::joinPath(folder, entry->name), depth + 1);
    // All of a folder's files are read before any of its subfolders, which only wait on the stack.
    for (const platform::DirEntry& entry : *entries) {
      std::string path = platform::joinPath(folder, entry.name);
      // Entries other than regular files are passed over, links included.
      if (entry.kind != platform::FileKind::Regular)
        continue;
      // Files that cannot be read are skipped. Variables are expanded after lower-casing, so the
      // values they bring in keep their own case.
      if (auto text = p_.files.readFile(path))
        for (const std::string& command : taskCommands(*text))
          if (std::string program = taskProgramPath(command); !program.empty())
            out.push_back(expandVariables(program, variables()));
    }
  }
  return out;
}

} // namespace quorvane::scan
