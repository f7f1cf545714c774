// The real clock and local time zone of a Linux machine.
#pragma once

#include "platform/clock.h"

namespace platform::linux_backend {

class LinuxClock final : public Clock {
 public:
  double now() override;
  LocalTime local_time(double epoch_seconds) override;
  std::unique_ptr<WaitableEvent> create_event() override;
};

}  // namespace platform::linux_backend
