// SPDX-License-Identifier: Apache-2.0
// A file opened for reading whose bytes are held in memory, for the fakes that hand out files.
#pragma once

#include "platform/files.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace quorvane::platform::fake {

/// Reads `data` from its start, reporting `status` as the open file's.
class MemoryInputFile final : public InputFile {
public:
  MemoryInputFile(std::string data, FileStatus status) : data_(std::move(data)), status_(status) {}
  FileStatus status() const override { return status_; }
  ErrorOr<std::size_t> read(void* buffer, std::size_t size) override {
    std::size_t n = std::min(size, data_.size() - offset_);
    std::memcpy(buffer, data_.data() + offset_, n);
    offset_ += n;
    return n;
  }

private:
  std::string data_;
  std::size_t offset_ = 0;
  FileStatus status_;
};

} // namespace quorvane::platform::fake
