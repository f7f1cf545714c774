#include "platform/sim/sim_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>

namespace platform::sim {
namespace {

TEST(SimClock, LocalTimeFollowsTheOffset) {
  struct Case {
    double epoch;
    int offset_minutes;
    LocalTime expected;
  };
  const Case cases[] = {
      {0, 0, {1970, 1, 1, 0, 0, 0, 3}},                        // a Thursday
      {SimClock::kDefaultStart, 0, {2026, 3, 2, 8, 0, 0, 0}},  // a Monday
      {SimClock::kDefaultStart, -9 * 60, {2026, 3, 1, 23, 0, 0, 6}},
      {951782400 + 86399.9, 0, {2000, 2, 29, 23, 59, 59, 1}},  // leap day, fraction cut
      {-1, 0, {1969, 12, 31, 23, 59, 59, 2}},
  };
  for (const Case& c : cases) {
    SimClock clock;
    clock.set_utc_offset_minutes(c.offset_minutes);
    const LocalTime t = clock.local_time(c.epoch);
    SCOPED_TRACE(c.epoch);
    EXPECT_EQ(t.year, c.expected.year);
    EXPECT_EQ(t.month, c.expected.month);
    EXPECT_EQ(t.day, c.expected.day);
    EXPECT_EQ(t.hour, c.expected.hour);
    EXPECT_EQ(t.minute, c.expected.minute);
    EXPECT_EQ(t.second, c.expected.second);
    EXPECT_EQ(t.weekday, c.expected.weekday);
    EXPECT_EQ(clock.local_to_epoch(t.year, t.month, t.day, t.hour, t.minute, t.second),
              std::floor(c.epoch));
  }
}

TEST(SimClock, EventWaitReturnsAtOnceAndMovesTimeOnlyWhenNotSet) {
  SimClock clock;
  auto event = clock.create_event();
  EXPECT_FALSE(event->wait_for(10));
  EXPECT_EQ(clock.now(), SimClock::kDefaultStart + 10);
  event->set();
  EXPECT_TRUE(event->wait_for(10));
  EXPECT_TRUE(event->wait_for(10)) << "the event stays set until reset";
  EXPECT_EQ(clock.now(), SimClock::kDefaultStart + 10);
  event->reset();
  EXPECT_FALSE(event->wait_for(2.5));
  EXPECT_EQ(clock.now(), SimClock::kDefaultStart + 12.5);
}

TEST(SimClock, LocalTimeTextRoundTripsAndRefusesOtherText) {
  const auto parsed = parse_local_time("2024-02-29 23:59:58");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->weekday, 3);
  EXPECT_EQ(format_local_time(*parsed), "2024-02-29 23:59:58");
  for (const char* text :
       {"2023-02-29 10:00:00", "2026-13-01 10:00:00", "2026-03-02 24:00:00", "2026-03-02T10:00:00",
        "2026-3-2 10:00:00", "2026-03-02 10:00", "2026-04-31 10:00:00", ""}) {
    EXPECT_FALSE(parse_local_time(text)) << text;
  }
}

void sleep_ms(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Real seconds since `start`.
double real_seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(SimClock, RunningClockFollowsRealTimeAtItsRateAndStopsWhereItStands) {
  SimClock clock;
  clock.set_rate(1000);
  const double before = clock.now();
  EXPECT_GE(before, SimClock::kDefaultStart) << "a rate change does not move the clock";
  EXPECT_LT(before, SimClock::kDefaultStart + 5);
  sleep_ms(20);
  const double later = clock.now();
  EXPECT_GE(later - before, 20);
  clock.set_rate(0);
  const double stopped = clock.now();
  EXPECT_GE(stopped, later);
  sleep_ms(5);
  EXPECT_EQ(clock.now(), stopped);
}

TEST(SimClock, WaitOnRunningClockEndsWhenSet) {
  SimClock clock;
  clock.set_rate(1);
  auto event = clock.create_event();
  const double before = clock.now();
  std::thread setter([&event] {
    sleep_ms(20);
    event->set();
  });
  EXPECT_TRUE(event->wait_for(30));
  setter.join();
  EXPECT_LT(clock.now() - before, 30) << "the wait ended before its time-out";
  EXPECT_TRUE(event->wait_for(30)) << "the event stays set until reset";
}

TEST(SimClock, WaitOnFastClockTimesOutInSimulatedTime) {
  SimClock clock;
  clock.set_rate(1000);
  auto event = clock.create_event();
  const double before = clock.now();
  EXPECT_FALSE(event->wait_for(10));  // 10 simulated seconds: about 10 real ms
  EXPECT_GE(clock.now(), before + 10);
}

TEST(SimClock, WaitFollowsChangesToTheClockMadeMeanwhile) {
  struct Case {
    const char* name;
    std::function<void(SimClock&)> change;
    // Where the clock stands after the wait, from the wait's deadline;
    // nullopt: anywhere past it.
    std::optional<double> stands_at;
  };
  const Case cases[] = {
      {"rate dropped to 0: the clock moves to the deadline",
       [](SimClock& clock) { clock.set_rate(0); }, 0},
      {"clock jumped past the deadline: it stays there",
       [](SimClock& clock) { clock.advance(7200); }, 7190},
      {"rate raised: the deadline comes sooner", [](SimClock& clock) { clock.set_rate(1e6); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimClock clock;
    clock.set_rate(1);
    auto event = clock.create_event();
    // Long enough in real time that a wait blind to the change shows.
    constexpr double kTimeout = 10;
    const double deadline = clock.now() + kTimeout;
    std::thread changer([&] {
      sleep_ms(30);
      c.change(clock);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event->wait_for(kTimeout));
    changer.join();
    EXPECT_LT(real_seconds_since(start), kTimeout / 2) << "the wait saw the change";
    const double after = clock.now();
    EXPECT_GE(after, deadline + c.stands_at.value_or(0));
    if (c.stands_at) {
      EXPECT_LT(after, deadline + *c.stands_at + 1);
    }
  }
}

}  // namespace
}  // namespace platform::sim
