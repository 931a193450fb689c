// SPDX-License-Identifier: Apache-2.0
// The SQLite registry stand-in: persistence, refusal of a foreign file, use from several
// connections at once and a crafted store (what every registry must do is in the contract test).
#include "platform/registry_store.h"

#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sqlite3.h>
#include <thread>

namespace quorvane::platform {
namespace {


constexpr Hive LM = Hive::LocalMachine;

TEST(RegistryStoreTest, WritesAreOnDiskWhenTheCallReturns) {
  testing::TempDir dir;
  std::string file = dir / "registry.db";
  {
    SqliteRegistry writer(file);
    EXPECT_FALSE(writer.createKey(LM, "SOFTWARE\\quorvane"));
    EXPECT_FALSE(writer.setValue(LM, "SOFTWARE\\quorvane", "threats", ValueType::String, "7"));
    // A second connection (another process would be the same) sees it at once.
    SqliteRegistry reader(file);
    EXPECT_EQ(reader.queryValue(LM, "SOFTWARE\\quorvane", "threats")->data, "7");
  }
  SqliteRegistry reopened(file);
  EXPECT_EQ(reopened.queryValue(LM, "SOFTWARE\\quorvane", "threats")->data, "7");
}

TEST(RegistryStoreTest, AFileThatIsNotADatabaseIsRefusedAndLeftAlone) {
  testing::TempDir dir;
  std::string junk = "this is not a database, but somebody's notes\n" + std::string(5000, 'x');
  std::string file = dir.write("registry.db", junk);
  EXPECT_THROW(SqliteRegistry{file}, RegistryStoreError);
  EXPECT_EQ(dir.read("registry.db"), junk);
}

TEST(RegistryStoreTest, NoStoreFileIsOpenedThroughALink) {
  // The store, its rollback journal and its WAL files: a link in any of their places, to a file
  // of someone else's or to a name not yet taken, makes nothing there (a database file another
  // program keeps gains no table and no WAL mode; SQLite may remove the link itself).
  for (const char* linked :
       {"registry.db", "registry.db-wal", "registry.db-shm", "registry.db-journal"}) {
    for (const char* target : {"other.db", "new.db"}) {
      SCOPED_TRACE(std::string(linked) + " -> " + target);
      testing::TempDir dir;
      {
        SqliteRegistry other(dir / "other.db"); // a database of somebody else's
      }
      std::string before = dir.read("other.db");
      std::filesystem::create_symlink(dir / target, dir / linked);
      try {
        SqliteRegistry store(dir / "registry.db");
        // A write the link makes fail is fine: what counts is that nothing lands beyond it.
        platform::ignoreError(store.createKey(LM, "SOFTWARE\\quorvane"), "refused through a link");
        platform::ignoreError(
            store.setValue(LM, "SOFTWARE\\quorvane", "threats", ValueType::String, "7"),
            "refused through a link");
      } catch (const RegistryStoreError& error) {
        if (std::string(linked) == "registry.db") {
          EXPECT_THAT(error.what(), ::testing::HasSubstr("link"));
        }
      }
      EXPECT_EQ(dir.read("other.db"), before);
      EXPECT_FALSE(std::filesystem::exists(dir / "new.db"));
    }
  }
}

TEST(RegistryStoreTest, ConcurrentModifyLosesNoUpdate) {
  testing::TempDir dir;
  std::string file = dir / "registry.db";
  ASSERT_FALSE(SqliteRegistry(file).createKey(LM, "K"));
  auto bump = [&] {
    SqliteRegistry registry(file); // a connection of its own, as another process would have
    for (int i = 0; i < 50; ++i)
      ASSERT_TRUE(registry.modifyValue(LM, "K", "n", [](const RegistryValue* current) {
        int n = current ? std::stoi(current->data) : 0;
        return RegistryValue{"n", ValueType::String, std::to_string(n + 1)};
      }));
  };
  std::thread a(bump), b(bump);
  a.join();
  b.join();
  EXPECT_EQ(SqliteRegistry(file).queryValue(LM, "K", "n")->data, "100");
}

TEST(RegistryStoreTest, AStoreWhoseKeyIsItsOwnAncestorDoesNotLoop) {
  testing::TempDir dir;
  std::string file = dir / "registry.db";
  {
    SqliteRegistry registry(file);
    ASSERT_FALSE(registry.createKey(LM, "Loop\\a"));
  }
  // Made by hand: the root key's id becomes 0, the parent of every root, so the root is its
  // own child (HKLM\\HKEY_LOCAL_MACHINE\\HKEY_LOCAL_MACHINE\\... for a walk by path).
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "UPDATE reg_keys SET parent = 0 WHERE parent = "
                         "(SELECT id FROM reg_keys WHERE name = 'HKEY_LOCAL_MACHINE');"
                         "UPDATE reg_keys SET id = 0 WHERE name = 'HKEY_LOCAL_MACHINE';",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  SqliteRegistry crafted(file);
  long long steps = 0;
  std::vector<std::string> seen;
  EXPECT_FALSE(crafted.walkTree(LM, "", [&](const Registry::KeyVisit& key) {
    seen.push_back(key.path);
    return ++steps < 10000;
  }));
  EXPECT_LT(steps, 10000) << "the walk ended by itself";
  EXPECT_THAT(seen, ::testing::Contains("Loop\\a"));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), std::string()), 1) << "the root once";
  EXPECT_FALSE(crafted.deleteTree(LM, "Loop"));
  EXPECT_FALSE(crafted.keyExists(LM, "Loop\\a"));
}

} // namespace
} // namespace quorvane::platform
