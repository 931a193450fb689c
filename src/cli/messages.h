// SPDX-License-Identifier: Apache-2.0
// Where the commands' messages go: lines of text on standard output or standard error; or, where
// that stream is the journal (a command run by a service), one journal entry per message with
// its priority and fields to search by (QUORVANE_EVENT, QUORVANE_PATH, QUORVANE_MD5,
// QUORVANE_NAME), so that alerting picks out threats and failures and a file or digest can be
// looked for.
#pragma once

#include "platform/journal.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::cli {

enum class MessageEvent {
  Found,        ///< a threat found (warning)
  Refused,      ///< a listed program refused before it ran (warning)
  Ended,        ///< a listed program's processes ended (warning)
  LetThrough,   ///< a program let run unchecked (warning)
  NotChecked,   ///< a file that could not be checked (error)
  Problem,      ///< any other failure (error)
  UpdateFailed, ///< the signature update failed (error)
  Info,         ///< progress and what the command tells along the way (info)
};

/// The event's name in QUORVANE_EVENT ("found", "let-through", ...) and its priority.
std::string_view messageEventName(MessageEvent event);
platform::JournalPriority messageEventPriority(MessageEvent event);

/// From now on, messages for standard output (`output`) and standard error (`error`) go to
/// `journal` (not owned; none: lines of text, as before).
void useJournal(platform::Journal* journal, bool output, bool error);

/// Tells one message: `line` written to `stream` with a line end, or, where that stream is the
/// journal, one entry of the event's priority with QUORVANE_EVENT and `fields` (the line as its
/// message). Safe to call from several threads at once.
void tell(std::ostream& stream, MessageEvent event, const std::string& line,
          std::vector<platform::JournalField> fields = {});

/// While it lives, messages go to the journal where the service manager connected this process's
/// standard output or standard error to it.
class JournalOfStandardStreams {
public:
  JournalOfStandardStreams();
  ~JournalOfStandardStreams();
  JournalOfStandardStreams(const JournalOfStandardStreams&) = delete;
  JournalOfStandardStreams& operator=(const JournalOfStandardStreams&) = delete;

private:
  platform::StandardStreamsJournal streams_;
};

} // namespace quorvane::cli
