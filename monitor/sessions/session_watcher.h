// The session watcher as the engine starts it: a background thread that
// sets the cycle's wake event at logons, unlocks and connections, so the
// engine acts on a new session at once instead of at the end of its wait.
#pragma once

#include "platform/clock.h"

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

}  // namespace sessions
