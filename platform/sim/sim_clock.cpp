#include "platform/sim/sim_clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>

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

// How long, in real time, a wait on a running clock sleeps between looks
// at the clock, so that a change made by another process is seen in time.
constexpr double kPollSeconds = 0.05;

class SimEvent final : public WaitableEvent {
 public:
  explicit SimEvent(SimClock& clock) : clock_(clock) {}

  void set() override {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    changed_.notify_all();
  }
  void reset() override {
    std::lock_guard lock(mutex_);
    set_ = false;
  }
  bool wait_for(double timeout_seconds) override {
    std::unique_lock lock(mutex_);
    if (set_) return true;
    SimClockSettings clock = clock_.settings();
    if (clock.rate <= 0) {
      clock_.advance(timeout_seconds);
      return false;
    }
    const double deadline = clock.now_at(real_time_now()) + timeout_seconds;
    for (;;) {
      if (clock.rate <= 0) {
        clock_.advance_to(deadline);
        return false;
      }
      const double left = deadline - clock.now_at(real_time_now());
      if (left <= 0) return false;
      const double slice = std::min(kPollSeconds, left / clock.rate);
      if (changed_.wait_for(lock, std::chrono::duration<double>(slice), [this] { return set_; }))
        return true;
      clock = clock_.settings();
    }
  }

 private:
  SimClock& clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

}  // namespace

double real_time_now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

LocalTime epoch_to_local(double epoch_seconds, int utc_offset_minutes) {
  const auto local = static_cast<std::int64_t>(std::floor(epoch_seconds)) + utc_offset_minutes * 60;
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

double local_to_epoch(const LocalTime& t, int utc_offset_minutes) {
  const std::int64_t days =
      days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
  return static_cast<double>(days * 86400 + t.hour * 3600 + t.minute * 60 + t.second -
                             utc_offset_minutes * 60);
}

std::string format_local_time(const LocalTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

std::optional<LocalTime> parse_local_time(std::string_view text) {
  // Digits where the pattern has 'd', the pattern's own character elsewhere.
  constexpr std::string_view kPattern = "dddd-dd-dd dd:dd:dd";
  if (text.size() != kPattern.size()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) return std::nullopt;
  }
  const auto number = [text](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  LocalTime t;
  t.year = number(0, 4);
  t.month = number(5, 2);
  t.day = number(8, 2);
  t.hour = number(11, 2);
  t.minute = number(14, 2);
  t.second = number(17, 2);
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.hour > 23 || t.minute > 59 || t.second > 59)
    return std::nullopt;
  // A day past the month's end comes back as another date.
  const LocalTime round_trip = epoch_to_local(local_to_epoch(t, 0), 0);
  if (round_trip.month != t.month || round_trip.day != t.day) return std::nullopt;
  t.weekday = round_trip.weekday;
  return t;
}

SimClock::SimClock(double start)
    : own_state_(std::make_unique<MemorySimState>()), state_(*own_state_) {
  set_now(start);
}

double SimClock::now() {
  const double real = real_time_now();
  return state_.run([real](SimMachine& m) { return m.clock.now_at(real); });
}

LocalTime SimClock::local_time(double epoch_seconds) {
  const int offset = state_.run([](SimMachine& m) { return m.clock.utc_offset_minutes; });
  return epoch_to_local(epoch_seconds, offset);
}

std::unique_ptr<WaitableEvent> SimClock::create_event() {
  return std::make_unique<SimEvent>(*this);
}

bool SimClock::stepped() { return settings().rate <= 0; }

void SimClock::set_now(double epoch_seconds) {
  const double real = real_time_now();
  state_.run([&](SimMachine& m) { m.clock.rebase(epoch_seconds, real); });
}

void SimClock::advance(double seconds) {
  const double real = real_time_now();
  state_.run([&](SimMachine& m) { m.clock.rebase(m.clock.now_at(real) + seconds, real); });
}

void SimClock::advance_to(double epoch_seconds) {
  const double real = real_time_now();
  state_.run([&](SimMachine& m) {
    const double now = m.clock.now_at(real);
    m.clock.rebase(std::max(now, epoch_seconds), real);
  });
}

void SimClock::set_rate(double rate) {
  const double real = real_time_now();
  state_.run([&](SimMachine& m) {
    m.clock.rebase(m.clock.now_at(real), real);
    m.clock.rate = std::max(rate, 0.0);
  });
}

void SimClock::set_utc_offset_minutes(int minutes) {
  state_.run([minutes](SimMachine& m) { m.clock.utc_offset_minutes = minutes; });
}

SimClockSettings SimClock::settings() {
  return state_.run([](SimMachine& m) { return m.clock; });
}

double SimClock::local_to_epoch(int year, int month, int day, int hour, int minute, int second) {
  const int offset = state_.run([](SimMachine& m) { return m.clock.utc_offset_minutes; });
  return sim::local_to_epoch({year, month, day, hour, minute, second, 0}, offset);
}

}  // namespace platform::sim
