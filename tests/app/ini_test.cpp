// SPDX-License-Identifier: Apache-2.0
// INI text: look-ups and blanking a key.
#include "app/ini.h"

#include <gtest/gtest.h>

namespace quorvane::app {
namespace {

// The text mixes the cases lookups must handle: CRLF endings, a ';' comment line, spaces around
// key and value, a quoted value with inner spaces, an empty value, and key 001 in two sections.
constexpr const char* kText = "; language file\r\n"
                              "[Main]\r\n"
                              "001 = Scan Now \r\n"
                              "002=\"  quoted  \"\r\n"
                              "003=\r\n"
                              "[Other]\r\n"
                              "001=other\r\n";

TEST(IniLookupTest, FindsKeysBySectionIgnoringCase) {
  // The spaces around "Scan Now " are trimmed, and the section name is matched regardless of case.
  EXPECT_EQ(iniLookup(kText, "main", "001"), "Scan Now");
  // The quotes are removed, but the spaces inside them are kept.
  EXPECT_EQ(iniLookup(kText, "MAIN", "002"), "  quoted  ");
  EXPECT_EQ(iniLookup(kText, "Main", "003"), "");
  EXPECT_EQ(iniLookup(kText, "Other", "001"), "other");
  EXPECT_EQ(iniLookup(kText, "Main", "004"), std::nullopt);
  EXPECT_EQ(iniLookup(kText, "Missing", "001"), std::nullopt);
  // Lines ending in a bare LF are read too.
  EXPECT_EQ(iniLookup("[s]\nk=lf only", "s", "k"), "lf only");
  // A key that comes before any section header belongs to no section.
  EXPECT_EQ(iniLookup("k=outside\n[s]\n", "s", "k"), std::nullopt);
}

TEST(IniBlankKeyTest, BlanksInPlaceAndKeepsEverythingElse) {
  std::string out = iniBlankKey(kText, "main", "001");
  EXPECT_EQ(iniLookup(out, "Main", "001"), "");
  EXPECT_EQ(iniLookup(out, "Other", "001"), "other");
  // The expected text swaps the 15 characters "001 = Scan Now " for "001=". The line is rewritten
  // in short form, its CRLF stays, and every other byte is unchanged.
  EXPECT_EQ(out, std::string(kText).replace(std::string(kText).find("001 = Scan Now "), 15, "001="));
}

TEST(IniBlankKeyTest, AddsAMissingKeyOrSection) {
  std::string out = iniBlankKey(kText, "Other", "009");
  EXPECT_EQ(iniLookup(out, "Other", "009"), "");
  EXPECT_EQ(iniLookup(out, "Other", "001"), "other");
  std::string added = iniBlankKey("[a]\nx=1", "b", "y");
  // A missing section is appended at the end. A newline is first added after the unterminated last
  // line, and the new lines end in LF.
  EXPECT_EQ(added, "[a]\nx=1\n[b]\ny=\n");
  // A missing key in an existing section is appended after that section's last line.
  EXPECT_EQ(iniBlankKey("[a]\nx=1", "a", "y"), "[a]\nx=1\ny=\n");
}

} // namespace
} // namespace quorvane::app
