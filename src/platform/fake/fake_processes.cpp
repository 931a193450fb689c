// SPDX-License-Identifier: Apache-2.0
// A process table for tests: modules, running files and termination on the table in memory.
#include "platform/fake/fake_processes.h"

namespace quorvane::platform::fake {

ErrorOr<std::vector<std::string>> FakeProcesses::modules(ProcessId pid) {
  for (const ProcessInfo& info : processes)
    if (info.pid == pid) {
      // The program file always comes first, followed by any further modules listed for the pid.
      // The first table entry with that pid is used.
      std::vector<std::string> result{info.programFile};
      auto more = moduleLists.find(pid);
      if (more != moduleLists.end())
        result.insert(result.end(), more->second.begin(), more->second.end());
      return result;
    }
  return std::errc::no_such_process;
}

ErrorOr<std::vector<RunningFile>> FakeProcesses::runningFiles(ProcessId pid) {
  auto modules = this->modules(pid);
  if (!modules)
    return modules.error();
  std::vector<RunningFile> running;
  for (const std::string& path : *modules) {
    // The first path gets the Program role and the rest get Mapped. An identity is filled in only
    // when a file system is set and knows the path.
    RunningFile file{running.empty() ? RunningFileRole::Program : RunningFileRole::Mapped,
                     path,
                     false,
                     {},
                     path,
                     {}};
    if (auto status =
            files ? files->status(path) : ErrorOr<FileStatus>(std::errc::no_such_file_or_directory))
      file.identity = status->identity();
    running.push_back(std::move(file));
  }
  if (auto named = programChosenNames.find(pid); named != programChosenNames.end()) {
    // Only the shown path is replaced. The source field keeps the real path, so openRunningFile
    // still reads the program file. front() exists because modules always holds the program.
    running.front().path = named->second;
    running.front().nameFromProgram = true;
  }
  if (auto script = scripts.find(pid); script != scripts.end()) {
    RunningFile file{RunningFileRole::Script, script->second, false, {}, script->second, {}};
    if (auto status = files ? files->status(script->second)
                            : ErrorOr<FileStatus>(std::errc::no_such_file_or_directory))
      file.identity = status->identity();
    running.push_back(std::move(file));
  }
  return running;
}

ErrorOr<std::unique_ptr<InputFile>> FakeProcesses::openRunningFile(const RunningFile& file) {
  if (!files)
    return std::errc::no_such_file_or_directory;
  return files->openRead(file.source);
}

std::error_code FakeProcesses::terminate(ProcessId pid) {
  for (auto it = processes.begin(); it != processes.end(); ++it)
    if (it->pid == pid) {
      // With terminatedLeaveAtOnce false the entry stays, so list() still shows the process.
      // Either way the pid is recorded in `terminated`.
      if (terminatedLeaveAtOnce)
        processes.erase(it);
      terminated.push_back(pid);
      return {};
    }
  return std::make_error_code(std::errc::no_such_process);
}

} // namespace quorvane::platform::fake
