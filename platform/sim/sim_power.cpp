#include "platform/sim/sim_power.h"

namespace platform::sim {

std::uint32_t SimPower::set_thread_execution_state(std::uint32_t flags) {
  if (machine_.run([](SimMachine& m) { return m.take_failure(SimOp::kSetThreadExecutionState); })) {
    return 0;
  }
  recorder_.record("set_thread_execution_state", {hex_arg(flags)});
  std::lock_guard lock(mutex_);
  const std::uint32_t previous = state_;
  state_ = flags;
  return previous;
}

Status SimPower::suspend() {
  const bool suspended = machine_.run([](SimMachine& m) {
    if (m.take_failure(SimOp::kSuspend) || !m.is_on()) return false;
    ++m.suspend_count;
    return true;
  });
  if (!suspended) return Status::failure("SetSuspendState: Access is denied. (5)");
  recorder_.record("suspend", {});
  return Status::ok();
}

}  // namespace platform::sim
