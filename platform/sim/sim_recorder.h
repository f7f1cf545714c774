// The record of every action the programs took on the simulated PC, with the
// simulated time at which each was taken. Tests assert on it the way a
// person watching the PC would. A recorder of a machine shared through a
// folder keeps its record in the folder's action log alone, so a program
// that runs for days holds none of it in memory.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/sim_clock.h"

namespace platform::sim {

class SharedSimState;

struct SimAction {
  double time = 0;
  std::string kind;               // e.g. "move_file", "set_thread_execution_state"
  std::vector<std::string> args;  // the call's arguments as text, in order

  bool operator==(const SimAction&) const = default;
};

// A 32-bit flag word as recorded: "0x" and eight lower-case hex digits.
std::string hex_arg(std::uint32_t value);

class SimRecorder {
 public:
  explicit SimRecorder(SimClock& clock, SharedSimState* log = nullptr) : clock_(clock), log_(log) {}

  void record(std::string kind, std::vector<std::string> args);
  // In memory, this recorder's actions; of a shared machine, the folder's
  // log: the actions of every program on that PC.
  std::vector<SimAction> actions() const;
  // The actions of one kind, as their argument lists.
  std::vector<std::vector<std::string>> args_of(const std::string& kind) const;

 private:
  SimClock& clock_;
  SharedSimState* log_;
  mutable std::mutex mutex_;
  std::vector<SimAction> actions_;  // empty with a log_
};

}  // namespace platform::sim
