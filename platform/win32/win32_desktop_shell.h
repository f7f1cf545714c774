// The shell of the user's desktop through shcore and shell32.
#pragma once

#include <string>
#include <vector>

#include "platform/tray_desktop.h"

namespace platform::win32 {

class Win32DesktopShell final : public DesktopShell {
 public:
  // SetProcessDpiAwareness(PROCESS_SYSTEM_DPI_AWARE) from System32's
  // shcore.dll, found at run time (Windows 8.1 and later have it); a missing
  // library or call, or a refused HRESULT (E_ACCESSDENIED: already set), is
  // a failure with its text.
  Status declare_system_dpi_aware() override;
  // ShellExecuteW's "open" on the address, inside a single-threaded COM
  // apartment when the calling thread has none yet, as the shell's
  // extensions expect.
  Status open_address(std::string_view address) override;
  // ShellExecuteW's "runas" on PROGRAM.exe of the folder of this process's
  // own executable (GetModuleFileNameW), the arguments quoted as Windows
  // splits them back, that folder asked as its working one. Windows shows its
  // consent prompt; a refusal is ERROR_CANCELLED (1223).
  Status run_elevated(std::string_view program, const std::vector<std::string>& arguments) override;
};

}  // namespace platform::win32
