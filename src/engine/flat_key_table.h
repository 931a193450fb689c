// SPDX-License-Identifier: Apache-2.0
// Items held side by side and found by their key through a table of their places: open
// addressing with linear probing, the table at most half full, a gap left by an erasure closed
// by moving later items of its run back. A table of a hundred thousand items fills without a
// call to the heap for each, goes without one, and a look-up touches the table and one item.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quorvane::engine {

/// `Item` has a member `key` of type `Key`; `Hash` hashes a Key to 64 well-mixed bits (the low
/// bits choose the place, the high bits tell keys apart in it).
template <typename Item, typename Key, typename Hash> class FlatKeyTable {
public:
  Item* find(const Key& key) {
    if (items_.empty())
      return nullptr;
    std::uint32_t item = places_[placeOf(key, hashOf(key))].item;
    return item == 0 ? nullptr : &items_[item - 1];
  }

  /// The key's item, made of `Item{key}` when it was not held; true when it was made. The
  /// pointer holds until the table next changes.
  std::pair<Item*, bool> findOrAdd(const Key& key) {
    if (places_.size() < 2 * (items_.size() + 1))
      reserve(std::max<std::size_t>(items_.size() * 2, 8));
    const std::uint64_t hash = hashOf(key);
    Place& place = places_[placeOf(key, hash)];
    if (place.item != 0)
      return {&items_[place.item - 1], false};
    items_.push_back(Item{key});
    place = {static_cast<std::uint32_t>(items_.size()), tagOf(hash)};
    return {&items_.back(), true};
  }

  void erase(const Key& key) {
    if (items_.empty())
      return;
    std::size_t at = placeOf(key, hashOf(key));
    if (places_[at].item == 0)
      return;
    const std::size_t position = places_[at].item - 1;
    // Close the gap: a later place of the run whose home is not between the gap and it moves in.
    const std::size_t mask = places_.size() - 1;
    for (std::size_t next = (at + 1) & mask; places_[next].item != 0; next = (next + 1) & mask) {
      const std::size_t home = hashOf(items_[places_[next].item - 1].key) & mask;
      const bool movable = at <= next ? (home <= at || home > next) : (home <= at && home > next);
      if (movable) {
        places_[at] = places_[next];
        at = next;
      }
    }
    places_[at] = Place{};
    // The last item takes the erased one's position.
    const std::size_t last = items_.size() - 1;
    if (position != last) {
      const Key& moved = items_[last].key;
      places_[placeOf(moved, hashOf(moved))].item = static_cast<std::uint32_t>(position + 1);
      items_[position] = std::move(items_[last]);
    }
    items_.pop_back();
  }

  /// Room for `count` items without growing.
  void reserve(std::size_t count) {
    items_.reserve(count);
    std::size_t places = std::max<std::size_t>(places_.size(), 16);
    while (places < 2 * count)
      places *= 2;
    if (places != places_.size())
      rebuild(places);
  }

  void clear() {
    items_.clear();
    places_.clear();
  }
  std::size_t size() const { return items_.size(); }
  /// The items, in no particular order.
  const std::vector<Item>& items() const { return items_; }

private:
  /// A place: the item's position + 1 (0: empty) and high bits of its key's hash, so that a
  /// probe reads the item only when those agree.
  struct Place {
    std::uint32_t item = 0;
    std::uint32_t tag = 0;
  };

  static std::uint64_t hashOf(const Key& key) { return Hash()(key); }
  static std::uint32_t tagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

  /// The place that holds the key, or the empty place where it would go (there is one: at most
  /// half the places are taken).
  std::size_t placeOf(const Key& key, std::uint64_t hash) const {
    const std::size_t mask = places_.size() - 1;
    const std::uint32_t tag = tagOf(hash);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const Place& place = places_[at];
      if (place.item == 0 || (place.tag == tag && items_[place.item - 1].key == key))
        return at;
    }
  }

  void rebuild(std::size_t places) {
    places_.assign(places, Place{});
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const std::uint64_t hash = hashOf(items_[i].key);
      places_[placeOf(items_[i].key, hash)] = {static_cast<std::uint32_t>(i + 1), tagOf(hash)};
    }
  }

  std::vector<Item> items_;
  std::vector<Place> places_;
};

} // namespace quorvane::engine
