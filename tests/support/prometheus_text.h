// SPDX-License-Identifier: Apache-2.0
// Prometheus's text format read back as a collector reads it: every sample line is
// `NAME{LABELS} VALUE` or `NAME VALUE`, after its family's HELP and TYPE lines, each family's
// samples together and no family twice. A text that breaks these fails the test.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

namespace quorvane::testing {

/// The samples, by their name and labels as written.
inline std::map<std::string, double> prometheusSamples(const std::string& text) {
  std::map<std::string, double> samples;
  std::set<std::string> finished; // families whose samples are over
  std::string family, typed;
  std::istringstream lines(text);
  std::string line;
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "the last line ends";
  while (std::getline(lines, line)) {
    if (line.rfind("# HELP ", 0) == 0) {
      std::string name = line.substr(7, line.find(' ', 7) - 7);
      EXPECT_FALSE(finished.count(name)) << "family twice: " << name;
      if (!family.empty())
        finished.insert(family);
      family = name;
      continue;
    }
    if (line.rfind("# TYPE ", 0) == 0) {
      std::string rest = line.substr(7);
      typed = rest.substr(0, rest.find(' '));
      std::string type = rest.substr(rest.find(' ') + 1);
      EXPECT_EQ(typed, family) << line;
      EXPECT_TRUE(type == "gauge" || type == "counter") << line;
      continue;
    }
    std::size_t space = line.rfind(' ');
    EXPECT_NE(space, std::string::npos) << line;
    std::string key = line.substr(0, space);
    std::string name = key.substr(0, key.find('{'));
    EXPECT_EQ(name, family) << "a sample outside its family: " << line;
    EXPECT_EQ(name, typed) << line;
    std::size_t used = 0;
    double value = std::stod(line.substr(space + 1), &used);
    EXPECT_EQ(space + 1 + used, line.size()) << line;
    EXPECT_TRUE(samples.emplace(key, value).second) << "sample twice: " << line;
  }
  return samples;
}

} // namespace quorvane::testing
