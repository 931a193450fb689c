// SPDX-License-Identifier: Apache-2.0
// Tests of the platform's result types: what ErrorOr and Outcome tell of a failure.
#include "platform/error.h"
#include "platform/http.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::platform {
namespace {

// Each case pairs a result with the error code and message it must report. A value expects an
// empty code and an empty message, and an error given with detail expects that detail as the
// message instead of the code's own text.
TEST(ErrorOrTest, TheMessageIsTheDetailGivenElseTheErrorsOwn) {
  std::string own = std::make_error_code(std::errc::permission_denied).message();
  struct Case {
    const char* what;
    ErrorOr<int> result;
    std::error_code error;
    std::string message;
  } cases[] = {
      {"a value", 7, {}, ""},
      {"an error alone", std::errc::permission_denied,
       std::make_error_code(std::errc::permission_denied), own},
      {"an error with its detail",
       {std::errc::permission_denied, "line 3 is not a signature"},
       std::make_error_code(std::errc::permission_denied),
       "line 3 is not a signature"},
      {"an error of our own",
       {HttpError::Incomplete, "only 3 of 9 bytes arrived"},
       make_error_code(HttpError::Incomplete),
       "only 3 of 9 bytes arrived"},
  };
  // A result counts as true exactly when its expected error code is empty, so values and failures
  // are told apart by the code alone.
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<bool>(c.result), !c.error) << c.what;
    EXPECT_EQ(c.result.error(), c.error) << c.what;
    EXPECT_EQ(c.result.message(), c.message) << c.what;
  }
}

// A default Outcome is done, and so is one built from an empty error code: any detail given with
// it is dropped, leaving the message empty.
TEST(OutcomeTest, AnEmptyErrorIsDoneAndKeepsNoDetail) {
  Outcome done;
  EXPECT_TRUE(done);
  Outcome fromCall(std::error_code{}, "never shown");
  EXPECT_TRUE(fromCall);
  EXPECT_EQ(fromCall.message(), "");

  // With no detail given, the message falls back to the text of the error's own category for that
  // code.
  Outcome failed(FileError::Changed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error(), make_error_code(FileError::Changed));
  EXPECT_EQ(failed.message(), make_error_code(FileError::Changed).message());
  Outcome told(std::errc::io_error, "the disk is full");
  EXPECT_EQ(told.message(), "the disk is full");
}

} // namespace
} // namespace quorvane::platform
