// SPDX-License-Identifier: Apache-2.0
// The file checker over an in-memory platform, shared by the tests of the check and of the
// pipeline that runs it on several threads.
#pragma once

#include "engine/sigtable.h"
#include "platform/fake/fakes.h"
#include "scan/file_check.h"

#include <gtest/gtest.h>

namespace quorvane::testing {

/// A checker whose list is /app/vir.sig (the test writes and loads it), and what it fills.
class FileCheckerTest : public ::testing::Test {
protected:
  platform::fake::FakePlatform fake;
  platform::Platform& p = fake.platform;
  engine::SignatureDatabase signatures{fake.files, "/app/vir.sig"};
  scan::ScanState state;
  threats::ScanResults results;
  scan::FileChecker checker{p, "/app", signatures, state, results};
};

} // namespace quorvane::testing
