// SPDX-License-Identifier: Apache-2.0
// How a program of ours ends on an error nothing handled (memory exhausted, a system call that
// failed where no caller expected it): with a message and the error status, never an abort with
// nothing said.
#pragma once

#include <exception>
#include <string>

namespace quorvane::app {

/// The status a program ends with on such an error (the commands' "error" status).
inline constexpr int kFatalErrorStatus = 2;

/// The error for people: "out of memory" for an exhausted allocation, the error's own text for
/// the others.
std::string fatalErrorText(const std::exception_ptr& error);

/// From now on an error that escapes every handler, on any thread, ends the program with
/// "PROGRAM: TEXT" on standard error and kFatalErrorStatus.
void endUnhandledErrorsWithAMessage(const char* program);

/// For a `catch (...)` around a program's main work: says what the error was, as above, and
/// gives the status to end with.
int reportFatalError(const char* program);

} // namespace quorvane::app
