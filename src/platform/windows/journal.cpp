// SPDX-License-Identifier: Apache-2.0
// No system journal on Windows: messages are lines of text.
#include "platform/journal.h"

namespace quorvane::platform {

bool journalStreamNames(std::string_view, unsigned long long, unsigned long long) {
  return false;
}

StandardStreamsJournal journalOfStandardStreams() {
  return {};
}

} // namespace quorvane::platform
