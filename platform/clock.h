// Time, as the engine sees it: wall-clock instants, the local calendar, and
// the one wait of the cycle. Nothing above the platform layer reads the
// system clock, so the simulated PC can step time and a test can run a day of
// cycles in milliseconds.
#pragma once

#include <memory>

namespace platform {

// A local date and time of day. `weekday` runs from 0 for Monday to 6 for
// Sunday.
struct LocalTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 3;
};

// A manual-reset event, like a Win32 event object. set() may be called from
// any thread; wait_for() and reset() from the thread that owns the cycle.
class WaitableEvent {
 public:
  virtual ~WaitableEvent() = default;
  virtual void set() = 0;
  virtual void reset() = 0;
  // Returns true when the event is (or becomes) set before `timeout_seconds`
  // pass, false when the time runs out. The event stays set until reset().
  virtual bool wait_for(double timeout_seconds) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the Unix epoch, fractional.
  virtual double now() = 0;
  // The local calendar date and time of the instant `epoch_seconds`.
  virtual LocalTime local_time(double epoch_seconds) = 0;
  // A new event, not set, whose waits run on this clock.
  virtual std::unique_ptr<WaitableEvent> create_event() = 0;
  // Whether time moves only by waits, each at once by its whole time-out
  // (the simulated PC's clock standing still). Work handed to another thread
  // would then get none of the time a wait stands for, so whoever would hand
  // it over does it on its own thread instead. A real clock never is.
  virtual bool stepped() { return false; }
};

}  // namespace platform
