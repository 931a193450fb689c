// SPDX-License-Identifier: Apache-2.0
// Helpers shared by every road that deals with a threat.
#include "threats/process_helpers.h"

#include "app/text.h"
#include "engine/fingerprint.h"

namespace quorvane::threats {

bool fileExists(platform::Platform& platform, const std::string& path) {
  auto status = platform.files.status(path);
  // A failed status, such as a missing path, gives false; any entry that is not a directory
  // counts, whatever its kind.
  return status && status->kind != platform::FileKind::Directory;
}

std::optional<platform::FileIdentity> confirmCheckedFile(platform::Platform& platform,
                                                         const std::string& path,
                                                         const platform::FileIdentity& checked,
                                                         std::string_view digest) {
  // With a digest, the entry is hashed and must match it, ignoring case, and must also match the
  // identity when that is known; the identity returned is the one of the entry just hashed.
  if (!digest.empty()) {
    auto hashed = engine::hashEntry(platform, path, 1 << 20);
    if (!hashed || !app::equalsIgnoreCase(engine::digestText(hashed->digest), digest) ||
        (checked.known() && hashed->file.identity() != checked))
      return std::nullopt;
    return hashed->file.identity();
  }
  // Without a digest only the identity is compared, so an unknown `checked` accepts any entry that
  // can be opened.
  auto file = platform.files.openEntry(path);
  if (!file || (checked.known() && (*file)->status().identity() != checked))
    return std::nullopt;
  return (*file)->status().identity();
}

std::error_code deleteCheckedFile(platform::Platform& platform, const std::string& path,
                                  const platform::FileIdentity& checked) {
  // The facility clears whatever would keep the file from going (a read-only state), on the
  // entry it compared, never through a link.
  return platform.files.removeCheckedFile(path, checked);
}

bool killProcessesByName(platform::Platform& platform, const std::string& name,
                         const std::string& programFile,
                         const platform::FileIdentity& programIdentity,
                         const std::vector<platform::ProcessInfo>* running) {
  if (name.empty())
    return false;
  std::optional<platform::FileIdentity> target;
  // The identity given is preferred; otherwise the program file's identity is taken now, and when
  // neither is available target stays empty.
  if (programIdentity.known())
    target = programIdentity;
  else if (!programFile.empty())
    if (auto status = platform.files.status(programFile))
      target = status->identity();
  bool matched = false;
  std::vector<platform::ProcessInfo> now;
  // `now` must outlive the loop because `running` points into it.
  if (!running) {
    now = platform.processes.list();
    running = &now;
  }
  for (const platform::ProcessInfo& process : *running) {
    // Only the last path component of the image name is compared, so "C:\x\a.exe" matches the name
    // "a.exe".
    if (!app::equalsIgnoreCase(app::fileNameOf(process.imageName), name))
      continue;
    if (!programFile.empty()) {
      // The same file: the same identity, or the same path when an identity is not to be had.
      auto program = target ? platform.processes.programStatus(process.pid)
                            : platform::ErrorOr<platform::FileStatus>(std::errc::no_such_process);
      // When the program's status cannot be read, for example because the process has exited, the
      // stored programFile is compared with the path as a string.
      bool sameFile = program ? program->identity() == *target : process.programFile == programFile;
      if (!sameFile)
        continue;
    }
    // A match counts even when terminate then fails.
    matched = true;
    platform::ignoreError(platform.processes.terminate(process.pid),
                          "the answer is whether one matched; one that cannot be ended (gone "
                          "meanwhile, or not ours to end) runs on as before");
  }
  return matched;
}

ProcessId findProcessId(platform::Platform& platform, const std::string& name) {
  // Processes with no program file are skipped; this matches on the program file's name, unlike
  // getProcessIdByName, which compares the whole image name.
  for (const platform::ProcessInfo& process : platform.processes.list())
    if (!process.programFile.empty() &&
        app::equalsIgnoreCase(app::fileNameOf(process.programFile), name))
      return process.pid;
  return 0;
}

bool killProcess(platform::Platform& platform, const std::string& name) {
  // A pid of 0 means no process was found, so nothing is ended.
  if (ProcessId pid = findProcessId(platform, name))
    platform::ignoreError(platform.processes.terminate(pid), "promised true whatever happens");
  return true;
}

ProcessId getProcessIdByName(platform::Platform& platform, const std::string& name) {
  for (const platform::ProcessInfo& process : platform.processes.list())
    if (app::equalsIgnoreCase(process.imageName, name))
      return process.pid;
  return 0;
}

void terminateProcessById(platform::Platform& platform, ProcessId pid) {
  if (pid != 0)
    platform::ignoreError(platform.processes.terminate(pid),
                          "a request: the process may be gone, or not ours to end");
}

int listProcessModules(platform::Platform& platform, std::vector<std::string>& modules) {
  // The list is cleared first, so `modules` holds only this call's results.
  modules.clear();
  int listed = 0;
  for (const platform::ProcessInfo& process : platform.processes.list()) {
    auto found = platform.processes.modules(process.pid);
    // `listed` counts only processes whose modules could be read, not every process in the table.
    if (!found)
      continue; // exited meanwhile, or not ours to read
    ++listed;
    for (std::string& module : *found)
      if (!app::trimBlanks(module).empty())
        modules.push_back(std::move(module));
  }
  return listed;
}

} // namespace quorvane::threats
