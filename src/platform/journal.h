// SPDX-License-Identifier: Apache-2.0
// The system journal: messages with their priority and fields to search by, for a program whose
// standard error the service manager connected to the journal.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::platform {

/// syslog's levels, which the journal keeps with each message.
enum class JournalPriority { Error = 3, Warning = 4, Info = 6 };

/// One field to search by: its name (upper-case letters, digits and "_", not starting with "_")
/// and its value, any bytes.
using JournalField = std::pair<std::string, std::string>;

class Journal {
public:
  virtual ~Journal() = default;
  /// Records one message; a message that cannot be recorded is dropped (the journal is gone).
  virtual void send(JournalPriority priority, std::string_view message,
                    const std::vector<JournalField>& fields) = 0;
};

/// The journal, when standard output or standard error is connected to it (JOURNAL_STREAM names
/// the device and inode of the stream, as the service manager sets it), and which of the two
/// are; no journal otherwise, and never on Windows.
struct StandardStreamsJournal {
  std::unique_ptr<Journal> journal;
  bool output = false; ///< standard output goes to the journal
  bool error = false;  ///< standard error goes to the journal
};
StandardStreamsJournal journalOfStandardStreams();

/// Whether a JOURNAL_STREAM value ("DEVICE:INODE", decimal) names the stream with this device
/// and inode.
bool journalStreamNames(std::string_view journalStream, unsigned long long device,
                        unsigned long long inode);

} // namespace quorvane::platform
