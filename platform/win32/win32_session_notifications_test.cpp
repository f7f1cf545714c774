// The watcher's window under Wine: its class, name and message-only parent,
// the loop and its end, and what WTSRegisterSessionNotification answers
// (Wine accepts the registration but sends no notification, so the test
// posts WM_WTSSESSION_CHANGE itself; which events Windows sends is the
// simulated PC's part).
#include "platform/win32/win32_session_notifications.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace platform::win32 {
namespace {

constexpr const wchar_t* kName = L"ParentalControlSessionWatcher";

// The watcher's message-only window, found by class and name among them.
HWND find_watcher_window() { return ::FindWindowExW(HWND_MESSAGE, nullptr, kName, kName); }

// Waits in real time until the window exists, at most 10 s.
HWND await_watcher_window() {
  for (int i = 0; i < 10'000; ++i) {
    if (HWND found = find_watcher_window()) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return nullptr;
}

// A window made, registered and looping on a thread of its own, as the
// watcher runs it.
class LoopingWindow {
 public:
  LoopingWindow()
      : thread_([this] {
          std::unique_ptr<SessionNotificationWindow> window;
          Status created = notifications_.create_window(
              [this](std::uint32_t event, std::uint32_t session) {
                std::lock_guard lock(mutex_);
                seen_.emplace_back(event, session);
              },
              &window);
          if (!created.is_ok()) {
            ADD_FAILURE() << created.message();
            return;
          }
          registered_ = window->register_for_all_sessions();
          window_ = window.get();
          ended_.emplace(window->run_message_loop());
          window_ = nullptr;
        }) {}
  ~LoopingWindow() {
    if (thread_.joinable()) thread_.join();
  }

  void join() { thread_.join(); }
  bool registered() const { return registered_; }
  std::optional<Status>& ended() { return ended_; }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Valid while the loop runs.
  SessionNotificationWindow* window() { return window_.load(); }

 private:
  Win32SessionNotifications notifications_;
  std::mutex mutex_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> seen_;
  std::atomic<bool> registered_{false};
  std::atomic<SessionNotificationWindow*> window_{nullptr};
  std::optional<Status> ended_;
  std::thread thread_;
};

TEST(Win32SessionNotifications, MessageOnlyWindowHandsOnSessionChangesUntilItsLoopEnds) {
  ASSERT_EQ(find_watcher_window(), nullptr);
  LoopingWindow looping;
  const HWND window = await_watcher_window();
  ASSERT_NE(window, nullptr);
  wchar_t class_name[64] = {};
  ASSERT_GT(::GetClassNameW(window, class_name, 64), 0);
  EXPECT_STREQ(class_name, kName);

  for (int i = 0; i < 10'000 && looping.window() == nullptr; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(looping.window(), nullptr);
  EXPECT_TRUE(looping.registered());
  ASSERT_TRUE(::PostMessageW(window, WM_WTSSESSION_CHANGE, WTS_SESSION_LOGON, 7));
  ASSERT_TRUE(::PostMessageW(window, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 7));
  ASSERT_TRUE(::PostMessageW(window, WM_USER + 5, 5, 7)) << "another message, handed on to no one";
  looping.window()->end_message_loop();
  looping.join();
  ASSERT_TRUE(looping.ended());
  EXPECT_TRUE(looping.ended()->is_ok()) << looping.ended()->message();
  EXPECT_EQ(looping.seen(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                {WTS_SESSION_LOGON, 7}, {WTS_SESSION_LOCK, 7}}));
}

TEST(Win32SessionNotifications, EndedBeforeItsLoopTheLoopReturnsAtOnceAndTheWindowGoes) {
  Win32SessionNotifications notifications;
  for (int round = 0; round < 2; ++round) {
    std::unique_ptr<SessionNotificationWindow> window;
    const Status created = notifications.create_window({}, &window);
    ASSERT_TRUE(created.is_ok()) << created.message();
    ASSERT_NE(find_watcher_window(), nullptr);

    std::unique_ptr<SessionNotificationWindow> second;
    const Status refused = notifications.create_window({}, &second);
    EXPECT_EQ(refused.message().rfind("RegisterClassW: ", 0), 0u) << refused.message();
    EXPECT_NE(refused.message().find("(1410)"), std::string::npos) << refused.message();
    EXPECT_EQ(second, nullptr);

    window->end_message_loop();
    EXPECT_TRUE(window->run_message_loop().is_ok());
    window.reset();
    EXPECT_EQ(find_watcher_window(), nullptr) << "the window and its class are gone";
  }
}

TEST(Win32SessionNotifications, WaitsForTheServicesReadyEventAndEndsItsWaitsWithTheLoop) {
  Win32SessionNotifications notifications;
  std::unique_ptr<SessionNotificationWindow> window;
  const Status created = notifications.create_window({}, &window);
  ASSERT_TRUE(created.is_ok()) << created.message();
  const wchar_t* const name = L"Global\\TermSrvReadyEvent";
  if (const HANDLE present = ::OpenEventW(SYNCHRONIZE, FALSE, name)) {
    ::CloseHandle(present);
  } else {
    EXPECT_FALSE(window->wait_for_session_services(3600)) << "no event: nothing to wait for";
  }

  // The test's own event of that name, not yet set.
  const HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, name);
  ASSERT_NE(ready, nullptr) << ::GetLastError();
  ASSERT_TRUE(::ResetEvent(ready));
  EXPECT_FALSE(window->wait_for_session_services(0));
  std::optional<bool> waited;
  std::thread waiter([&] { waited = window->wait_for_session_services(3600); });
  ASSERT_TRUE(::SetEvent(ready));
  waiter.join();
  EXPECT_EQ(waited, true);
  EXPECT_TRUE(window->pause(0));

  ASSERT_TRUE(::ResetEvent(ready));
  std::optional<bool> paused;
  std::thread pauser([&] { paused = window->pause(3600); });
  window->end_message_loop();
  pauser.join();
  EXPECT_EQ(paused, false);
  EXPECT_FALSE(window->wait_for_session_services(3600));
  EXPECT_FALSE(window->pause(3600));
  EXPECT_TRUE(window->run_message_loop().is_ok()) << "the loop ends as well";
  ::CloseHandle(ready);
}

}  // namespace
}  // namespace platform::win32
