#include "platform/linux/linux_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace platform::linux_backend {
namespace {

TEST(LinuxClock, EventWaitEndsWhenSetFromAnotherThreadOrAtItsTimeOut) {
  LinuxClock clock;
  auto event = clock.create_event();
  EXPECT_FALSE(event->wait_for(0.01));

  std::thread setter([&event] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event->set();
  });
  EXPECT_TRUE(event->wait_for(30)) << "set() ends the wait long before its time-out";
  setter.join();
  EXPECT_TRUE(event->wait_for(0)) << "the event stays set until reset";
  event->reset();
  EXPECT_FALSE(event->wait_for(0));
}

TEST(LinuxClock, LocalTimeAgreesWithWallTime) {
  LinuxClock clock;
  const double now = clock.now();
  const LocalTime t = clock.local_time(now);
  EXPECT_GE(t.year, 2024);
  EXPECT_GE(t.weekday, 0);
  EXPECT_LE(t.weekday, 6);
  EXPECT_EQ(clock.local_time(now + 86400 * 7).weekday, t.weekday);
}

}  // namespace
}  // namespace platform::linux_backend
