// SPDX-License-Identifier: Apache-2.0
// Which addresses the shell opens as web pages: a browser is started for a web page and for
// nothing else, whatever a setting or a record puts into the address.
#include "platform/shell.h"

#include <gtest/gtest.h>

namespace quorvane::platform {
namespace {

struct AddressCase {
  const char* address;
  bool opened;
};

TEST(ShellTest, OnlyAnHttpOrHttpsAddressWithAHostIsAWebPage) {
  const AddressCase cases[] = {
      {"https://info.quorvane.com/md/b/bad.exe.html", true},
      {"http://example.org", true},
      {"https://", false},
      {"https:///etc/passwd", false},
      {"file:///etc/passwd", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"/usr/bin/xterm", false},
      {"-e sh", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.org", false}, // as the page's builder never writes it
      {"https://example.org/a\nb", false},
      {"https://example.org/\x7f", false},
      {"", false},
  };
  for (const AddressCase& c : cases)
    EXPECT_EQ(isWebAddress(c.address), c.opened) << c.address;
}

} // namespace
} // namespace quorvane::platform
