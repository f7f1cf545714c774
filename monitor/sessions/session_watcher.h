// The session watcher as the engine starts it: a background thread that
// sets the cycle's wake event at logons, unlocks and connections, so the
// engine acts on a new session at once instead of at the end of its wait.
//
// NotificationSessionWatcher is the watcher itself. Its thread,
// "SessionWatcher", makes the message-only window, registers it for the
// notifications of every session and runs its message loop for the life of
// the process. Before each registration it waits for the session services
// to start, up to a minute; a failed registration is logged once and tried
// again after real-time pauses of 1, 2, 4, 8, 16, 32 and then 60 seconds,
// until it succeeds, which is logged once too. A logon, an unlock, or a
// connection to the console or from a remote terminal sets the wake event
// at once and starts a burst thread of its own, which sets it again after
// pauses of 1, 1, 1, 2, 3, 4 and 6 seconds on the platform clock; bursts
// that overlap are not merged. Any other notification wakes nothing. The
// threads touch nothing but the wake event and the log: no database, no
// session, no tracker.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <stop_token>

#include "common/log.h"
#include "platform/background_thread.h"
#include "platform/clock.h"
#include "platform/session_notifications.h"

namespace sessions {

class SessionWatcher {
 public:
  virtual ~SessionWatcher() = default;
  // Starts watching; `wake_event` outlives the watcher. Reports its own
  // failures and never throws.
  virtual void start(platform::WaitableEvent& wake_event) = 0;
};

// What the program runs until a watcher is built: nothing wakes the cycle,
// which begins again when its 10-second wait ends.
class NoSessionWatcher final : public SessionWatcher {
 public:
  void start(platform::WaitableEvent&) override {}
};

class NotificationSessionWatcher final : public SessionWatcher {
 public:
  // The pauses of a burst, in seconds, in order.
  static constexpr double kBurstPauses[] = {1, 1, 1, 2, 3, 4, 6};
  // The pauses after each failed registration, in seconds; the last repeats.
  static constexpr double kRetryPauses[] = {1, 2, 4, 8, 16, 32, 60};
  // How long an attempt waits for the session services to start, at most.
  static constexpr double kLongestServicesWait = 60;

  // `notifications`, `clock` and `log` outlive the watcher.
  NotificationSessionWatcher(platform::SessionNotifications& notifications, platform::Clock& clock,
                             common::Log& log)
      : notifications_(notifications), clock_(clock), log_(log) {}
  // Ends the message loop and every burst, and waits for their threads.
  ~NotificationSessionWatcher() override { stop(); }
  NotificationSessionWatcher(const NotificationSessionWatcher&) = delete;
  NotificationSessionWatcher& operator=(const NotificationSessionWatcher&) = delete;

  // Starts the watcher's thread, once; a second call does nothing.
  void start(platform::WaitableEvent& wake_event) override;
  // The orderly stop the product never makes, for tests: the loop and the
  // bursts end, and their threads are waited for.
  void stop();

  // True while the watcher's thread runs: from start() until the watcher
  // failed to start, or its loop ended.
  bool running() const { return thread_.running(); }

 private:
  // start_session_watcher: the body of the watcher's thread.
  void watch(std::stop_token stop);
  // The window procedure's part: what one notification wakes.
  void on_session_change(std::uint32_t event);
  // The body of a burst thread.
  void wake_burst(std::stop_token stop);

  platform::SessionNotifications& notifications_;
  platform::Clock& clock_;
  common::Log& log_;
  // Set by start() before any thread exists; read by them all.
  platform::WaitableEvent* wake_event_ = nullptr;
  platform::BackgroundThread thread_{"SessionWatcher"};
  // The bursts, started on the watcher's thread and stopped by stop(); those
  // that ended are dropped when the next one starts.
  std::mutex bursts_mutex_;
  std::list<platform::BackgroundThread> bursts_;
  bool stopping_ = false;  // under bursts_mutex_: no burst starts any more
};

}  // namespace sessions
