// The shell of a Linux desktop: the user's default browser through
// xdg-open, or, on the simulated PC, the PC's own shell, which records the
// address and opens nothing.
#pragma once

#include <memory>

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

 private:
  DesktopShell* simulated_;
};

}  // namespace platform::linux_backend
