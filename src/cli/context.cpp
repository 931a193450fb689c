// SPDX-License-Identifier: Apache-2.0
// The shared state of the `quorvane` subcommands.
#include "cli/context.h"
#include "cli/json_lines.h"
#include "cli/messages.h"

#include "app/appfolder.h"
#include "engine/archive_members.h"
#include "engine/content_rules.h"
#include "engine/fingerprint.h"
#include "platform/platform.h"
#include "platform/registry_store.h"
#include "threats/alert.h"
#include "threats/quarantine.h"

#include <cstdio>
#include <iostream>
#include <string_view>
#include <vector>

namespace quorvane::cli {

// The choice is computed once from --home, the environment and the file system, then cached.
// Nothing is created.
const app::AppFolderChoice& Context::appFolderChoice() {
  if (!choice_) {
    choice_ = app::chooseAppFolder(homeOption, *platform::systemEnvironment(),
                                   *platform::systemFileSystem());
  }
  return *choice_;
}

const std::string& Context::appFolder() {
  // appFolder_ is set only after the folder is prepared. If preparing throws, the next call tries
  // again.
  if (!appFolder_) {
    const app::AppFolderChoice& choice = appFolderChoice();
    // An empty folder means no rule picked one; giving --home is the way out.
    if (choice.folder.empty())
      throw CommandError{"cannot tell the application folder; give --home DIR"};
    if (std::error_code error = app::prepareAppFolder(choice, *platform::systemFileSystem()))
      throw CommandError{"cannot use the application folder " + printable(choice.folder) + ": " +
                         error.message()};
    appFolder_ = choice.folder;
  }
  return *appFolder_;
}

platform::Platform& Context::platform() {
  // The platform is built once, with its registry store in the application folder, so the first
  // call also creates that folder.
  if (!system_) {
    try {
      system_ = std::make_unique<platform::SystemPlatform>(appFolder());
    } catch (const platform::RegistryStoreError& error) {
      // A registry store error becomes a CommandError, so the command ends with kExitError and the
      // message.
      throw CommandError{error.what()};
    }
    // What a killed run left behind goes before anything else reads the folder.
    threats::cleanUpAfterAKilledRun(system_->get(), appFolder());
  }
  return system_->get();
}

platform::Platform& Context::detachedPlatform() {
  // An empty folder means no registry store on disk. Whichever of platform() or detachedPlatform()
  // runs first decides what system_ holds for the rest of the run.
  if (!system_)
    system_ = std::make_unique<platform::SystemPlatform>(std::string());
  return system_->get();
}

void StdoutNotifier::messageBox(const std::string& text, const platform::MessageStyle& style) {
  if (json_) {
    Json line;
    line["event"] = "message";
    putText(line, "text", text);
    writeJsonLine(std::cout, line);
    return;
  }
  // Each CR becomes a line break, so "a\rb" prints as two lines.
  std::string line = text;
  for (char& c : line)
    if (c == '\r')
      c = '\n';
  // The Critical icon maps to the Problem event; every other style maps to Info.
  tell(std::cout,
       style.icon == platform::MessageIcon::Critical ? MessageEvent::Problem : MessageEvent::Info,
       line);
}

namespace {

/// Shows the question with a [y/N] prompt on `prompt` and reads the answer from standard input.
bool readYes(std::ostream& prompt, const std::string& text) {
  prompt << text << " [y/N] " << std::flush;
  std::string answer;
  // Only y, Y, yes and Yes count as yes. End of input, an empty line or any other answer is no.
  bool yes = std::getline(std::cin, answer) &&
             (answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes");
  // At end of input no newline was typed, so one is written to keep the next output on its own
  // line.
  if (!std::cin)
    prompt << '\n';
  return yes;
}

} // namespace

bool StdoutNotifier::ask(const std::string& text, const platform::MessageStyle&) {
  // Input is read only when the answer was not preset to yes, asking is allowed, and standard
  // input is a terminal.
  bool interactive = !assumeYes_ && askInput_ && platform::inputIsTerminal();
  if (json_) {
    // The prompt goes to standard error: standard output holds the events alone.
    bool yes = interactive ? readYes(std::cerr, text) : assumeYes_;
    Json line;
    line["event"] = "question";
    putText(line, "text", text);
    line["answer"] = yes;
    writeJsonLine(std::cout, line);
    return yes;
  }
  if (interactive)
    return readYes(std::cout, text);
  // Without interaction, the question is echoed with the answer taken. When asking was allowed but
  // input is not a terminal, the reason for the no is added.
  std::cout << text
            << (assumeYes_  ? " yes"
                : askInput_ ? " no (standard input is not a terminal)"
                            : " no")
            << std::endl;
  return assumeYes_;
}

void StdoutNotifier::showThreatAlert(const std::string& record, const std::string& threatName) {
  // The record's fields are escaped and its last is the process id: the name after it is never
  // taken for part of the path.
  threats::AlertRecord fields = threats::AlertRecord::parse(record);
  tell(std::cout, MessageEvent::Found,
       "Threat Found: " + printable(record) + " (" + printable(threatName) + ")",
       {{"QUORVANE_PATH", fields.path},
        {"QUORVANE_MD5", fields.digest},
        {"QUORVANE_NAME", threatName},
        {"QUORVANE_PID", std::to_string(fields.pid)}});
}

std::string detectionEnginesLine() {
  // The hash engines are in every build; rules and archives only where their libraries are.
  std::vector<std::string_view> present = {"md5", "sha256"}, missing;
  (engine::contentRulesBuiltIn() ? present : missing).push_back("rules");
  (engine::archiveReadingBuiltIn() ? present : missing).push_back("archives");
  auto joined = [](const std::vector<std::string_view>& names) {
    std::string text;
    for (std::string_view name : names)
      text += (text.empty() ? "" : ", ") + std::string(name);
    return text;
  };
  std::string line = "engines: " + joined(present);
  if (!missing.empty())
    line += "; not in this build: " + joined(missing);
  return line;
}

std::string readNamedFile(platform::Platform& p, const std::string& given) {
  auto text = p.files.readFile(app::absolutePath(given, p.environment.currentDirectory()));
  if (!text)
    throw CommandError{printable(given) + ": " + text.error().message()};
  return std::move(*text);
}

std::optional<NamedFile> fingerprintNamedFile(platform::Platform& p, const std::string& given) {
  std::string path = app::absolutePath(given, p.environment.currentDirectory());
  auto st = p.files.status(path);
  // A failed status, a directory or any other non-regular file each set an error and skip hashing.
  std::error_code error = st ? std::error_code() : st.error();
  if (st && st->kind == platform::FileKind::Directory)
    error = std::make_error_code(std::errc::is_a_directory);
  else if (st && st->kind != platform::FileKind::Regular)
    error = platform::FileError::NotRegular; // a FIFO or device: nothing to fingerprint
  if (!error) {
    // The size is what was read: the key of the bytes hashed, even if the file changed.
    auto real = p.files.canonicalPath(path);
    auto hashed = real ? engine::hashEntry(p, *real, 1 << 20)
                       : platform::ErrorOr<engine::HashedFile>(real.error());
    if (hashed)
      return NamedFile{engine::digestText(hashed->digest), hashed->length};
    error = hashed.error();
  }
  // Every failure path ends here, with one message naming the file as given.
  std::cerr << "quorvane: " << printable(given) << ": " << error.message() << '\n';
  return std::nullopt;
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Writes \xHH with upper-case hex, so byte 0x1B becomes \x1B.
  auto escape = [&](unsigned char byte) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
    out += buffer;
  };
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n", ++i;
    } else if (c == '\r') {
      out += "\\r", ++i;
    } else if (c == '\t') {
      out += "\\t", ++i;
    } else if (c < 0x20 || c == 0x7F) {
      escape(c), ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c), ++i;
    } else if (std::size_t length = wellFormedUtf8Length(text.substr(i)); length > 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      escape(c), ++i;
    }
  }
  return out;
}

} // namespace quorvane::cli
