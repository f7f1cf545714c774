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

}  // namespace platform::sim
