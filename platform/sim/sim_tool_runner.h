// The Windows tools, answered from the simulated PC's machine the way
// Windows would answer them. A program is known by its tool_name() (see
// sim_machine.h): "C:\Windows\System32\TSDISCON.EXE" is "tsdiscon".
//
//   tsdiscon <id>   disconnects session <id> (as disconnect_session does);
//                   exit 1 when there is no such session
//   tasklist        the machine's processes, filtered, as CSV, a table or
//                   a list; taskkill: ends them (see sim_task_tools.h for
//                   their switches, texts and exit codes). What Windows
//                   writes to standard error is discarded, as run() does.
//   shutdown        turns the PC off or restarts it, at once or later;
//   rundll32.exe    suspends it (see sim_power_tools.h)
//   anything else   exit 0, no output
//
// Every tool started is recorded as "run_tool" [argv...], also when it then
// fails. An injected failure names one program: SimOp::kToolStart
// ("tool_start:<program>") makes it one that cannot be started (the error
// CreateProcessW gives for a missing file), and nothing is recorded;
// SimOp::kToolExit ("tool:<program>") makes it exit with 1
// without doing anything; SimOp::kToolHang ("tool_hang:<program>") makes it
// one that never ends: recorded when started, it does nothing, and at its
// limit (kToolTimeLimitSeconds on the machine's clock, which a clock at rate
// 0 moves there at once) it is ended, recorded as "end_tool" [argv[0]], and
// the run is timed out. An empty argv starts nothing.
//
// run_command_line() answers the lines of the DNS hardening from the
// machine's network model (run_sim_command_line() in sim_network.h) and
// records each line started as "run_command_line" [line]. An injected
// SimOp::kCommandLineStart ("command_line_start:<program>", the program of
// the line's first word) makes a line of that program one that cannot be
// started, and nothing is recorded; SimOp::kToolHang of that program makes
// the line hang as a tool does, to command_line_time_limit(line), recorded as
// "end_tool" [line].
#pragma once

#include <string>
#include <string_view>

#include "platform/sim/sim_recorder.h"
#include "platform/sim/sim_state.h"
#include "platform/tool_runner.h"

namespace platform::sim {

class SimToolRunner final : public ToolRunner {
 public:
  SimToolRunner(SimState& state, SimRecorder& recorder) : state_(state), recorder_(recorder) {}

  ToolRun run(const std::vector<std::string>& argv) override;
  ToolRun run_command_line(const std::string& line) override;

 private:
  // Waits out `limit_seconds` of the machine's clock, then ends the hung run.
  ToolRun hang(double limit_seconds, const std::string& what);

  SimState& state_;
  SimRecorder& recorder_;
};

}  // namespace platform::sim
