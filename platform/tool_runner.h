// The Windows command-line tools the agent starts (tsdiscon, tasklist,
// taskkill, shutdown, ...).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ToolRun {
  bool started = false;    // false when the program could not be started
  int exit_code = -1;      // the exit status, when started
  std::string output;      // everything written to standard output
  std::string error;       // why it could not be started, when it was not
  bool timed_out = false;  // started, but ended with its children at its time limit
};

// How long a run may last before the tool and every process it started are
// ended: then the run is a failed one, timed_out set and exit_code
// kTimedOutExitCode. A PowerShell line (its first word "powershell") gets
// the longer limit, since PowerShell alone takes seconds to start.
inline constexpr double kToolTimeLimitSeconds = 30;
inline constexpr double kPowerShellTimeLimitSeconds = 60;
inline constexpr int kTimedOutExitCode = 1460;  // ERROR_TIMEOUT

// The limit of run_command_line(line): by the program its first word names,
// without its folder, ignoring ASCII case and a ".exe".
inline double command_line_time_limit(std::string_view line) {
  std::string_view first = line.substr(0, line.find_first_of(" \t"));
  if (const auto slash = first.find_last_of("\\/"); slash != std::string_view::npos) {
    first.remove_prefix(slash + 1);
  }
  std::string word(first);
  for (char& c : word) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  const bool powershell = word == "powershell" || word == "powershell.exe";
  return powershell ? kPowerShellTimeLimitSeconds : kToolTimeLimitSeconds;
}

class ToolRunner {
 public:
  virtual ~ToolRunner() = default;
  // Starts the program `argv[0]` directly, with the rest of `argv` as its
  // arguments, each passed as one argument whatever it contains: no command
  // shell, no console window, empty standard input, standard error
  // discarded. Waits for it to end, at most kToolTimeLimitSeconds.
  virtual ToolRun run(const std::vector<std::string>& argv) = 0;
  // Runs `line` whole through the system command interpreter (cmd.exe),
  // which reads its quotes, pipes and & as a command prompt does, with no
  // console window, empty standard input and standard error discarded;
  // waits for it to end, at most command_line_time_limit(line). Callers
  // pass only fixed texts written in the program: nothing from outside
  // (names, settings, cloud data) ever reaches a line, since the interpreter
  // would run it as commands.
  virtual ToolRun run_command_line(const std::string& line) = 0;
};

}  // namespace platform
