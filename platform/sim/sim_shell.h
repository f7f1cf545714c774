// The simulated PC's desktop shell: it opens no browser, it records the
// address handed to it.
//
// Injected failure: SimOp::kOpenAddress makes open_address() fail. Each call
// that takes effect is recorded:
//   "open_address" [address]
//
// Thread-safe.
#pragma once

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

 private:
  SimState& state_;
  SimRecorder& recorder_;
};

}  // namespace platform::sim
