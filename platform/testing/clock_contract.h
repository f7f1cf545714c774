// The contract of every real Clock backend, as one parameterised suite that a
// test binary includes once and instantiates with its system's clock. The
// local-time cases need the process in the time zone of Lisbon (UTC in
// winter, UTC+1 in summer, switching at 01:00 UTC on the last Sundays of
// March and October); each backend says how it gets there.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "platform/clock.h"

namespace platform::testing {

// Holds the process in Lisbon's time zone while it lives, where the backend
// can place it; otherwise it says why the zone is not in effect.
class ZoneScope {
 public:
  virtual ~ZoneScope() = default;
  // Empty when the zone is in effect.
  virtual std::string problem() const = 0;
};

struct ClockBackend {
  const char* name;
  std::function<std::unique_ptr<Clock>()> make;
  std::function<std::unique_ptr<ZoneScope>()> lisbon_zone;
};

inline void PrintTo(const ClockBackend& backend, std::ostream* out) { *out << backend.name; }

struct ClockBackendName {
  std::string operator()(const ::testing::TestParamInfo<ClockBackend>& info) const {
    return info.param.name;
  }
};

class ClockContract : public ::testing::TestWithParam<ClockBackend> {
 protected:
  std::unique_ptr<Clock> clock_ = GetParam().make();
};

TEST_P(ClockContract, NowIsTheWallClockInSecondsSinceTheEpoch) {
  using namespace std::chrono;
  const double expected = duration<double>(system_clock::now().time_since_epoch()).count();
  EXPECT_NEAR(clock_->now(), expected, 2.0);
  const double first = clock_->now();
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_GT(clock_->now(), first) << "fractional seconds, not whole ones";
}

TEST_P(ClockContract, EventEndsTheWaitWhenSetFromAnotherThreadAndStaysSetUntilReset) {
  auto event = clock_->create_event();
  ASSERT_NE(event, nullptr);
  EXPECT_FALSE(event->wait_for(0));
  EXPECT_FALSE(event->wait_for(0.0001)) << "a wait shorter than a millisecond";

  std::thread setter([&event] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event->set();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(event->wait_for(30)) << "set() ends the wait long before its time-out";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  setter.join();
  EXPECT_TRUE(event->wait_for(0)) << "the event stays set until reset";
  EXPECT_TRUE(event->wait_for(5));
  event->reset();
  EXPECT_FALSE(event->wait_for(0));
}

TEST_P(ClockContract, WaitOnAnEventNeverSetRunsItsWholeTimeOut) {
  auto event = clock_->create_event();
  for (const double timeout : {0.05, 0.0205}) {
    SCOPED_TRACE(timeout);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event->wait_for(timeout));
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A system timer may end a wait up to one of its ticks (at most 16 ms) early.
    EXPECT_GE(waited, timeout - 0.016);
  }
}

TEST_P(ClockContract, LocalTimeFollowsTheZoneRulesOfTheInstantsOwnDate) {
  const std::unique_ptr<ZoneScope> zone = GetParam().lisbon_zone();
  ASSERT_EQ(zone->problem(), "") << "the cases need Lisbon's time zone";
  const struct {
    double utc;
    const char* what;
    LocalTime local;
  } cases[] = {
      {1768478400, "2026-01-15 12:00:00Z, winter", {2026, 1, 15, 12, 0, 0, 3}},
      {1784116800, "2026-07-15 12:00:00Z, summer", {2026, 7, 15, 13, 0, 0, 2}},
      {1774745999, "2026-03-29 00:59:59Z, the last second of winter", {2026, 3, 29, 0, 59, 59, 6}},
      {1774746000, "2026-03-29 01:00:00Z, the first of summer", {2026, 3, 29, 2, 0, 0, 6}},
      {1792889999, "2026-10-25 00:59:59Z, the last of summer", {2026, 10, 25, 1, 59, 59, 6}},
      {1792890000, "2026-10-25 01:00:00Z, winter again", {2026, 10, 25, 1, 0, 0, 6}},
      {1772443815.75, "2026-03-02 09:30:15.75Z, a Monday", {2026, 3, 2, 9, 30, 15, 0}},
      {1767225599, "2025-12-31 23:59:59Z, the year's last second", {2025, 12, 31, 23, 59, 59, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LocalTime t = clock_->local_time(c.utc);
    EXPECT_EQ(t.year, c.local.year);
    EXPECT_EQ(t.month, c.local.month);
    EXPECT_EQ(t.day, c.local.day);
    EXPECT_EQ(t.hour, c.local.hour);
    EXPECT_EQ(t.minute, c.local.minute);
    EXPECT_EQ(t.second, c.local.second);
    EXPECT_EQ(t.weekday, c.local.weekday) << "0 is Monday";
  }
}

}  // namespace platform::testing
