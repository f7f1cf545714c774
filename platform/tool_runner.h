// The Windows command-line tools the agent starts (tsdiscon, tasklist,
// taskkill, shutdown, ...).
#pragma once

#include <string>
#include <vector>

namespace platform {

struct ToolRun {
  bool started = false;  // false when the program could not be started
  int exit_code = -1;    // the exit status, when started
  std::string output;    // everything written to standard output
};

class ToolRunner {
 public:
  virtual ~ToolRunner() = default;
  // Starts the program `argv[0]` directly, with the rest of `argv` as its
  // arguments, each passed as one argument whatever it contains: no command
  // shell, no console window, empty standard input, standard error
  // discarded. Waits for it to end.
  virtual ToolRun run(const std::vector<std::string>& argv) = 0;
};

}  // namespace platform
