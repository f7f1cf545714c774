#include "platform/sim/sim_tool_runner.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_power_tools.h"
#include "platform/sim/sim_task_tools.h"

namespace platform::sim {
namespace {

// What CreateProcessW gives for a program that cannot be started.
constexpr const char* kNotFound = "CreateProcessW: The system cannot find the file specified. (2)";

// tsdiscon <id>: disconnects that session.
int tsdiscon(SimMachine& m, const std::vector<std::string>& argv) {
  if (argv.size() < 2) return 1;
  const std::string& text = argv[1];
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size()) return 1;
  return m.disconnect(id) ? 0 : 1;
}

// What a hung tool gives once the runner has ended it at its limit.
ToolRun ended_at_limit() {
  ToolRun run{true, kTimedOutExitCode, "", ""};
  run.timed_out = true;
  return run;
}

}  // namespace

ToolRun SimToolRunner::hang(double limit_seconds, const std::string& what) {
  (void)SimClock(state_).create_event()->wait_for(limit_seconds);
  recorder_.record("end_tool", {what});
  return ended_at_limit();
}

ToolRun SimToolRunner::run(const std::vector<std::string>& argv) {
  if (argv.empty()) return {};
  const std::string program = tool_name(argv[0]);
  // Failures name programs as is_tool_name() accepts them; "x.exe.exe" is
  // known as "x.exe", which no failure can name.
  const bool injectable = is_tool_name(program);
  bool hung = false;
  const std::optional<ToolRun> result = state_.run([&](SimMachine& m) -> std::optional<ToolRun> {
    if (injectable && m.take_failure({SimOp::kToolStart, program})) return std::nullopt;
    ToolRun run{true, 0, "", ""};
    if (injectable && m.take_failure({SimOp::kToolHang, program})) {
      hung = true;
    } else if (injectable && m.take_failure({SimOp::kToolExit, program})) {
      run.exit_code = 1;
    } else if (program == "tsdiscon") {
      run.exit_code = tsdiscon(m, argv);
    } else if (program == "tasklist" || program == "taskkill") {
      const std::vector<std::string> args(argv.begin() + 1, argv.end());
      SimToolResult answer = program == "tasklist" ? run_tasklist(m, args) : run_taskkill(m, args);
      run.exit_code = answer.exit_code;
      run.output = std::move(answer.output);
    } else if (program == "shutdown" || program == "rundll32") {
      const std::vector<std::string> args(argv.begin() + 1, argv.end());
      SimToolResult answer = program == "shutdown" ? run_shutdown(m, args) : run_rundll32(m, args);
      run.exit_code = answer.exit_code;
      run.output = std::move(answer.output);
    }
    return run;
  });
  if (!result) {
    ToolRun not_started;
    not_started.error = kNotFound;
    return not_started;
  }
  recorder_.record("run_tool", argv);
  if (hung) return hang(kToolTimeLimitSeconds, argv[0]);
  return *result;
}

ToolRun SimToolRunner::run_command_line(const std::string& line) {
  const std::string program = command_line_program(line);
  const bool injectable = is_tool_name(program);
  bool hung = false;
  const std::optional<ToolRun> result = state_.run([&](SimMachine& m) -> std::optional<ToolRun> {
    if (injectable && m.take_failure({SimOp::kCommandLineStart, program})) return std::nullopt;
    if (injectable && m.take_failure({SimOp::kToolHang, program})) {
      hung = true;
      return ToolRun{};
    }
    if (injectable && m.take_failure({SimOp::kToolExit, program})) return ToolRun{true, 1, "", ""};
    SimCommandResult answer = run_sim_command_line(m.network, line);
    return ToolRun{true, answer.exit_code, std::move(answer.output), ""};
  });
  if (!result) {
    ToolRun not_started;
    not_started.error = kNotFound;
    return not_started;
  }
  recorder_.record("run_command_line", {line});
  if (hung) return hang(command_line_time_limit(line), line);
  return *result;
}

}  // namespace platform::sim
