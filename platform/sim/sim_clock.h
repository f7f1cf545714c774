// The simulated PC's clock: time stands still until a test (or a wait)
// moves it. Local time is UTC shifted by a fixed offset, so a test states
// exactly which local date and time it runs at.
//
// Thread-safe.
#pragma once

#include <memory>
#include <mutex>

#include "platform/clock.h"

namespace platform::sim {

class SimClock final : public Clock {
 public:
  // Monday 2026-03-02 08:00:00 UTC.
  static constexpr double kDefaultStart = 1772438400.0;

  explicit SimClock(double start = kDefaultStart) : now_(start) {}

  double now() override;
  LocalTime local_time(double epoch_seconds) override;
  // Its waits return at once: true when set, otherwise after moving the
  // clock forward by the whole time-out.
  std::unique_ptr<WaitableEvent> create_event() override;

  void set_now(double epoch_seconds);
  void advance(double seconds);
  void set_utc_offset_minutes(int minutes);

  // The instant at which the local clock shows the given date and time.
  double local_to_epoch(int year, int month, int day, int hour, int minute, int second);

 private:
  std::mutex mutex_;
  double now_;
  int utc_offset_minutes_ = 0;
};

}  // namespace platform::sim
