// The notification-area icon of the simulated PC's desktop (SimMachine's
// notification area), with the retries of a real PC's icon
// (TrayIconRetry): a refused add is tried again at each "TaskbarCreated"
// and every few seconds of the machine's clock, for up to two minutes. Its
// waits run on the machine's clock, so at rate 0 a test sees the two
// minutes pass at once; with nothing to wait for, it looks at the machine
// every few real milliseconds without moving the clock. No mouse: the menu
// and the double click are the Qt and Windows icons' business.
//
// Recorded: "notify_icon_add" [name] for each add the area accepted,
// "notify_icon_delete" [name] when run() removes the icon.
#pragma once

#include <atomic>
#include <memory>

#include "platform/clock.h"
#include "platform/sim/sim_recorder.h"
#include "platform/sim/sim_state.h"
#include "platform/tray_desktop.h"

namespace platform::sim {

class SimTrayIcon final : public TrayIcon {
 public:
  SimTrayIcon(SimState& state, SimRecorder& recorder, Clock& clock);

  // Throws std::runtime_error with the last refusal once a run of refusals
  // lasted two minutes.
  void run(const TrayIconSpec& spec) override;
  // Any thread: run() ends at its next look at the machine.
  void stop() override;

 private:
  SimState& state_;
  SimRecorder& recorder_;
  Clock& clock_;
  std::unique_ptr<WaitableEvent> stopped_;
  std::atomic<bool> stop_ = false;
};

}  // namespace platform::sim
