// The Windows tools, started directly from System32 with CreateProcessW.
#pragma once

#include <string>
#include <vector>

#include "platform/tool_runner.h"

namespace platform::win32 {

class Win32ToolRunner final : public ToolRunner {
 public:
  ToolRun run(const std::vector<std::string>& argv) override;
};

}  // namespace platform::win32
