// SPDX-License-Identifier: Apache-2.0
// An application folder and a tree to scan, with `quorvane` run on them.
#pragma once

#include "support/run_cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::testing {

class CliHomeAndTree : public ::testing::Test {
protected:
  TempDir home, tree;

  /// `quorvane --home HOME ARGS...`, run in the tree.
  CliResult quorvane(std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home.path()});
    return runCli(args, "", tree.path());
  }
  /// Adds the keys of these files (paths in the tree) to the user's list.
  void listKeysOf(const std::vector<std::string>& files) {
    for (const std::string& file : files)
      ASSERT_EQ(quorvane({"sig", "add", tree / file}).status, 0);
  }
};

} // namespace quorvane::testing
