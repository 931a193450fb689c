// SPDX-License-Identifier: Apache-2.0
// Process facility: list running processes, their program files and loaded modules, and end
// them.
#pragma once

#include "platform/error.h"
#include "platform/files.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvane::platform {

using ProcessId = std::uint32_t;

struct ProcessInfo {
  ProcessId pid = 0;
  std::string imageName;   ///< the program file's name (or the kernel's short name when hidden)
  std::string programFile; ///< full path of the program file; empty when it cannot be read
  /// Set when the program file was deleted after the process started: a path that still reads
  /// it (on Linux /proc/PID/exe), whose canonicalPath() is programFile + kDeletedMark.
  std::string deletedProgram;
};

/// How a process runs a file.
enum class RunningFileRole {
  Program, ///< the program file the system started
  Mapped,  ///< another file mapped to run code from (a library, or a program a loader started)
  Script,  ///< the script a known interpreter (sh, python3, perl, ...) was started on
};

/// One file a process runs code from, as runningFiles() finds it; read with openRunningFile().
struct RunningFile {
  RunningFileRole role = RunningFileRole::Program;
  /// The path as the process itself names the file (through its own root and mounts, which may
  /// not be ours), kDeletedMark at the end for a file deleted since; "" when the system gives
  /// none (a path too long for it).
  std::string path;
  /// Set when `path` is no file system path but a name the program chose itself (an in-memory
  /// file's): it is never to be shown as the file's own name.
  bool nameFromProgram = false;
  /// The file's device and inode when known before it is opened.
  FileIdentity identity;
  /// Where the system reads the very file, for openRunningFile() only (on Linux a link under
  /// /proc/PID, which reaches across mount namespaces, or a path below the process's own root).
  std::string source;
  std::string sourceRoot; ///< when set, `source` is resolved with this folder as its root
};

/// The id of this very process.
ProcessId currentProcessId();

class Processes {
public:
  virtual ~Processes() = default;
  /// Every running process the caller can see, in ascending id order.
  virtual std::vector<ProcessInfo> list() = 0;
  /// The ids of the running processes, ascending; much cheaper than list().
  virtual std::vector<ProcessId> ids() = 0;
  /// One process as list() describes it; an error when it is gone.
  virtual ErrorOr<ProcessInfo> info(ProcessId pid) = 0;
  /// The files a process has loaded: its program file first, then each other file-backed module
  /// once, in address order. A file deleted since it was loaded is named by a path that still
  /// reads it (on Linux under /proc/PID), whose canonicalPath() ends in kDeletedMark.
  virtual ErrorOr<std::vector<std::string>> modules(ProcessId pid) = 0;
  [[nodiscard]] virtual std::error_code terminate(ProcessId pid) = 0;
  /// The status (and so the identity: device and inode) of the file a process runs.
  virtual ErrorOr<FileStatus> programStatus(ProcessId pid) = 0;
  /// Every file a process runs code from: its program first, then each other file it has mapped
  /// executable, then the script a known interpreter was started on. Nothing is opened except
  /// what is needed to tell a script's identity. An error when the process is gone or none of
  /// its files can be told.
  virtual ErrorOr<std::vector<RunningFile>> runningFiles(ProcessId pid) = 0;
  /// Opens the very file a RunningFile names, wherever it lies (another mount namespace, deleted,
  /// in memory only); only a regular file is opened.
  virtual ErrorOr<std::unique_ptr<InputFile>> openRunningFile(const RunningFile& file) = 0;
};

} // namespace quorvane::platform
