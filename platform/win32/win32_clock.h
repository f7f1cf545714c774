// Wall-clock time, the local calendar by the Windows time-zone rules, and
// waits on Win32 event objects.
#pragma once

#include <memory>

#include "platform/clock.h"

namespace platform::win32 {

class Win32Clock final : public Clock {
 public:
  double now() override;
  LocalTime local_time(double epoch_seconds) override;
  std::unique_ptr<WaitableEvent> create_event() override;
};

}  // namespace platform::win32
