// SPDX-License-Identifier: Apache-2.0
// Messages of a command run by a service: where its stream is the journal, each message is one
// entry with its priority and the fields to search by; elsewhere a line of text, as before.
#include "cli/context.h"
#include "cli/messages.h"
#include "cli/scan_output.h"
#include "platform/fake/fake_journal.h"
#include "threats/alert.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace quorvane::testing {
namespace {

using cli::MessageEvent;
using platform::JournalPriority;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

/// A stream, caught for as long as it lives.
class Caught {
public:
  // caught_ must stay declared before old_. The initializer of old_ calls caught_.rdbuf(), and
  // members are built in declaration order. The stream's own buffer is kept in old_ so that it can
  // be handed back later.
  explicit Caught(std::ostream& stream) : stream_(stream), old_(stream.rdbuf(caught_.rdbuf())) {}
  // This puts the saved buffer back. Without it, the stream would keep writing into the
  // ostringstream after that ostringstream is destroyed.
  ~Caught() { stream_.rdbuf(old_); }
  // Returns everything written to the stream since the constructor swapped the buffers.
  std::string text() const { return caught_.str(); }

private:
  std::ostream& stream_;
  std::ostringstream caught_;
  std::streambuf* old_;
};

/// The fake journal in use, for standard output and error as given, while it lives.
class JournalInUse {
public:
  // Sends cli::tell messages for standard output and standard error to the fake journal, for
  // whichever of the two the flags select.
  JournalInUse(bool output, bool error) { cli::useJournal(&journal, output, error); }
  // Clears the journal again, so code run after this object is gone prints plain lines.
  ~JournalInUse() { cli::useJournal(nullptr, false, false); }
  platform::fake::FakeJournal journal;
};

// Each case runs with both streams on the journal. It then checks that the event's priority and
// name reach the entry and that neither stream gets a line.
TEST(MessagesTest, EachEventHasItsPriorityAndNameAndNothingIsPrintedBeside) {
  struct Case {
    MessageEvent event;
    JournalPriority priority;
    const char* name;
  };
  // Found, Refused, Ended and LetThrough map to Warning. NotChecked, UpdateFailed and Problem map
  // to Error. Info maps to Info.
  for (const Case& c : {Case{MessageEvent::Found, JournalPriority::Warning, "found"},
                        Case{MessageEvent::Refused, JournalPriority::Warning, "refused"},
                        Case{MessageEvent::Ended, JournalPriority::Warning, "ended"},
                        Case{MessageEvent::LetThrough, JournalPriority::Warning, "let-through"},
                        Case{MessageEvent::NotChecked, JournalPriority::Error, "not-checked"},
                        Case{MessageEvent::UpdateFailed, JournalPriority::Error, "update-failed"},
                        Case{MessageEvent::Problem, JournalPriority::Error, "problem"},
                        Case{MessageEvent::Info, JournalPriority::Info, "info"}}) {
    // A fresh journal for each case keeps the count at exactly the two entries made below.
    JournalInUse inUse(true, true);
    Caught out(std::cout), err(std::cerr);
    // Only this call passes a field of its own. The entry's fields are its own field plus the
    // event name that tell adds beside it.
    cli::tell(std::cout, c.event, "said", {{"QUORVANE_PATH", "/p"}});
    // With no fields given, the entry still gets the case's priority, which is checked on
    // entries[1].
    cli::tell(std::cerr, c.event, "said too");
    auto entries = inUse.journal.entries();
    ASSERT_EQ(entries.size(), 2u) << c.name;
    EXPECT_EQ(entries[0].priority, c.priority) << c.name;
    EXPECT_EQ(entries[0].message, "said");
    EXPECT_THAT(entries[0].fields,
                UnorderedElementsAre(Pair("QUORVANE_EVENT", c.name), Pair("QUORVANE_PATH", "/p")));
    EXPECT_EQ(entries[1].priority, c.priority);
    // The empty joined text shows that a journalled message is not also printed to its stream.
    EXPECT_EQ(out.text() + err.text(), "") << "the journal has them once, not twice";
  }
}

TEST(MessagesTest, OnlyAStreamThatIsTheJournalGoesThereAndWithoutOneAllAreLines) {
  {
    // A service whose output is redirected to a file: the results stay in the file.
    JournalInUse inUse(/*output=*/false, /*error=*/true);
    Caught out(std::cout), err(std::cerr);
    // Standard output is not the journal, so the message is printed with a newline added.
    cli::tell(std::cout, MessageEvent::Found, "/a: X FOUND");
    cli::tell(std::cerr, MessageEvent::NotChecked, "quorvane: /b: cannot be checked");
    EXPECT_EQ(out.text(), "/a: X FOUND\n");
    EXPECT_EQ(err.text(), "");
    ASSERT_EQ(inUse.journal.entries().size(), 1u);
    // Only the standard error message became an entry, and NotChecked gives it Error.
    EXPECT_EQ(inUse.journal.entries()[0].priority, JournalPriority::Error);
  }
  // The block above has ended, so the destructor has cleared the journal. From here every message
  // is printed as a line, and the extra field is not shown in it.
  Caught out(std::cout);
  cli::tell(std::cout, MessageEvent::Found, "/a: X FOUND", {{"QUORVANE_PATH", "/a"}});
  EXPECT_EQ(out.text(), "/a: X FOUND\n");
}

TEST(MessagesTest, AScansFindingsAndProblemsCarryTheExactPathDigestAndName) {
  JournalInUse inUse(true, true);
  Caught out(std::cout), err(std::cerr);
  threats::ThreatRow row;
  // The line end and the bar are there to show that the path field keeps the exact bytes.
  row.fullPath = "/home/u/a|b\nFOUND.exe"; // a line end and a bar: one field, exact bytes
  row.digest = "44d88612fea8a8f36de82e1278abb02f";
  row.threatName = "Eicar.Test";
  row.action = threats::ResponseOutcome::Quarantined;
  cli::CliObserver observer(false, {});
  // Reporting the detection makes one Warning entry. It carries the path, digest and threat name
  // as separate fields.
  observer.detected(row, row.digest);
  observer.problem("/home/u/locked", "cannot be checked: Permission denied");
  observer.problem("/home/u/x", "not deleted: busy; left in place");
  auto entries = inUse.journal.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].priority, JournalPriority::Warning);
  // In the message text the line end appears escaped as a backslash and n, while the path field
  // above keeps the raw byte.
  EXPECT_EQ(entries[0].message, "/home/u/a|b\\nFOUND.exe: Eicar.Test FOUND");
  EXPECT_EQ(entries[0].fields.at("QUORVANE_EVENT"), "found");
  EXPECT_EQ(entries[0].fields.at("QUORVANE_PATH"), row.fullPath);
  EXPECT_EQ(entries[0].fields.at("QUORVANE_MD5"), row.digest);
  EXPECT_EQ(entries[0].fields.at("QUORVANE_NAME"), "Eicar.Test");
  EXPECT_EQ(entries[1].priority, JournalPriority::Error);
  // The first problem is logged as not-checked with Error priority, and the second is logged as
  // problem.
  EXPECT_EQ(entries[1].fields.at("QUORVANE_EVENT"), "not-checked");
  EXPECT_EQ(entries[1].fields.at("QUORVANE_PATH"), "/home/u/locked");
  EXPECT_EQ(entries[2].fields.at("QUORVANE_EVENT"), "problem");
  EXPECT_EQ(out.text() + err.text(), "");
}

