// The simulated PC's power requests: each call that takes effect is recorded
// as "set_thread_execution_state" [flags in hex]. An injected failure
// (SimOp::kSetThreadExecutionState) makes a call return 0 and change nothing,
// unrecorded. A suspend of a PC that is on counts in its suspend_count, every
// session kept, and is recorded as "suspend" []; SimOp::kSuspend makes it
// fail, unrecorded, the PC left as it was.
#pragma once

#include <mutex>

#include "platform/power.h"
#include "platform/sim/sim_recorder.h"
#include "platform/sim/sim_state.h"

namespace platform::sim {

class SimPower final : public Power {
 public:
  SimPower(SimState& machine, SimRecorder& recorder) : machine_(machine), recorder_(recorder) {}
  std::uint32_t set_thread_execution_state(std::uint32_t flags) override;
  Status suspend() override;

 private:
  SimState& machine_;
  SimRecorder& recorder_;
  std::mutex mutex_;
  std::uint32_t state_ = kEsContinuous;
};

}  // namespace platform::sim
