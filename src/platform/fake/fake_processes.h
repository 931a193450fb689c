// SPDX-License-Identifier: Apache-2.0
// A process table for tests: processes a test lists, whose files are read from a fake file system.
#pragma once

#include "platform/files.h"
#include "platform/processes.h"

#include <map>
#include <string>
#include <vector>

namespace quorvane::platform::fake {

/// A process table held in memory; terminated processes leave it and are recorded.
class FakeProcesses final : public Processes {
public:
  std::vector<ProcessInfo> processes;
  std::map<ProcessId, std::vector<std::string>> moduleLists; ///< further modules per process
  std::vector<ProcessId> terminated;
  /// False: a terminated process stays in the table, as a killed one does until it is reaped.
  bool terminatedLeaveAtOnce = true;
  std::map<ProcessId, FileStatus> programs; ///< program file identities, when given

  void add(ProcessId pid, const std::string& programFile) {
    processes.push_back(
        {pid, programFile.substr(programFile.find_last_of('/') + 1), programFile, {}});
  }
  int listCalls = 0; ///< how often the whole table was read
  std::vector<ProcessInfo> list() override {
    ++listCalls;
    return processes;
  }
  std::vector<ProcessId> ids() override {
    std::vector<ProcessId> out;
    for (const ProcessInfo& process : processes)
      out.push_back(process.pid);
    return out;
  }
  ErrorOr<ProcessInfo> info(ProcessId pid) override {
    for (const ProcessInfo& process : processes)
      if (process.pid == pid)
        return process;
    return std::errc::no_such_process;
  }
  ErrorOr<std::vector<std::string>> modules(ProcessId pid) override;
  std::error_code terminate(ProcessId pid) override;
  ErrorOr<FileStatus> programStatus(ProcessId pid) override {
    auto it = programs.find(pid);
    if (it == programs.end())
      return std::errc::no_such_process;
    return it->second;
  }
  /// The program and the further modules, read from `files`; a script when `scripts` has one.
  ErrorOr<std::vector<RunningFile>> runningFiles(ProcessId pid) override;
  ErrorOr<std::unique_ptr<InputFile>> openRunningFile(const RunningFile& file) override;
  FileSystem* files = nullptr; ///< where the running files are read (the fake platform's)
  std::map<ProcessId, std::string> scripts; ///< the script a process runs, by path
  /// Names the program chose itself (an in-memory file's), by process.
  std::map<ProcessId, std::string> programChosenNames;
};

} // namespace quorvane::platform::fake
