// The simulated PC's power requests: each call is recorded.
#pragma once

#include <mutex>

#include "platform/power.h"
#include "platform/sim/sim_recorder.h"

namespace platform::sim {

class SimPower final : public Power {
 public:
  explicit SimPower(SimRecorder& recorder) : recorder_(recorder) {}
  std::uint32_t set_thread_execution_state(std::uint32_t flags) override;

 private:
  SimRecorder& recorder_;
  std::mutex mutex_;
  std::uint32_t state_ = kEsContinuous;
};

}  // namespace platform::sim
