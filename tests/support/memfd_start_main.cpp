// SPDX-License-Identifier: Apache-2.0
// A test helper: copies a program into an in-memory file under a name of the test's choosing
// and starts it from there (memfd_create + fexecve), as a dropper that never writes to disk does.
// Usage: memfd_start NAME PROGRAM ARGUMENT...
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: memfd_start NAME PROGRAM ARGUMENT...\n");
    return 2;
  }
  int memory = memfd_create(argv[1], MFD_CLOEXEC);
  int program = open(argv[2], O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (memory < 0 || program < 0 || fstat(program, &st) != 0)
    return 3;
  for (off_t done = 0; done < st.st_size;) {
    ssize_t n = sendfile(memory, program, nullptr, static_cast<size_t>(st.st_size - done));
    if (n <= 0)
      return 4;
    done += n;
  }
  close(program);
  // The program's own arguments: its name, then the rest.
  argv[2] = argv[1];
  fexecve(memory, argv + 2, environ);
  return 5;
}
