// A simulated PC shared by separate processes through a folder: `monitor`,
// the control tool and system tests drive one machine.
//
//   <folder>/machine.json   the machine (machine_to_json), replaced whole
//                           through a temporary file and a rename
//   <folder>/actions.jsonl  the action log: one JSON object a line, with
//                           "time" (simulated epoch seconds), "local"
//                           ("YYYY-MM-DD HH:MM:SS"), "kind" and "args"
//   <folder>/lock           every read and write of the two files above
//                           holds an exclusive flock on it
//
// Each run_locked() reads the machine afresh, so a change made by another
// process is seen at once. Failures of the folder's files throw
// std::runtime_error. Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/sim_recorder.h"
#include "platform/sim/sim_state.h"

namespace platform::sim {

// The folder named by PARENTAL_SIM_DIR, or /var/lib/parental-sim.
std::string shared_folder_from_environment();

class SharedSimState final : public SimState {
 public:
  // Creates the folder when missing, and in it a new_running_machine() when
  // it holds none.
  explicit SharedSimState(std::string folder);
  ~SharedSimState() override;
  SharedSimState(const SharedSimState&) = delete;
  SharedSimState& operator=(const SharedSimState&) = delete;

  void run_locked(const std::function<void(SimMachine&)>& fn) override;

  // Replaces the machine with `machine` and empties the action log.
  void reset(const SimMachine& machine);
  // Appends `action` to the action log, as one line in one write.
  void append_action(const SimAction& action, const std::string& local_time);
  // Every action in the log, in order, from every program on this PC.
  std::vector<SimAction> actions();

  const std::string& folder() const { return folder_; }
  std::string machine_path() const { return folder_ + "/machine.json"; }
  std::string actions_path() const { return folder_ + "/actions.jsonl"; }

  // A new machine whose clock runs at rate 1 from the real current time, at
  // UTC offset 0.
  static SimMachine new_running_machine();

 private:
  class FolderLock;

  void write_machine(const std::string& text);

  std::string folder_;
  int lock_fd_ = -1;
  std::mutex mutex_;  // flock does not exclude threads sharing lock_fd_
};

}  // namespace platform::sim
