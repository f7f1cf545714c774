// Running a command-line tool to its end: its standard input from a string,
// its standard output and error collected, no shell involved.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace platform::linux_backend {

struct ToolOutput {
  std::string out;
  std::string err;
};

// Runs `argv` (looked up in PATH) with `input` on its standard input, no
// shell involved; a failure names the program and what it or the system said.
// `output` holds what the tool wrote either way.
Status run_tool(const std::vector<std::string>& argv, std::string_view input, ToolOutput& output);

}  // namespace platform::linux_backend
