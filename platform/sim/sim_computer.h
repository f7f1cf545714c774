// The simulated PC's host name, a random source that is the real one of the
// machine running the simulation, and the priority class, which is recorded
// as "set_priority_class" ["NORMAL_PRIORITY_CLASS"]. The programs run with
// the Administrators' rights unless the machine's programs_admin is false.
// Injected failure: SimOp::kFillRandom.
#pragma once

#include "platform/computer.h"
#include "platform/sim/sim_recorder.h"
#include "platform/sim/sim_state.h"

namespace platform::sim {

class SimComputer final : public Computer {
 public:
  SimComputer(SimState& state, SimRecorder& recorder) : state_(state), recorder_(recorder) {}

  std::string host_name() override;
  Status fill_random(std::span<std::uint8_t> bytes) override;
  Status set_normal_priority_class() override;
  Status caller_is_administrator(bool* admin) override;

 private:
  SimState& state_;
  SimRecorder& recorder_;
};

}  // namespace platform::sim
