// The scene of the tests of what is done with one detected file.
#pragma once

#include "platform/fake/fakes.h"

#include <gtest/gtest.h>

namespace quorvane::testing {

/// An in-memory platform with its application folder /app and one detected file, /d/bad.exe,
/// holding "bad".
class BadFileTest : public ::testing::Test {
protected:
  BadFileTest() {
    fake.files.createDirectory("/app");
    fake.files.createDirectory("/d");
    fake.files.put("/d/bad.exe", "bad");
  }

  platform::fake::FakePlatform fake;
};

} // namespace quorvane::testing
