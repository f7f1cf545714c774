#include "platform/sim/sim_clock.h"

#include <cmath>
#include <cstdint>

namespace platform::sim {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (Howard Hinnant's civil calendar algorithms).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

class SimEvent final : public WaitableEvent {
 public:
  explicit SimEvent(SimClock& clock) : clock_(clock) {}

  void set() override {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  void reset() override {
    std::lock_guard lock(mutex_);
    set_ = false;
  }
  bool wait_for(double timeout_seconds) override {
    {
      std::lock_guard lock(mutex_);
      if (set_) return true;
    }
    clock_.advance(timeout_seconds);
    return false;
  }

 private:
  SimClock& clock_;
  std::mutex mutex_;
  bool set_ = false;
};

}  // namespace

double SimClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

LocalTime SimClock::local_time(double epoch_seconds) {
  int offset_minutes;
  {
    std::lock_guard lock(mutex_);
    offset_minutes = utc_offset_minutes_;
  }
  const auto local = static_cast<std::int64_t>(std::floor(epoch_seconds)) + offset_minutes * 60;
  std::int64_t days = local / 86400;
  std::int64_t seconds_of_day = local % 86400;
  if (seconds_of_day < 0) {
    seconds_of_day += 86400;
    --days;
  }
  LocalTime t;
  civil_from_days(days, &t.year, &t.month, &t.day);
  t.hour = static_cast<int>(seconds_of_day / 3600);
  t.minute = static_cast<int>(seconds_of_day / 60 % 60);
  t.second = static_cast<int>(seconds_of_day % 60);
  // 1970-01-01 was a Thursday (3 when Monday is 0).
  t.weekday = static_cast<int>(((days % 7) + 7 + 3) % 7);
  return t;
}

std::unique_ptr<WaitableEvent> SimClock::create_event() {
  return std::make_unique<SimEvent>(*this);
}

void SimClock::set_now(double epoch_seconds) {
  std::lock_guard lock(mutex_);
  now_ = epoch_seconds;
}

void SimClock::advance(double seconds) {
  std::lock_guard lock(mutex_);
  now_ += seconds;
}

void SimClock::set_utc_offset_minutes(int minutes) {
  std::lock_guard lock(mutex_);
  utc_offset_minutes_ = minutes;
}

double SimClock::local_to_epoch(int year, int month, int day, int hour, int minute, int second) {
  std::lock_guard lock(mutex_);
  const std::int64_t days =
      days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second -
                             utc_offset_minutes_ * 60);
}

}  // namespace platform::sim
