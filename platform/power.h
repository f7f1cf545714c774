// The system's power requests (SetThreadExecutionState) and its sleep.
#pragma once

#include <cstdint>

#include "platform/status.h"

namespace platform {

class Power {
 public:
  static constexpr std::uint32_t kEsContinuous = 0x80000000;  // ES_CONTINUOUS

  virtual ~Power() = default;
  // SetThreadExecutionState for the calling thread. Returns the previous
  // state, or 0 when the call failed.
  virtual std::uint32_t set_thread_execution_state(std::uint32_t flags) = 0;
  // Puts the PC to sleep, never into hibernation, with its wake events kept:
  // SetSuspendState(FALSE, FALSE, FALSE) once the process's SeShutdownPrivilege
  // is enabled. A failure leaves the PC awake.
  virtual Status suspend() = 0;
};

}  // namespace platform
