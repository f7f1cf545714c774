// The session watcher over a window whose notifications the test sends, on a
// clock whose waits last until the test moves it, so each burst's wake-ups
// are seen at their exact simulated seconds.
#include "monitor/sessions/session_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/sim_pc.h"

namespace sessions {
namespace {

using platform::SessionEvent;

// Waits in real time until `done` holds, at most a few seconds; false when
// it never did.
bool eventually(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A clock that moves only when the test moves it; a wait lasts until its
// event is set or the clock reaches the wait's deadline.
class ManualClock final : public platform::Clock {
 public:
  double now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  platform::LocalTime local_time(double) override { return {}; }
  std::unique_ptr<platform::WaitableEvent> create_event() override {
    return std::make_unique<Event>(*this);
  }

  void advance_to(double seconds) {
    {
      std::lock_guard lock(mutex_);
      now_ = seconds;
    }
    changed_.notify_all();
  }
  // The waits not yet due.
  int blocked_waits() {
    std::lock_guard lock(mutex_);
    return blocked_;
  }

 private:
  class Event final : public platform::WaitableEvent {
   public:
    explicit Event(ManualClock& clock) : clock_(clock) {}
    void set() override {
      {
        std::lock_guard lock(clock_.mutex_);
        set_ = true;
      }
      clock_.changed_.notify_all();
    }
    void reset() override {
      std::lock_guard lock(clock_.mutex_);
      set_ = false;
    }
    bool wait_for(double timeout_seconds) override {
      std::unique_lock lock(clock_.mutex_);
      const double deadline = clock_.now_ + timeout_seconds;
      ++clock_.blocked_;
      clock_.changed_.wait(lock, [&] { return set_ || clock_.now_ >= deadline; });
      --clock_.blocked_;
      return set_;
    }

   private:
    ManualClock& clock_;
    bool set_ = false;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  double now_ = 0;
  int blocked_ = 0;
};

// The wake event: the simulated instant of every setting.
class RecordingEvent final : public platform::WaitableEvent {
 public:
  explicit RecordingEvent(platform::Clock& clock) : clock_(clock) {}
  void set() override {
    std::lock_guard lock(mutex_);
    set_at_.push_back(clock_.now());
  }
  void reset() override {}
  bool wait_for(double) override { return false; }

  std::vector<double> set_at() {
    std::lock_guard lock(mutex_);
    return set_at_;
  }
  std::size_t settings() { return set_at().size(); }

 private:
  platform::Clock& clock_;
  std::mutex mutex_;
  std::vector<double> set_at_;
};

// A window whose notifications the test sends; what fails is the test's
// choice. It keeps the window's calls before its loop, in order.
class ScriptedNotifications final : public platform::SessionNotifications {
 public:
  std::optional<std::string> create_failure;
  int failing_registrations = 0;  // how many of the first registrations fail
  bool pauses_last = false;       // a pause lasts until the loop is ended
  std::optional<std::string> loop_failure;

  platform::Status create_window(
      Handler on_change, std::unique_ptr<platform::SessionNotificationWindow>* window) override {
    if (create_failure) return platform::Status::failure(*create_failure);
    *window = std::make_unique<Window>(*this, std::move(on_change));
    return platform::Status::ok();
  }

  // Hands `event` to the window's procedure, on the window's thread.
  void send(std::uint32_t event) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(event);
    }
    changed_.notify_all();
  }
  void send(SessionEvent event) { send(static_cast<std::uint32_t>(event)); }

  // The notifications the window procedure has returned from.
  int handled() {
    std::lock_guard lock(mutex_);
    return handled_;
  }
  bool looping() {
    std::lock_guard lock(mutex_);
    return looping_;
  }
  // "wait S" (for the session services), "register" and "pause S".
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  class Window final : public platform::SessionNotificationWindow {
   public:
    Window(ScriptedNotifications& owner, Handler on_change)
        : owner_(owner), on_change_(std::move(on_change)) {}
    bool wait_for_session_services(double seconds) override {
      std::lock_guard lock(owner_.mutex_);
      owner_.calls_.push_back("wait " + std::to_string(static_cast<int>(seconds)));
      return !ended_;
    }
    bool register_for_all_sessions() override {
      std::lock_guard lock(owner_.mutex_);
      owner_.calls_.push_back("register");
      return owner_.failing_registrations-- <= 0;
    }
    bool pause(double seconds) override {
      std::unique_lock lock(owner_.mutex_);
      owner_.calls_.push_back("pause " + std::to_string(static_cast<int>(seconds)));
      if (owner_.pauses_last) owner_.changed_.wait(lock, [&] { return ended_; });
      return !ended_;
    }
    platform::Status run_message_loop() override {
      std::unique_lock lock(owner_.mutex_);
      owner_.looping_ = true;
      for (;;) {
        owner_.changed_.wait(lock, [&] { return ended_ || !owner_.queue_.empty(); });
        if (ended_) break;
        if (owner_.loop_failure) {
          owner_.looping_ = false;
          return platform::Status::failure(*owner_.loop_failure);
        }
        const std::uint32_t event = owner_.queue_.front();
        owner_.queue_.pop_front();
        lock.unlock();
        on_change_(event, 1);
        lock.lock();
        ++owner_.handled_;
      }
      owner_.looping_ = false;
      return platform::Status::ok();
    }
    void end_message_loop() override {
      {
        std::lock_guard lock(owner_.mutex_);
        ended_ = true;
      }
      owner_.changed_.notify_all();
    }

   private:
    ScriptedNotifications& owner_;
    Handler on_change_;
    bool ended_ = false;  // under owner_.mutex_
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::uint32_t> queue_;
  int handled_ = 0;
  bool looping_ = false;
  std::vector<std::string> calls_;
};

constexpr const char* kStartLine =
    "Vigilante de sessões ativo — reage a logins/desbloqueios quase de imediato.\n";
constexpr const char* kRegistrationWarning =
    "Aviso: não foi possível registar notificações de sessão (bloqueio continua a funcionar, só "
    "reage até 10s mais devagar).\n";

class SessionWatcherTest : public ::testing::Test {
 protected:
  std::string console() { return pc_.streams().console_text(platform::StdStream::kOutput); }

  // Starts the watcher and waits until its loop runs.
  void start_looping() {
    watcher_.start(wake_);
    ASSERT_TRUE(eventually([&] { return notifications_.looping(); }));
  }

  // Sends `event` and waits until the window procedure returned from it and
  // every burst it started is waiting for its first pause.
  void send_and_settle(std::uint32_t event, int live_bursts) {
    const int handled = notifications_.handled();
    notifications_.send(event);
    ASSERT_TRUE(eventually([&] {
      return notifications_.handled() == handled + 1 && clock_.blocked_waits() == live_bursts;
    }));
  }

  // Moves the clock a second at a time to `end`, letting each second's
  // wake-ups happen before the next; bursts begin at the instants `starts`.
  void run_until(double from, double end, const std::vector<double>& starts) {
    for (double t = from + 1; t <= end; ++t) {
      clock_.advance_to(t);
      const int live = static_cast<int>(std::count_if(
          starts.begin(), starts.end(), [t](double s) { return s <= t && t < s + 18; }));
      std::size_t due = 0;
      for (double s : starts) {
        for (double at : {0, 1, 2, 3, 5, 8, 12, 18}) due += s + at <= t ? 1 : 0;
      }
      ASSERT_TRUE(eventually([&] {
        return wake_.settings() == due && clock_.blocked_waits() == live;
      })) << "at "
          << t << " s: " << wake_.settings() << " settings, " << clock_.blocked_waits() << " waits";
    }
  }

  platform::sim::SimPc pc_;
  common::Log log_{pc_.streams(), pc_.clock()};
  ManualClock clock_;
  RecordingEvent wake_{clock_};
  ScriptedNotifications notifications_;
  NotificationSessionWatcher watcher_{notifications_, clock_, log_};
};

TEST_F(SessionWatcherTest, LogonWakesAtOnceAndAfterEachPauseOfTheBurst) {
  start_looping();
  EXPECT_EQ(console(), kStartLine);
  EXPECT_EQ(notifications_.calls(), (std::vector<std::string>{"wait 60", "register"}));
  send_and_settle(5, 1);
  run_until(0, 25, {0});
  watcher_.stop();
  EXPECT_EQ(wake_.set_at(), (std::vector<double>{0, 1, 2, 3, 5, 8, 12, 18}));
}

TEST_F(SessionWatcherTest, TwoLogonsTwoSecondsApartRunTwoBurstsSideBySide) {
  start_looping();
  send_and_settle(5, 1);
  run_until(0, 2, {0});
  send_and_settle(5, 2);
  run_until(2, 25, {0, 2});
  watcher_.stop();
  EXPECT_EQ(wake_.set_at(),
            (std::vector<double>{0, 1, 2, 2, 3, 3, 4, 5, 5, 7, 8, 10, 12, 14, 18, 20}));
}

TEST_F(SessionWatcherTest, OnlyLogonUnlockAndConnectionsWake) {
  start_looping();
  const struct {
    std::uint32_t event;
    bool wakes;
  } cases[] = {
      {1, true},   // console connect
      {2, false},  // console disconnect
      {3, true},   // remote connect
      {4, false},  // remote disconnect
      {5, true},   // logon
      {6, false},  // logoff
      {7, false},  // lock
      {8, true},   // unlock
      {9, false},  // remote control
      {10, false}, {11, false}, {0, false}, {0x2B1, false},
  };
  int bursts = 0;
  for (const auto& c : cases) {
    const std::size_t before = wake_.settings();
    if (c.wakes) ++bursts;
    send_and_settle(c.event, bursts);
    EXPECT_EQ(wake_.settings() - before, c.wakes ? 1u : 0u) << "event " << c.event;
  }
}

TEST_F(SessionWatcherTest, FailedRegistrationsAreRetriedAfterGrowingPausesAndLoggedOnceEach) {
  notifications_.failing_registrations = 9;
  start_looping();
  watcher_.start(wake_);
  std::vector<std::string> expected;
  for (const char* pause : {"1", "2", "4", "8", "16", "32", "60", "60", "60"}) {
    expected.insert(expected.end(), {"wait 60", "register", std::string("pause ") + pause});
  }
  expected.insert(expected.end(), {"wait 60", "register"});
  EXPECT_EQ(notifications_.calls(), expected);
  EXPECT_EQ(console(), std::string(kRegistrationWarning) +
                           "Notificações de sessão registadas à 10.ª tentativa — vigilante de "
                           "sessões ativo, reage a logins/desbloqueios quase de imediato.\n");
  send_and_settle(5, 1);
  EXPECT_EQ(wake_.set_at(), std::vector<double>{0});
}

TEST_F(SessionWatcherTest, StopDuringAPauseEndsTheThreadWithoutAnotherAttempt) {
  notifications_.failing_registrations = 1;
  notifications_.pauses_last = true;
  watcher_.start(wake_);
  ASSERT_TRUE(eventually([&] { return notifications_.calls().size() == 3; }));
  watcher_.stop();
  EXPECT_FALSE(watcher_.running());
  EXPECT_EQ(notifications_.calls(), (std::vector<std::string>{"wait 60", "register", "pause 1"}));
  EXPECT_EQ(console(), kRegistrationWarning);
}

TEST_F(SessionWatcherTest, AnyOtherFailureIsLoggedWithItsText) {
  const std::string line =
      "Aviso: vigilante de sessões não arrancou (X) — bloqueio continua a "
      "funcionar, só reage até 10s mais devagar.\n";
  const std::string text = "RegisterClassW: Access is denied. (5)";
  const auto with = [&](const std::string& e) {
    std::string expected = line;
    return expected.replace(expected.find("(X)"), 3, "(" + e + ")");
  };

  notifications_.create_failure = text;
  watcher_.start(wake_);
  ASSERT_TRUE(eventually([&] { return !watcher_.running(); }));
  EXPECT_EQ(console(), with(text));
}

TEST_F(SessionWatcherTest, FailingLoopIsLoggedAfterTheStartLine) {
  notifications_.loop_failure = "GetMessageW: Invalid window handle. (1400)";
  start_looping();
  notifications_.send(SessionEvent::kSessionLogon);
  ASSERT_TRUE(eventually([&] { return !watcher_.running(); }));
  EXPECT_EQ(console(), std::string(kStartLine) +
                           "Aviso: vigilante de sessões não arrancou (GetMessageW: Invalid window "
                           "handle. (1400)) — bloqueio continua a funcionar, só reage até 10s "
                           "mais devagar.\n");
}

TEST_F(SessionWatcherTest, StopEndsTheLoopAndBurstsMidway) {
  start_looping();
  send_and_settle(8, 1);
  watcher_.stop();
  EXPECT_FALSE(watcher_.running());
  EXPECT_EQ(clock_.blocked_waits(), 0);
  EXPECT_EQ(wake_.set_at(), std::vector<double>{0});
}

// The watcher over the simulated PC's own notifications, as `monitor` runs
// it: a lock and a logoff wake nothing, a logon wakes at once.
TEST(SessionWatcherOnSimPc, LockAndLogoffWakeNothingAndLogonWakes) {
  platform::sim::SimPc pc;
  common::Log log(pc.streams(), pc.clock());
  ManualClock clock;
  RecordingEvent wake(clock);
  NotificationSessionWatcher watcher(pc.session_notifications(), clock, log);
  const std::uint32_t ana = pc.log_on("ana");  // before the watcher: never notified
  watcher.start(wake);
  ASSERT_TRUE(eventually(
      [&] { return pc.streams().console_text(platform::StdStream::kOutput) == kStartLine; }));
  pc.lock(ana);
  pc.log_off(ana);
  // A logon of another's comes after both, so its wake-up shows they were seen.
  pc.log_on("bia");
  ASSERT_TRUE(eventually([&] { return wake.settings() >= 1; }));
  // The connect and the logon: two bursts.
  ASSERT_TRUE(eventually([&] { return wake.settings() == 2 && clock.blocked_waits() == 2; }));
  watcher.stop();
  EXPECT_EQ(wake.set_at(), (std::vector<double>{0, 0}));
}

}  // namespace
}  // namespace sessions