TEST(MessagesTest, TheGuardsAlertCarriesItsRecordsFields) {
  JournalInUse inUse(true, true);
  Caught out(std::cout);
  cli::StdoutNotifier notifier(false, false);
  // The record holds a name, a digest, a path with a bar in it, and a process number.
  threats::AlertRecord record{"tool.exe", "44d88612fea8a8f36de82e1278abb02f", "/tmp/x|y/tool.exe",
                              4242};
  // The notifier gets only record.text() and the threat name. The fields below, including the
  // process number written as the decimal text "4242", must all come back out of that text.
  notifier.showThreatAlert(record.text(), "Eicar.Test");
  // A plain message box becomes an Info entry, not a Warning.
  notifier.messageBox("Monitoring stopped");
  auto entries = inUse.journal.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].priority, JournalPriority::Warning);
  EXPECT_EQ(entries[0].fields.at("QUORVANE_PATH"), "/tmp/x|y/tool.exe");
  EXPECT_EQ(entries[0].fields.at("QUORVANE_MD5"), record.digest);
  EXPECT_EQ(entries[0].fields.at("QUORVANE_NAME"), "Eicar.Test");
  EXPECT_EQ(entries[0].fields.at("QUORVANE_PID"), "4242");
  EXPECT_EQ(entries[1].priority, JournalPriority::Info);
  EXPECT_EQ(out.text(), "");
}

// Each value must be two decimal numbers joined by one colon, and each must equal the number
// given. Leading zeros are allowed, as "08:01234" shows. Other separators, a missing part, a sign,
// a trailing character and a third part are all rejected.
TEST(JournalStreamTest, TheVariableNamesTheStreamOnlyByBothNumbersExactly) {
  struct Case {
    const char* value;
    bool names;
  };
  for (const Case& c : {Case{"8:1234", true}, Case{"8:1235", false}, Case{"9:1234", false},
                        Case{"8:1234x", false}, Case{"8:", false}, Case{":1234", false},
                        Case{"", false}, Case{"8-1234", false}, Case{"08:01234", true},
                        Case{"8:1234:5", false}, Case{"-8:1234", false}})
    EXPECT_EQ(platform::journalStreamNames(c.value, 8, 1234), c.names) << c.value;
}

} // namespace
} // namespace quorvane::testing
