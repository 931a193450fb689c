// SPDX-License-Identifier: Apache-2.0
// A journal for tests: it keeps what it was sent.
#pragma once

#include "platform/journal.h"

#include <map>
#include <mutex>

namespace quorvane::platform::fake {

class FakeJournal final : public Journal {
public:
  struct Entry {
    JournalPriority priority;
    std::string message;
    std::map<std::string, std::string> fields;
  };
  void send(JournalPriority priority, std::string_view message,
            const std::vector<JournalField>& fields) override {
    std::lock_guard lock(mutex_);
    // The message is copied, and the fields go into a map, so a name sent twice keeps its last
    // value.
    Entry& entry = entries_.emplace_back(Entry{priority, std::string(message), {}});
    for (const auto& [name, value] : fields)
      entry.fields[name] = value;
  }
  std::vector<Entry> entries() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so a test can read it while other threads keep sending.
    return entries_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

} // namespace quorvane::platform::fake
