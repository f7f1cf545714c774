// The computer itself: the host name it reports, and its cryptographically
// secure random source.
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
};

}  // namespace platform
