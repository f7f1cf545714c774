// The simulated PC's session notifications. The machine's controls raise
// them (SimMachine::raise_notice keeps the latest in the machine itself, so
// every process sharing the machine sees the same ones); a registered window
// delivers, in order, each notice raised after its registration, the first
// time its loop looks at the machine after the notice was raised.
//
// How a loop learns that the machine changed: in memory, from
// machine_changed(), which SimPc's controls call, or else within 20 ms; on a
// machine shared through a folder, from an inotify watch on that folder,
// which sees machine.json replaced by any process (simctl logon, unlock,
// reconnect), so a running `monitor` receives a notice within milliseconds;
// a missed wake-up is made good within a second. A loop that falls more than
// SimMachine::kKeptSessionNotices notices behind loses the oldest.
//
// Injected failures: SimOp::kCreateSessionWindow makes create_window fail
// with CreateWindowExW's text, SimOp::kRegisterSessionNotification makes
// the registration fail. While SimMachine::session_services_ready is false,
// every registration fails and wait_for_session_services() waits for it; a
// pause lasts its real seconds, cut short only by end_message_loop().
// Thread-safe; a window as the interface says.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/session_notifications.h"
#include "platform/sim/sim_state.h"

namespace platform::sim {

// What wakes one window's loop.
class SimNoticeSignal {
 public:
  virtual ~SimNoticeSignal() = default;
  // Forgets the wake-ups so far: only a later one ends the next wait early.
  virtual void clear() = 0;
  // Returns after a wake-up since clear(), or after `seconds` of real time.
  virtual void wait(double seconds) = 0;
  // From any thread.
  virtual void wake() = 0;
};

class SimSessionNotifications final : public SessionNotifications {
 public:
  // `shared_folder`: the folder of a machine shared through one (see
  // SharedSimState), empty for a machine in memory. Outlives its windows.
  explicit SimSessionNotifications(SimState& state, std::string shared_folder = {});
  ~SimSessionNotifications() override;
  SimSessionNotifications(const SimSessionNotifications&) = delete;
  SimSessionNotifications& operator=(const SimSessionNotifications&) = delete;

  Status create_window(Handler on_change,
                       std::unique_ptr<SessionNotificationWindow>* window) override;

  // Wakes the loop of every window, to look at the machine now.
  void machine_changed();

 private:
  class Window;
  friend class Window;

  std::unique_ptr<SimNoticeSignal> make_signal();
  void forget(SimNoticeSignal* signal);

  SimState& state_;
  const std::string shared_folder_;
  std::mutex mutex_;
  std::vector<SimNoticeSignal*> signals_;  // of the live windows, under mutex_
};

}  // namespace platform::sim
