// SPDX-License-Identifier: Apache-2.0
#include "engine/flat_key_table.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

namespace quorvane::engine {
namespace {

struct Item {
  std::uint64_t key = 0;
  std::uint64_t value = 0;
};

/// Puts keys in the last few places of any table: long runs of taken places that go on past
/// the table's end, which an erasure must close without losing an item behind the gap.
struct CollidingHash {
  std::uint64_t operator()(std::uint64_t key) const { return ~std::uint64_t{0} - key % 5; }
};
struct PlainHash {
  std::uint64_t operator()(std::uint64_t key) const {
    return key * 0x9E3779B97F4A7C15ULL ^ (key >> 7);
  }
};

template <typename Hash> void holdsWhatAMapHolds(std::uint64_t keySpace, int steps) {
  std::mt19937_64 random(keySpace);
  FlatKeyTable<Item, std::uint64_t, Hash> table;
  std::unordered_map<std::uint64_t, std::uint64_t> expected;
  for (int step = 0; step < steps; ++step) {
    const std::uint64_t key = random() % keySpace;
    switch (random() % 4) {
    case 0:
    case 1: {
      auto [item, added] = table.findOrAdd(key);
      ASSERT_EQ(added, !expected.count(key)) << "step " << step;
      ASSERT_EQ(item->key, key);
      item->value = step;
      expected[key] = step;
      break;
    }
    case 2:
      table.erase(key);
      expected.erase(key);
      break;
    default: {
      Item* found = table.find(key);
      ASSERT_EQ(found != nullptr, expected.count(key) == 1) << "step " << step << ", key " << key;
      if (found) {
        ASSERT_EQ(found->value, expected[key]);
      }
    }
    }
    ASSERT_EQ(table.size(), expected.size());
  }
  // Every item is found once more, with its value, and nothing else is.
  for (const auto& [key, value] : expected) {
    Item* found = table.find(key);
    ASSERT_NE(found, nullptr) << key;
    EXPECT_EQ(found->value, value);
  }
  for (std::uint64_t key = 0; key < std::min<std::uint64_t>(keySpace, 5000); ++key)
    ASSERT_EQ(table.find(key) != nullptr, expected.count(key) == 1) << key;
  EXPECT_EQ(table.items().size(), expected.size());
}

TEST(FlatKeyTableTest, HoldsFindsAndErasesAsAMapDoes) {
  holdsWhatAMapHolds<PlainHash>(50, 20'000);       // a small table, filled and emptied often
  holdsWhatAMapHolds<PlainHash>(100'000, 200'000); // growing through many sizes
  holdsWhatAMapHolds<CollidingHash>(3000, 30'000); // long runs past the table's end
}

TEST(FlatKeyTableTest, AReservedTableAndAClearedOneStillFindEverything) {
  FlatKeyTable<Item, std::uint64_t, PlainHash> table;
  table.reserve(1000);
  for (std::uint64_t key = 0; key < 1000; ++key)
    table.findOrAdd(key * 4096).first->value = key; // keys alike in their low bits
  for (std::uint64_t key = 0; key < 1000; ++key)
    ASSERT_EQ(table.find(key * 4096)->value, key);
  EXPECT_EQ(table.find(1), nullptr);
  table.clear();
  EXPECT_EQ(table.find(0), nullptr);
  EXPECT_TRUE(table.findOrAdd(0).second);
}

} // namespace
} // namespace quorvane::engine
