// The simulated PC's desktop shell: it opens no browser and starts no
// program, it records the address or the elevated start handed to it.
//
// Injected failures: SimOp::kOpenAddress makes open_address() fail, and
// SimOp::kRunElevated makes run_elevated() fail as a refused consent does.
// Each call that takes effect is recorded:
//   "open_address" [address]
//   "run_elevated" [program, arguments...]
//
// Thread-safe.
#pragma once

#include <string>
#include <vector>

#include "platform/sim/sim_recorder.h"
#include "platform/sim/sim_state.h"
#include "platform/tray_desktop.h"

namespace platform::sim {

class SimDesktopShell final : public DesktopShell {
 public:
  SimDesktopShell(SimState& state, SimRecorder& recorder) : state_(state), recorder_(recorder) {}

  // The simulated PC has nothing to declare: always ok, nothing recorded.
  Status declare_system_dpi_aware() override;
  Status open_address(std::string_view address) override;
  // A name that is not bare is refused, nothing recorded.
  Status run_elevated(std::string_view program, const std::vector<std::string>& arguments) override;

 private:
  SimState& state_;
  SimRecorder& recorder_;
};

}  // namespace platform::sim
