// SPDX-License-Identifier: Apache-2.0
// An exec gate for tests: requests queued by the test, handed to readers, answered once.
#include "platform/fake/fake_exec_gate.h"

#include "platform/fake/memory_input_file.h"

#include <thread>

namespace quorvane::platform::fake {

FakeExecRequest::FakeExecRequest(std::string path, std::string data, ExecFileVersion version,
                                 ProcessId pid)
    : path_(std::move(path)), data_(std::move(data)), version_(version), pid_(pid) {
  // The version's size is replaced by the size of the data. The status copies the version's
  // identity and times, so both describe the bytes actually held. The file is always a regular
  // executable with mode 0755.
  version_.size = data_.size();
  status_.kind = FileKind::Regular;
  status_.size = data_.size();
  status_.device = version_.device;
  status_.inode = version_.inode;
  status_.modifiedNs = version_.modifiedNs;
  status_.changedNs = version_.changedNs;
  status_.executable = true;
  status_.mode = 0755;
}

FakeExecRequest::~FakeExecRequest() {
  answer(true); // as the kernel does when the gate lets go unanswered
}

ErrorOr<std::unique_ptr<InputFile>> FakeExecRequest::open() {
  static std::atomic<std::uint64_t> openings{0};
  // Only the first open takes a number from the counter that every request shares, so openedAs
  // orders requests by their first read. It is set before any stall, so a stalled read still ranks
  // by when it started.
  if (++opens == 1)
    openedAs = ++openings;
  // Polls every 2 ms until a test clears `stalled`. `unreadable` is checked only after that.
  while (stalled)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (unreadable)
    return std::make_error_code(std::errc::io_error);
  return std::unique_ptr<InputFile>(std::make_unique<MemoryInputFile>(data_, status_));
}

bool FakeExecRequest::answer(bool allow) {
  std::lock_guard lock(mutex_);
  // The first answer wins. Later calls, including the one in the destructor, change nothing and
  // return false.
  if (answer_)
    return false;
  answer_ = allow;
  changed_.notify_all();
  return true;
}

bool FakeExecRequest::answered() const {
  std::lock_guard lock(mutex_);
  return answer_.has_value();
}

std::optional<bool> FakeExecRequest::waitForAnswer(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // When the timeout passes with no answer, answer_ is still empty and nullopt comes back.
  changed_.wait_for(lock, timeout, [this] { return answer_.has_value(); });
  return answer_;
}

std::shared_ptr<FakeExecRequest> FakeExecGate::submit(const std::string& path, std::string data,
                                                      ExecFileVersion version) {
  auto request = std::make_shared<FakeExecRequest>(path, std::move(data), version);
  submit(request);
  return request;
}

void FakeExecGate::submit(std::shared_ptr<FakeExecRequest> request) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(request));
  }
  // Wakes one reader waiting in nextRequest. Requests come out in the order they were submitted.
  arrived_.notify_one();
}

std::shared_ptr<ExecRequest> FakeExecGate::nextRequest(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Gives nullptr when nothing arrives within the timeout.
  if (!arrived_.wait_for(lock, timeout, [this] { return !queue_.empty(); }))
    return nullptr;
  std::shared_ptr<FakeExecRequest> request = queue_.front();
  queue_.pop_front();
  return request;
}

} // namespace quorvane::platform::fake
