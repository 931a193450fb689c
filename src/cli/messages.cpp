// SPDX-License-Identifier: Apache-2.0
// Messages as lines or journal entries.
#include "cli/messages.h"

#include <iostream>
#include <mutex>

namespace quorvane::cli {
namespace {

// The process-wide routing that useJournal sets and tell reads; the mutex guards the pointer and
// both flags together.
struct JournalInUse {
  std::mutex mutex;
  platform::Journal* journal = nullptr;
  bool output = false;
  bool error = false;
};

// A function-local static, built on first use, so tell and useJournal find it ready in whatever
// order they are first called.
JournalInUse& journalInUse() {
  static JournalInUse inUse;
  return inUse;
}

} // namespace

std::string_view messageEventName(MessageEvent event) {
  switch (event) {
  case MessageEvent::Found:
    return "found";
  case MessageEvent::Refused:
    return "refused";
  case MessageEvent::Ended:
    return "ended";
  case MessageEvent::LetThrough:
    return "let-through";
  case MessageEvent::NotChecked:
    return "not-checked";
  case MessageEvent::Problem:
    return "problem";
  case MessageEvent::UpdateFailed:
    return "update-failed";
  case MessageEvent::Info:
    break;
  }
  // Info, and any value the switch does not name, gets "info".
  return "info";
}

platform::JournalPriority messageEventPriority(MessageEvent event) {
  switch (event) {
  case MessageEvent::Found:
  case MessageEvent::Refused:
  case MessageEvent::Ended:
  case MessageEvent::LetThrough:
    return platform::JournalPriority::Warning;
  case MessageEvent::NotChecked:
  case MessageEvent::Problem:
  case MessageEvent::UpdateFailed:
    return platform::JournalPriority::Error;
  case MessageEvent::Info:
    break;
  }
  return platform::JournalPriority::Info;
}

void useJournal(platform::Journal* journal, bool output, bool error) {
  JournalInUse& inUse = journalInUse();
  std::lock_guard lock(inUse.mutex);
  inUse.journal = journal;
  // Without a journal both flags stay false, so tell writes text whatever the caller asked for.
  inUse.output = journal && output;
  inUse.error = journal && error;
}

void tell(std::ostream& stream, MessageEvent event, const std::string& line,
          std::vector<platform::JournalField> fields) {
  JournalInUse& inUse = journalInUse();
  std::unique_lock lock(inUse.mutex);
  // Streams are told apart by address: only std::cout follows `output`, only std::cerr or
  // std::clog follow `error`; any other stream, a file for one, always gets text.
  const bool toJournal = inUse.journal && ((&stream == &std::cout && inUse.output) ||
                                           ((&stream == &std::cerr || &stream == &std::clog) &&
                                            inUse.error));
  if (toJournal) {
    // The event name is put first, ahead of the caller's fields; `fields` was taken by value, so
    // the caller's vector is untouched.
    fields.insert(fields.begin(), {"QUORVANE_EVENT", std::string(messageEventName(event))});
    inUse.journal->send(messageEventPriority(event), line, fields);
    return;
  }
  // The lock covers only the routing decision and the journal send; a text line is written after
  // it is released.
  lock.unlock();
  stream << line << std::endl;
}

JournalOfStandardStreams::JournalOfStandardStreams()
    : streams_(platform::journalOfStandardStreams()) {
  // streams_ holds whether the service manager connected standard output and standard error to the
  // journal, and the journal object tell will send to.
  useJournal(streams_.journal.get(), streams_.output, streams_.error);
}

JournalOfStandardStreams::~JournalOfStandardStreams() {
  // Clears the routing in the destructor body, which runs before streams_ and its journal are
  // destroyed, so tell never reaches a journal that is gone.
  useJournal(nullptr, false, false);
}

} // namespace quorvane::cli
