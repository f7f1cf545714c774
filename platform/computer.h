// The computer itself: the host name it reports, its cryptographically
// secure random source, the running process's priority class, and whether
// the process runs with the Administrators' rights.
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
  // Sets `*admin` to whether the calling thread's token has the
  // Administrators group (S-1-5-32-544) enabled (CheckTokenMembership):
  // true for SYSTEM and an elevated administrator, false for a standard user
  // and for an administrator's filtered token before elevation. `*admin` is
  // false on a failure.
  virtual Status caller_is_administrator(bool* admin) = 0;
};

}  // namespace platform
