#include "platform/sim/sim_clock.h"

#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace
}  // namespace platform::sim
