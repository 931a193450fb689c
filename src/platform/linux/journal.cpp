// SPDX-License-Identifier: Apache-2.0
// The system journal through libsystemd.
#include "platform/journal.h"

#include <charconv>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/uio.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

namespace quorvane::platform {
namespace {

class SystemJournal final : public Journal {
public:
  void send(JournalPriority priority, std::string_view message,
            const std::vector<JournalField>& fields) override {
    // Each field is NAME=VALUE, its value any bytes (a path with a line end stays one field).
    std::vector<std::string> texts;
    texts.reserve(fields.size() + 2);
    // The message and priority travel as ordinary fields, first in the record, ahead of the
    // caller's fields.
    texts.push_back("MESSAGE=" + std::string(message));
    texts.push_back("PRIORITY=" + std::to_string(static_cast<int>(priority)));
    for (const auto& [name, value] : fields)
      texts.push_back(name + "=" + value);
    // Each iovec points into a string of texts, which is complete and no longer changes, so the
    // pointers stay valid through the call. A failed send is discarded and never reaches the
    // caller.
    std::vector<iovec> parts;
    parts.reserve(texts.size());
    for (std::string& text : texts)
      parts.push_back({text.data(), text.size()});
    (void)sd_journal_sendv(parts.data(), static_cast<int>(parts.size()));
  }
};

} // namespace

bool journalStreamNames(std::string_view journalStream, unsigned long long device,
                        unsigned long long inode) {
  // JOURNAL_STREAM holds a device and an inode as decimal numbers split by ':', so "8:12345"
  // matches device 8 with inode 12345.
  std::size_t colon = journalStream.find(':');
  if (colon == std::string_view::npos)
    return false;
  unsigned long long streamDevice = 0, streamInode = 0;
  const char* end = journalStream.data() + journalStream.size();
  auto first = std::from_chars(journalStream.data(), journalStream.data() + colon, streamDevice);
  auto second = std::from_chars(journalStream.data() + colon + 1, end, streamInode);
  // Both numbers must fill their whole part and neither part may be empty, so "8:", ":5" and
  // "8:12x" all give false.
  return first.ec == std::errc() && first.ptr == journalStream.data() + colon &&
         second.ec == std::errc() && second.ptr == end && colon > 0 &&
         colon + 1 < journalStream.size() && streamDevice == device && streamInode == inode;
}

StandardStreamsJournal journalOfStandardStreams() {
  StandardStreamsJournal found;
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (!stream)
    return found;
  // A closed or unreadable descriptor fails fstat and counts as not the journal.
  auto isJournal = [&](int descriptor) {
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 &&
           journalStreamNames(stream, status.st_dev, status.st_ino);
  };
  found.output = isJournal(STDOUT_FILENO);
  found.error = isJournal(STDERR_FILENO);
  // The journal is opened only when a standard stream still leads to it. A process that inherited
  // the variable but has its streams redirected gets none.
  if (found.output || found.error)
    found.journal = std::make_unique<SystemJournal>();
  return found;
}

} // namespace quorvane::platform
