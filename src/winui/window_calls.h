// SPDX-License-Identifier: Apache-2.0
// Work handed to the window's thread from any thread: the Win32 view's counterpart of a queued
// call. Calls wait in a queue of this process; the message that wakes the window carries no data,
// so a message another program posts to the window runs nothing but what we queued.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <future>
#include <mutex>

namespace quorvane::winui {

/// The message that tells a window its queued calls wait; its procedure then calls runPending.
inline constexpr UINT kRunQueuedCalls = WM_APP + 1;

class WindowCalls {
public:
  WindowCalls() = default;
  WindowCalls(const WindowCalls&) = delete;
  WindowCalls& operator=(const WindowCalls&) = delete;
  ~WindowCalls() { close(); }

  /// The window whose thread runs the calls; calls queued before it is known wait for it.
  void attach(HWND window);
  /// Runs `call` on the window's thread, later, in order; false (nothing runs) once closed.
  bool post(std::function<void()> call);
  /// Runs `call` on the window's thread and waits until it has run; on that thread itself it
  /// runs at once. False when it did not run (closed, or closed while it waited).
  bool send(std::function<void()> call);
  /// On the window's thread: runs every call waiting.
  void runPending();
  /// From now on nothing runs: calls waiting are dropped and their senders let go with false.
  void close();

private:
  struct Queued {
    std::function<void()> call;
    std::promise<bool> ran; ///< set for every call; read by a waiting sender
  };
  bool enqueue(Queued queued);

  std::mutex mutex_;
  HWND window_ = nullptr;
  DWORD windowThread_ = 0;
  bool closed_ = false;
  std::deque<Queued> queue_;
};

} // namespace quorvane::winui
