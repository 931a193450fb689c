// SPDX-License-Identifier: Apache-2.0
#include "desktop/program_start.h"

#include "app/appfolder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;

/// QUORVANE_HOME set to `folder` while it lives, then as it was.
class HomeVariable {
public:
  // The earlier value, if any, is saved before it is overwritten, so the destructor can restore
  // it.
  explicit HomeVariable(const std::string& folder) {
    if (const char* old = std::getenv("QUORVANE_HOME"))
      old_ = old;
    ::setenv("QUORVANE_HOME", folder.c_str(), 1);
  }
  // If the variable was unset before, it is unset again rather than set to an empty value.
  ~HomeVariable() {
    if (old_)
      ::setenv("QUORVANE_HOME", old_->c_str(), 1);
    else
      ::unsetenv("QUORVANE_HOME");
  }

private:
  std::optional<std::string> old_;
};

struct Told {
  std::string text;
  bool fatal;
};

// The declaration order matters. home is built from dir and variable from home, so dir, home and
// variable must stay in this order.
class ProgramStartTest : public ::testing::Test {
protected:
  ProgramStart start(std::string_view arguments) {
    // Each message is collected with its fatal flag instead of being shown, so the tests can count
    // them.
    return startProgram(arguments, [this](const std::string& text, bool fatal) {
      told.push_back({text, fatal});
    });
  }
  testing::TempDir dir;
  std::string home = dir / "home";
  HomeVariable variable{home};
  std::vector<Told> told;
};

TEST_F(ProgramStartTest, TheFirstStartHoldsItsFolderAndASecondHandsItsFolderOver) {
  // "s" gives Silent mode. The home folder is created on first use.
  ProgramStart first = start("s");
  ASSERT_TRUE(first.system);
  EXPECT_EQ(first.folder, home);
  EXPECT_TRUE(fs::is_directory(home)) << "the folder is made";
  EXPECT_FALSE(first.startup.anotherInstance);
  EXPECT_EQ(first.startup.mode, app::StartMode::Silent);

  // first is still in scope, so this start sees another instance. It writes its argument into the
  // request file in the shared folder.
  ProgramStart second = start("/media/stick");
  EXPECT_TRUE(second.startup.anotherInstance);
  EXPECT_TRUE(second.startup.requestWritten);
  std::ifstream request(home + "/" + app::kFolderScanFile);
  std::stringstream text;
  text << request.rdbuf();
  // The request is stored as one line ended by CR LF.
  EXPECT_EQ(text.str(), "/media/stick\r\n");
  EXPECT_TRUE(told.empty());
}

TEST_F(ProgramStartTest, AFolderOthersMayWriteToIsRefusedAndTheProgramEnds) {
  fs::create_directories(home);
  // The folder is made writable by everyone. Start refuses it and reports one fatal message that
  // names the folder.
  fs::permissions(home, fs::perms::all);
  ProgramStart refused = start("");
  EXPECT_FALSE(refused.system);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].fatal);
  EXPECT_NE(told[0].text.find("Cannot use the application folder " + home), std::string::npos)
      << told[0].text;
}

} // namespace
} // namespace quorvane::desktop
