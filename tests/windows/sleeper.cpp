// SPDX-License-Identifier: Apache-2.0
// A small program that only waits, a minute or the number of seconds its argument gives: what the
// process tests start, plant and end.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  unsigned long seconds = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 60;
  ::Sleep(static_cast<DWORD>(seconds * 1000));
  return 0;
}
