// SPDX-License-Identifier: Apache-2.0
// The scan command's observer: what a detection's line and JSON event say of the name, the
// engine and an archive's member.
#include "cli/scan_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iostream>
#include <sstream>

namespace quorvane::testing {
namespace {

/// Standard output, caught for as long as it lives.
class CaughtOutput {
public:
  CaughtOutput() : old_(std::cout.rdbuf(caught_.rdbuf())) {}
  ~CaughtOutput() { std::cout.rdbuf(old_); }
  std::string text() const { return caught_.str(); }

private:
  std::ostringstream caught_;
  std::streambuf* old_;
};

threats::ThreatRow rowOf(std::string path, std::string name, engine::MatchEngine engine,
                         std::string member) {
  threats::ThreatRow row;
  row.fullPath = std::move(path);
  row.fileName = "x";
  row.size = 68;
  row.digest = "44d88612fea8a8f36de82e1278abb02f";
  row.action = threats::ResponseOutcome::Quarantined;
  row.threatName = std::move(name);
  row.engine = engine;
  row.member = std::move(member);
  return row;
}

std::string lineFor(const threats::ThreatRow& row) {
  CaughtOutput out;
  cli::CliObserver observer(false, {});
  observer.detected(row, row.digest);
  return out.text();
}

nlohmann::json eventFor(const threats::ThreatRow& row) {
  CaughtOutput out;
  cli::CliObserver observer(false, {.json = true});
  observer.detected(row, row.digest);
  std::string text = out.text();
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
  return nlohmann::json::parse(text);
}

TEST(ScanOutputTest, TheLineNamesWhatWasFoundAndTheMemberItWasFoundIn) {
  using engine::MatchEngine;
  struct Case {
    threats::ThreatRow row;
    std::string line;
  };
  threats::ThreatRow asMade; // a row as it comes: named as a key without a name is
  asMade.fullPath = "/t/plain.exe";
  const Case cases[] = {
      {asMade, "/t/plain.exe: Quorvane.Threat FOUND\n"},
      {rowOf("/t/a.exe", "", MatchEngine::Md5, ""), "/t/a.exe: Quorvane.Threat FOUND\n"},
      {rowOf("/t/b.exe", "Win.Test.Listed", MatchEngine::Sha256, ""),
       "/t/b.exe: Win.Test.Listed FOUND\n"},
      {rowOf("/t/mail.zip", "tools:Dropper", MatchEngine::Rule, "inner.tar.gz//bin/run.exe"),
       "/t/mail.zip//inner.tar.gz//bin/run.exe: tools:Dropper FOUND\n"},
      // The member's name is the archive maker's: it cannot break the line or forge another.
      {rowOf("/t/c.zip", "R", MatchEngine::Rule, "x\n/t/d.exe: Forged FOUND\xFE"),
       "/t/c.zip//x\\n/t/d.exe: Forged FOUND\\xFE: R FOUND\n"},
      {rowOf("/t/bad\rname.zip", "A list\nname", MatchEngine::Md5, "m"),
       "/t/bad\\rname.zip//m: A list\\nname FOUND\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lineFor(c.row), c.line);
}

TEST(ScanOutputTest, TheFoundEventCarriesTheNameTheEngineAndTheMemberBesideItsFields) {
  nlohmann::json plain = eventFor(rowOf("/t/a.exe", "", engine::MatchEngine::Md5, ""));
  EXPECT_EQ(plain,
            nlohmann::json::parse(
                R"({"event":"found","path":"/t/a.exe","md5":"44d88612fea8a8f36de82e1278abb02f",
                           "size":68,"action":"quarantined","name":"Quorvane.Threat",
                           "engine":"md5"})"));

  nlohmann::json member =
      eventFor(rowOf("/t/mail.zip", "tools:Dropper", engine::MatchEngine::Rule, "in.tar//run"));
  EXPECT_EQ(member["path"], "/t/mail.zip"); // the file acted on
  EXPECT_EQ(member["archive"], "/t/mail.zip");
  EXPECT_EQ(member["member"], "in.tar//run");
  EXPECT_EQ(member["name"], "tools:Dropper");
  EXPECT_EQ(member["engine"], "rule");
  EXPECT_EQ(member["action"], "quarantined");

  EXPECT_EQ(eventFor(rowOf("/t/b", "S", engine::MatchEngine::Sha256, ""))["engine"], "sha256");

  // A member name that is not UTF-8 comes whole in base64 as well.
  nlohmann::json hostile = eventFor(rowOf("/t/c.zip", "R", engine::MatchEngine::Rule, "a\nb\xFE"));
  EXPECT_EQ(hostile["member_base64"], "YQpi/g==");
  EXPECT_EQ(hostile["member"].get<std::string>().find('\n'), std::string::npos) << hostile;
}

} // namespace
} // namespace quorvane::testing
