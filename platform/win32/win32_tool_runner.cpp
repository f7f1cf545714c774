#include "platform/win32/win32_tool_runner.h"

namespace platform::win32 {

ToolRun Win32ToolRunner::run(const std::vector<std::string>&) { return {}; }

}  // namespace platform::win32
