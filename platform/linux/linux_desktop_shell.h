// The shell of a Linux desktop: the user's default browser through
// xdg-open, or, on the simulated PC, the PC's own shell, which records the
// address or the elevated start and opens or starts nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/tray_desktop.h"

namespace platform::linux_backend {

class LinuxDesktopShell final : public DesktopShell {
 public:
  // With `simulated`, addresses go to it; otherwise to xdg-open.
  explicit LinuxDesktopShell(DesktopShell* simulated = nullptr) : simulated_(simulated) {}

  // X11 has no per-process DPI awareness: nothing to declare.
  Status declare_system_dpi_aware() override;
  // Starts `xdg-open ADDRESS` (no shell involved) and does not wait for the
  // browser; the failure to start it is reported.
  Status open_address(std::string_view address) override;
  // Only the simulated PC's: a Linux desktop has no consent prompt that
  // starts a program as an administrator, so without it this is a failure
  // that says so, and nothing starts.
  Status run_elevated(std::string_view program, const std::vector<std::string>& arguments) override;

 private:
  DesktopShell* simulated_;
};

}  // namespace platform::linux_backend
