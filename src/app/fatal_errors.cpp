// SPDX-License-Identifier: Apache-2.0
// Unhandled errors end a program with a message.
#include "app/fatal_errors.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <system_error>

namespace quorvane::app {
namespace {

// Read by the terminate handler, which may run on any thread, so the name set by
// endUnhandledErrorsWithAMessage is kept in an atomic and read whole.
std::atomic<const char*> programName{"quorvane"};

void tellFatalError(const char* program, const std::exception_ptr& error) {
  std::string text = fatalErrorText(error);
  // Written without allocating more than the text above: memory may be what ran out.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", program, text.c_str());
  std::fflush(stderr);
}

// Installed with std::set_terminate. std::_Exit skips destructors and atexit handlers, so
// std::cout is flushed here first or its buffered output would be lost.
[[noreturn]] void endOnUnhandledError() {
  std::cout.flush();
  tellFatalError(programName.load(), std::current_exception());
  std::_Exit(kFatalErrorStatus);
}

} // namespace

// Rethrowing is how the exception's type is told. The catch order matters: bad_alloc and
// system_error both derive from std::exception and would otherwise get the generic text.
std::string fatalErrorText(const std::exception_ptr& error) {
  if (!error)
    return "the program ended on an unexpected error";
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::system_error& e) {
    return std::string("system error: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("unexpected error: ") + e.what();
  } catch (...) {
    return "the program ended on an unexpected error";
  }
}

void endUnhandledErrorsWithAMessage(const char* program) {
  programName = program;
  std::set_terminate(endOnUnhandledError);
}

// Must run inside a catch handler: std::current_exception is empty elsewhere, giving the generic
// text.
int reportFatalError(const char* program) {
  std::cout.flush();
  tellFatalError(program, std::current_exception());
  return kFatalErrorStatus;
}

} // namespace quorvane::app
