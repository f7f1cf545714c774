// A simulated Windows PC: every facility of the platform layer, held in
// memory, recording every action the programs take on it. Tests build a
// fresh one, drive it through its parts' controls, and hand platform() to
// the code under test.
#pragma once

#include "platform/platform.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_file_system.h"
#include "platform/sim/sim_power.h"
#include "platform/sim/sim_recorder.h"
#include "platform/sim/sim_std_streams.h"

namespace platform::sim {

class SimPc {
 public:
  explicit SimPc(double start = SimClock::kDefaultStart)
      : clock_(start),
        recorder_(clock_),
        files_(clock_, recorder_),
        power_(recorder_),
        streams_(files_, recorder_),
        platform_{files_, clock_, power_, streams_} {}
  SimPc(const SimPc&) = delete;
  SimPc& operator=(const SimPc&) = delete;

  Platform& platform() { return platform_; }
  SimClock& clock() { return clock_; }
  SimRecorder& recorder() { return recorder_; }
  SimFileSystem& files() { return files_; }
  SimPower& power() { return power_; }
  SimStdStreams& streams() { return streams_; }

 private:
  SimClock clock_;
  SimRecorder recorder_;
  SimFileSystem files_;
  SimPower power_;
  SimStdStreams streams_;
  Platform platform_;
};

}  // namespace platform::sim
