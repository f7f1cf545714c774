// Seconds on a clock that never jumps, for measuring how long something has
// waited. Unlike the wall clock, a change of the PC's time cannot stretch or
// cut such an interval.
#pragma once

#include <chrono>

namespace platform {

class SteadyClock {
 public:
  virtual ~SteadyClock() = default;
  virtual double seconds() = 0;
};

// The system's monotonic clock, through the standard library on every system.
class RealSteadyClock final : public SteadyClock {
 public:
  double seconds() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace platform
