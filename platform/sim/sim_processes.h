// The simulated PC's processes as the system lists them, OpenProcess with
// GetProcessTimes or TerminateProcess, and WMI's Win32_Process report them,
// from the machine's processes. Each process ended is recorded as
// "terminate_process" with its pid; the other calls only read.
//
// Injected failures: SimOp::kListProcesses (the list fails, empty),
// SimOp::kTerminateProcess (the process runs on), SimOp::kOpenProcess
// (read_process_times gives nullopt, as for a process that ended between the
// list and the read) and SimOp::kQueryProcesses (the WMI query fails with no
// instances).
#pragma once

#include "platform/processes.h"
#include "platform/sim/sim_recorder.h"
#include "platform/sim/sim_state.h"

namespace platform::sim {

class SimProcesses final : public Processes {
 public:
  SimProcesses(SimState& state, SimRecorder& recorder) : state_(state), recorder_(recorder) {}

  // In start order. A protected process keeps its owner and has no path.
  Status list_processes(std::vector<ProcessEntry>& processes) override;
  // False for a process that does not exist or is protected.
  bool terminate_process(std::uint32_t process_id) override;

  // The processor time used by now, a quarter of it as kernel time and the
  // rest as user time; nullopt for a process that does not exist or is
  // protected.
  std::optional<ProcessTimes> read_process_times(std::uint32_t process_id) override;
  // The processes whose image name equals `name` ignoring ASCII case, in
  // start order; a protected one has no command line and no path.
  Status query_processes_named(std::string_view name,
                               std::vector<ProcessInstance>& instances) override;

 private:
  SimState& state_;
  SimRecorder& recorder_;
};

}  // namespace platform::sim
