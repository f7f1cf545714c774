// The PC's tools as the agent runs them: a run that its time limit ended
// logs a warning of its own, so a hung tool shows in the log while the
// caller goes on as after any failed run.
#pragma once

#include <string>
#include <vector>

#include "common/log.h"
#include "platform/tool_runner.h"

namespace common {

class WarnedToolRunner final : public platform::ToolRunner {
 public:
  WarnedToolRunner(platform::ToolRunner& tools, Log& log) : tools_(tools), log_(log) {}

  platform::ToolRun run(const std::vector<std::string>& argv) override;
  platform::ToolRun run_command_line(const std::string& line) override;

 private:
  platform::ToolRunner& tools_;
  Log& log_;
};

}  // namespace common
