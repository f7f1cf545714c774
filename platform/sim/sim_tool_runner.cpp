#include "platform/sim/sim_tool_runner.h"

#include <charconv>
#include <cstdint>

namespace platform::sim {
namespace {

// tsdiscon <id>: disconnects that session.
int tsdiscon(SimMachine& m, const std::vector<std::string>& argv) {
  if (argv.size() < 2) return 1;
  const std::string& text = argv[1];
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size()) return 1;
  return m.disconnect(id) ? 0 : 1;
}

}  // namespace

std::string tool_name(std::string_view path) {
  const auto slash = path.find_last_of("\\/");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  std::string name;
  for (char c : path) name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (name.size() > 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
  return name;
}

ToolRun SimToolRunner::run(const std::vector<std::string>& argv) {
  if (argv.empty()) return {};
  const std::string program = tool_name(argv[0]);
  ToolRun result = state_.run([&](SimMachine& m) {
    ToolRun run{true, 0, ""};
    if (m.take_failure(std::string(kToolFailurePrefix) + program)) {
      run.exit_code = 1;
    } else if (program == "tsdiscon") {
      run.exit_code = tsdiscon(m, argv);
    }
    return run;
  });
  recorder_.record("run_tool", argv);
  return result;
}

}  // namespace platform::sim
