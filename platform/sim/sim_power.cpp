#include "platform/sim/sim_power.h"

#include <cstdio>

namespace platform::sim {

std::uint32_t SimPower::set_thread_execution_state(std::uint32_t flags) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(flags));
  recorder_.record("set_thread_execution_state", {text});
  std::lock_guard lock(mutex_);
  const std::uint32_t previous = state_;
  state_ = flags;
  return previous;
}

}  // namespace platform::sim
