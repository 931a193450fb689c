// SPDX-License-Identifier: Apache-2.0
// A reader of a file the Linux bodies already hold open, through a descriptor of its own and from
// a position of its own (pread), so that several readers of one file never disturb each other.
#pragma once

#include "platform/files.h"
#include "platform/linux/posix_file.h"

#include <cerrno>

namespace quorvane::platform {

class DescriptorFile final : public InputFile {
public:
  /// Takes over `fd`.
  DescriptorFile(int fd, FileStatus status) : fd_(fd), status_(status) {}
  FileStatus status() const override { return status_; }
  ErrorOr<std::size_t> read(void* buffer, std::size_t size) override {
    for (;;) {
      ssize_t n = ::pread(fd_.get(), buffer, size, offset_);
      if (n >= 0) {
        offset_ += n;
        return static_cast<std::size_t>(n);
      }
      if (errno != EINTR)
        return errnoCode(errno);
    }
  }

private:
  Fd fd_;
  FileStatus status_;
  off_t offset_ = 0;
};

} // namespace quorvane::platform
