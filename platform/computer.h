// The computer itself: the host name it reports, its cryptographically
// secure random source, and the running process's priority class.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/status.h"

namespace platform {

class Computer {
 public:
  virtual ~Computer() = default;
  // The host name as the system reports it (gethostname).
  virtual std::string host_name() = 0;
  // Fills `bytes` from the system's secure random source (BCryptGenRandom).
  virtual Status fill_random(std::span<std::uint8_t> bytes) = 0;
  // Puts the running process in the normal priority class
  // (SetPriorityClass NORMAL_PRIORITY_CLASS): a scheduled task starts its
  // program below normal. A failure leaves the class as it was.
  virtual Status set_normal_priority_class() = 0;
};

}  // namespace platform
