// The Windows tools, started with CreateProcessW by their absolute path in
// System32, never through the search path, so a program planted in the
// current folder or on PATH is never run in a tool's place. Each run is
// independent; run() may be called from several threads at once. Each tool
// runs in a job object of its own, created before it runs a single
// instruction, so every process it starts is in the job too and none can
// leave it: at the time limit (see tool_runner.h) TerminateJobObject ends
// them all, and closing the job ends any left when the tool itself ended.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/tool_runner.h"

namespace platform::win32 {

class Win32ToolRunner final : public ToolRunner {
 public:
  // Tools from the System32 folder (GetSystemDirectoryW).
  Win32ToolRunner() = default;
  // Tools from `tool_folder`, an absolute path; tests run programs of their own.
  explicit Win32ToolRunner(std::string tool_folder) : tool_folder_(std::move(tool_folder)) {}
  // Tools from `tool_folder` (System32 when nullopt), every run, command
  // lines included, limited to `time_limit_seconds`; for tests.
  Win32ToolRunner(std::optional<std::string> tool_folder, double time_limit_seconds)
      : tool_folder_(std::move(tool_folder)), time_limit_override_(time_limit_seconds) {}

  // argv[0] is a bare program name ("tsdiscon", "rundll32.exe"), ".exe"
  // added when it has no extension. A name with a folder, a drive or "..",
  // or an argument holding a null character, is refused: started is false.
  // Standard input is the NUL device, standard error goes to it, standard
  // output is read to its end and returned byte for byte, in whatever code
  // page the tool wrote it. Only those two handles reach the tool.
  ToolRun run(const std::vector<std::string>& argv) override;
  // Runs %SystemRoot%\System32\cmd.exe, by its absolute path whatever the
  // tool folder, as `cmd.exe /d /s /c "LINE"`, with the handles of run(). A
  // line holding a null, CR or LF is refused: started is false.
  ToolRun run_command_line(const std::string& line) override;

 private:
  // Starts `path` with the command line `line` and waits at most
  // `limit_seconds`; a failure's text goes in `error`.
  static ToolRun start_and_wait(const std::string& path, const std::string& line,
                                double limit_seconds);

  double limit_or(double limit_seconds) const {
    return time_limit_override_.value_or(limit_seconds);
  }

  std::optional<std::string> tool_folder_;
  std::optional<double> time_limit_override_;
};

}  // namespace platform::win32
