#include "platform/sim/sim_shell.h"

#include <string>

namespace platform::sim {

Status SimDesktopShell::declare_system_dpi_aware() { return Status::ok(); }

Status SimDesktopShell::open_address(std::string_view address) {
  if (state_.run([](SimMachine& m) { return m.take_failure(SimOp::kOpenAddress); })) {
    // What ShellExecuteW reports when no program is associated with the address.
    return Status::failure(
        "ShellExecuteW: No application is associated with the specified file "
        "for this operation. (1155)");
  }
  recorder_.record("open_address", {std::string(address)});
  return Status::ok();
}

Status SimDesktopShell::run_elevated(std::string_view program,
                                     const std::vector<std::string>& arguments) {
  if (!is_bare_program_name(program)) {
    return Status::failure("run_elevated: not a program of this folder: " + std::string(program));
  }
  if (state_.run([](SimMachine& m) { return m.take_failure(SimOp::kRunElevated); })) {
    // What ShellExecuteW reports when the user declines the consent.
    return Status::failure("ShellExecuteW: The operation was canceled by the user. (1223)");
  }
  std::vector<std::string> recorded{std::string(program)};
  recorded.insert(recorded.end(), arguments.begin(), arguments.end());
  recorder_.record("run_elevated", std::move(recorded));
  return Status::ok();
}

}  // namespace platform::sim
