// SPDX-License-Identifier: Apache-2.0
// What an error nothing handled is called when it ends a program.
#include "app/fatal_errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace quorvane::app {
namespace {

using ::testing::HasSubstr;

// Each case pairs a stored exception with a phrase the message must contain. HasSubstr lets the
// message carry more words around the phrase. Both allocation failures read as "out of memory",
// and the system_error shows the text it was built with. An int and a null exception_ptr both fall
// to the generic sentence.
TEST(FatalErrorTextTest, NamesWhatRanOut) {
  struct Case {
    std::exception_ptr error;
    const char* text;
  } cases[] = {
      {std::make_exception_ptr(std::bad_alloc()), "out of memory"},
      {std::make_exception_ptr(std::bad_array_new_length()), "out of memory"},
      {std::make_exception_ptr(std::system_error(
           std::make_error_code(std::errc::resource_unavailable_try_again), "thread")),
       "system error: thread"},
      {std::make_exception_ptr(std::runtime_error("bad state")), "unexpected error: bad state"},
      {std::make_exception_ptr(42), "the program ended on an unexpected error"},
      {nullptr, "the program ended on an unexpected error"},
  };
  for (const Case& c : cases)
    EXPECT_THAT(fatalErrorText(c.error), HasSubstr(c.text));
}

// EXPECT_EXIT runs the block in a child process. The handler is installed with the "tested"
// prefix, and then a bad_alloc escapes a thread. The child must exit with kFatalErrorStatus, and
// its error output must match "tested: out of memory".
TEST(FatalErrorDeathTest, AnErrorEscapingAThreadEndsTheProgramWithAMessageAndStatusTwo) {
  EXPECT_EXIT(
      {
        endUnhandledErrorsWithAMessage("tested");
        std::thread([] { throw std::bad_alloc(); }).join();
      },
      ::testing::ExitedWithCode(kFatalErrorStatus), "tested: out of memory");
}

} // namespace
} // namespace quorvane::app
