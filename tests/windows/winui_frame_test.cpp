// SPDX-License-Identifier: Apache-2.0
// The Win32 program's frame on the real window manager of the system (Wine's, here): the alert's
// slide and parts, and message boxes asked for on other threads.
#include "app/language.h"
#include "platform/fake/fakes.h"
#include "threats/threat_response.h"
#include "winui/alert_window.h"
#include "winui/controls.h"
#include "winui/notifiers.h"
#include "winui/window_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace quorvane::winui {
namespace {

/// Runs this thread's messages until `done` holds or a minute passed.
template <typename Condition> bool pumpUntil(Condition done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::Sleep(1);
  }
  return done();
}

/// A message-only window of the test's thread that runs the calls queued for it.
class CallsWindow {
public:
  explicit CallsWindow(WindowCalls& calls) {
    static const bool registered = [] {
      WNDCLASSEXW type{};
      type.cbSize = sizeof type;
      type.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        auto* calls = reinterpret_cast<WindowCalls*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == kRunQueuedCalls && calls) {
          calls->runPending();
          return 0;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
      };
      type.hInstance = ::GetModuleHandleW(nullptr);
      type.lpszClassName = L"QuorvaneFrameTestCalls";
      return ::RegisterClassExW(&type) != 0;
    }();
    static_cast<void>(registered);
    window_ = ::CreateWindowExW(0, L"QuorvaneFrameTestCalls", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&calls));
    calls.attach(window_);
  }
  ~CallsWindow() { ::DestroyWindow(window_); }

private:
  HWND window_ = nullptr;
};

TEST(ForwardingNotifierTest, AQuestionFromAnotherThreadIsAskedOnTheWindowsThread) {
  platform::fake::FakePlatform p;
  p.notifier.answer = true;
  WindowCalls calls;
  CallsWindow window(calls);
  ForwardingNotifier forwarding(p.notifier, calls);
  std::atomic<bool> answered{false}, answer{false};
  std::thread asker([&] {
    answer = forwarding.ask("Delete it?");
    forwarding.messageBox("Deleted.");
    answered = true;
  });
  // The question waits for this thread: nothing is asked until it runs its messages.
  ::Sleep(50);
  EXPECT_TRUE(p.notifier.questions.empty());
  ASSERT_TRUE(pumpUntil([&] { return answered.load(); }));
  asker.join();
  EXPECT_TRUE(answer);
  EXPECT_EQ(p.notifier.questions, std::vector<std::string>{"Delete it?"});
  EXPECT_EQ(p.notifier.messages, std::vector<std::string>{"Deleted."});
}

TEST(ForwardingNotifierTest, OnceTheWindowGoesQuestionsAreAnsweredNoAndNothingShows) {
  platform::fake::FakePlatform p;
  p.notifier.answer = true;
  WindowCalls calls;
  CallsWindow window(calls);
  ForwardingNotifier forwarding(p.notifier, calls);
  std::atomic<bool> answered{false}, answer{true};
  std::thread asker([&] {
    answer = forwarding.ask("Delete it?");
    answered = true;
  });
  ::Sleep(50); // the question waits for the window, which is going
  calls.close();
  asker.join(); // let go: closing never leaves a thread waiting
  EXPECT_TRUE(answered);
  EXPECT_FALSE(answer);
  EXPECT_FALSE(forwarding.ask("And this?"));
  forwarding.messageBox("Deleted.");
  pumpUntil([] { return true; });
  EXPECT_TRUE(p.notifier.questions.empty());
  EXPECT_TRUE(p.notifier.messages.empty());
}

/// The alert's children by their text: whether each is shown.
std::map<std::string, bool> shownParts(HWND alert) {
  std::map<std::string, bool> parts;
  for (HWND child = ::GetWindow(alert, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
    parts[windowText(child)] = (::GetWindowLongPtrW(child, GWL_STYLE) & WS_VISIBLE) != 0;
  return parts;
}

/// The alert is a window of the desktop: under Wine there is none without a display (a prefix
/// booted without one), and the alert's tests skip.
class AlertWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    HWND probe = ::CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr,
                                   nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (!probe)
      GTEST_SKIP() << "no desktop to show windows on (set DISPLAY for Wine)";
    ::DestroyWindow(probe);
  }

  platform::fake::FakePlatform p;
  app::Language language{p.platform, "C:/app"};
  threats::AlertRecord record =
      threats::AlertRecord::parse("evil.exe|0123456789abcdef0123456789abcdef|C:\\x\\evil.exe|0");
};

TEST_F(AlertWindowTest, SlidesUpIntoTheBottomRightCornerOfTheFreeAreaAndGoesWhenLeft) {
  RECT free{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &free, 0);
  AlertWindow alert(p.platform, "C:/app", language, record, false);
  ASSERT_NE(alert.window(), nullptr);
  RECT at{};
  ::GetWindowRect(alert.window(), &at);
  EXPECT_GE(at.top, free.bottom) << "it starts below the free area";
  ASSERT_TRUE(pumpUntil([&] { return alert.arrived(); }));
  ::GetWindowRect(alert.window(), &at);
  EXPECT_EQ(at.right, free.right);
  EXPECT_EQ(at.bottom, free.bottom);
  EXPECT_GT(at.bottom - at.top, 100) << "every link it shows has room";
  EXPECT_NE(::GetWindowLongPtrW(alert.window(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

  bool closed = false;
  alert.closed = [&] { closed = true; };
  alert.leaveThisFile();
  EXPECT_TRUE(closed);
  EXPECT_EQ(alert.window(), nullptr);
}

TEST_F(AlertWindowTest, ShowsTheChoicesOrTheNoticeAsTheSettingSays) {
  struct Case {
    std::optional<threats::ThreatAction> setting;
    bool safeLinkAsked;
    bool choices, notice, safeLink;
  } cases[] = {
      {std::nullopt, false, true, false, false}, // the user decides
      {std::nullopt, true, true, false, true},   // a program ended: it may be marked safe
      {threats::ThreatAction::Quarantine, false, false, true, true},
      {threats::ThreatAction::Leave, false, false, true, true},
  };
  record.threatName = "tools:Dropper";
  for (const Case& c : cases) {
    if (c.setting)
      threats::storeThreatActionSetting(p.platform, *c.setting);
    AlertWindow alert(p.platform, "C:/app", language, record, c.safeLinkAsked);
    std::map<std::string, bool> parts = shownParts(alert.window());
    for (const char* choice : {"Delete this file", "Quarantine this file", "Leave this file"})
      EXPECT_EQ(parts[choice], c.choices) << choice;
    EXPECT_EQ(parts["This threat was removed, No further actions needed"], c.notice);
    EXPECT_EQ(parts["This file is safe, do not warn me about it again"], c.safeLink);
    EXPECT_TRUE(parts["Read more about this file"]);
    EXPECT_TRUE(parts["evil.exe"]);
    EXPECT_TRUE(parts["tools:Dropper"]) << "what was found is named beside the file";
  }
}

} // namespace
} // namespace quorvane::winui
