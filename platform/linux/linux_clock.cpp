#include "platform/linux/linux_clock.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <mutex>

namespace platform::linux_backend {
namespace {

class LinuxEvent final : public WaitableEvent {
 public:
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
    return changed_.wait_for(lock, std::chrono::duration<double>(timeout_seconds),
                             [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

}  // namespace

double LinuxClock::now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

LocalTime LinuxClock::local_time(double epoch_seconds) {
  const std::time_t seconds = static_cast<std::time_t>(std::floor(epoch_seconds));
  std::tm tm{};
  localtime_r(&seconds, &tm);
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.weekday = (tm.tm_wday + 6) % 7;
  return t;
}

std::unique_ptr<WaitableEvent> LinuxClock::create_event() { return std::make_unique<LinuxEvent>(); }

}  // namespace platform::linux_backend
