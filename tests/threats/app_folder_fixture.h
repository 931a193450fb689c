// SPDX-License-Identifier: Apache-2.0
// The scenes of the tests of what is done with detected files: an application folder, and one
// detected file in it.
#pragma once

#include "platform/fake/fakes.h"

#include <gtest/gtest.h>

namespace quorvane::testing {

/// An in-memory platform with its application folder, /app.
class AppFolderTest : public ::testing::Test {
protected:
  AppFolderTest() { EXPECT_FALSE(fake.files.createDirectory("/app")); }

  platform::fake::FakePlatform fake;
};

/// The application folder and one detected file, /d/bad.exe, holding "bad".
class BadFileTest : public AppFolderTest {
protected:
  BadFileTest() {
    EXPECT_FALSE(fake.files.createDirectory("/d"));
    fake.files.put("/d/bad.exe", "bad");
  }
};

} // namespace quorvane::testing
