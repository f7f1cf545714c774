// The simulated PC's clock, kept in the machine (SimClockSettings) so every
// process sharing the machine sees the same time. At rate 0 time stands
// still until a test (or a wait) moves it; at rate r > 0 it runs r simulated
// seconds per real second. Local time is UTC shifted by a fixed offset, so a
// test states exactly which local date and time it runs at.
//
// Thread-safe.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/sim/sim_state.h"

namespace platform::sim {

// The host's real wall-clock time in epoch seconds, which a running
// simulated clock follows.
double real_time_now();

// The local calendar of `epoch_seconds` at a fixed UTC offset, and back.
LocalTime epoch_to_local(double epoch_seconds, int utc_offset_minutes);
double local_to_epoch(const LocalTime& local, int utc_offset_minutes);

// "YYYY-MM-DD HH:MM:SS", and back; parsing fails (nullopt) on any other
// text or on a date that does not exist.
std::string format_local_time(const LocalTime& local);
std::optional<LocalTime> parse_local_time(std::string_view text);

class SimClock final : public Clock {
 public:
  static constexpr double kDefaultStart = sim::kDefaultStart;

  // A stepped clock of its own, standing at `start`.
  explicit SimClock(double start = kDefaultStart);
  // The clock of the machine in `state`.
  explicit SimClock(SimState& state) : state_(state) {}

  double now() override;
  LocalTime local_time(double epoch_seconds) override;
  // At rate 0 its waits return at once: true when set, otherwise after
  // moving the clock forward by the whole time-out. At rate > 0 a wait lasts
  // until the event is set or the clock reaches the wait's deadline; it
  // follows changes to the clock made meanwhile, and when the rate drops to
  // 0 it moves the clock to the deadline and returns false.
  std::unique_ptr<WaitableEvent> create_event() override;
  // At rate 0.
  bool stepped() override;

  void set_now(double epoch_seconds);
  void advance(double seconds);
  // Moves the clock forward to `epoch_seconds`; never back.
  void advance_to(double epoch_seconds);
  // Simulated seconds per real second, >= 0. now() carries on from where it
  // stands.
  void set_rate(double rate);
  void set_utc_offset_minutes(int minutes);

  SimClockSettings settings();

  // The instant at which the local clock shows the given date and time.
  double local_to_epoch(int year, int month, int day, int hour, int minute, int second);

 private:
  std::unique_ptr<SimState> own_state_;
  SimState& state_;
};

}  // namespace platform::sim
