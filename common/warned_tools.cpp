#include "common/warned_tools.h"

namespace common {
namespace {

std::string seconds(double limit) { return std::to_string(static_cast<long long>(limit)); }

}  // namespace

platform::ToolRun WarnedToolRunner::run(const std::vector<std::string>& argv) {
  platform::ToolRun result = tools_.run(argv);
  if (result.timed_out) {
    log_.line("Aviso: a ferramenta '" + argv.at(0) + "' não terminou em " +
              seconds(platform::kToolTimeLimitSeconds) + " s e foi terminada.");
  }
  return result;
}

platform::ToolRun WarnedToolRunner::run_command_line(const std::string& line) {
  platform::ToolRun result = tools_.run_command_line(line);
  if (result.timed_out) {
    log_.line("Aviso: o comando '" + line + "' não terminou em " +
              seconds(platform::command_line_time_limit(line)) + " s e foi terminado.");
  }
  return result;
}

}  // namespace common
