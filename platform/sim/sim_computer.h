// The simulated PC's host name, and a random source that is the real one of
// the machine running the simulation. Injected failure: SimOp::kFillRandom.
#pragma once

#include "platform/computer.h"
#include "platform/sim/sim_state.h"

namespace platform::sim {

class SimComputer final : public Computer {
 public:
  explicit SimComputer(SimState& state) : state_(state) {}

  std::string host_name() override;
  Status fill_random(std::span<std::uint8_t> bytes) override;

 private:
  SimState& state_;
};

}  // namespace platform::sim
