// SPDX-License-Identifier: Apache-2.0
// Calls carried to the window's thread through a queue of this process.
#include "winui/window_calls.h"

namespace quorvane::winui {

void WindowCalls::attach(HWND window) {
  std::lock_guard lock(mutex_);
  window_ = window;
  windowThread_ = ::GetWindowThreadProcessId(window, nullptr);
  if (!queue_.empty())
    ::PostMessageW(window_, kRunQueuedCalls, 0, 0);
}

bool WindowCalls::enqueue(Queued queued) {
  std::lock_guard lock(mutex_);
  if (closed_)
    return false;
  bool wasEmpty = queue_.empty();
  queue_.push_back(std::move(queued));
  // One wake-up for a run of calls; runPending takes all of them.
  if (wasEmpty && window_)
    ::PostMessageW(window_, kRunQueuedCalls, 0, 0);
  return true;
}

bool WindowCalls::post(std::function<void()> call) {
  return enqueue(Queued{std::move(call), {}});
}

bool WindowCalls::send(std::function<void()> call) {
  {
    std::lock_guard lock(mutex_);
    if (closed_)
      return false;
    if (window_ && windowThread_ == ::GetCurrentThreadId()) {
      // The window's own thread would wait for itself.
      call();
      return true;
    }
  }
  Queued queued{std::move(call), {}};
  std::future<bool> ran = queued.ran.get_future();
  if (!enqueue(std::move(queued)))
    return false;
  return ran.get();
}

void WindowCalls::runPending() {
  for (;;) {
    Queued next;
    {
      std::lock_guard lock(mutex_);
      if (closed_ || queue_.empty())
        return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    next.call();
    next.ran.set_value(true);
  }
}

void WindowCalls::close() {
  std::deque<Queued> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
  for (Queued& queued : dropped)
    queued.ran.set_value(false);
}

} // namespace quorvane::winui
