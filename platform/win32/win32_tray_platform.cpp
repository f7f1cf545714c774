// The tray's platform of a Windows PC: the agent's data folder and the
// standard streams and locale that monitor.exe uses, with the desktop's
// icon, QR window and shell.
#include "platform/win32/win32_tray_platform.h"

#include <windows.h>

#include <memory>

#include "platform/tray_desktop.h"
#include "platform/utf16.h"
#include "platform/win32/win32_data_folder.h"
#include "platform/win32/win32_desktop_shell.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_qr_window.h"
#include "platform/win32/win32_small_facilities.h"
#include "platform/win32/win32_std_streams.h"
#include "platform/win32/win32_tray_icon.h"

namespace platform {
namespace win32 {

std::optional<std::string> environment_variable(const wchar_t* name) {
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return utf16_to_utf8(
          std::u16string_view(reinterpret_cast<const char16_t*>(value.data()), value.size()));
    }
    value.resize(length);  // the length asked for counts the terminating null
  }
}

}  // namespace win32

namespace {

struct Win32TrayFacilities {
  Win32TrayFacilities() : files(win32::agent_data_folder()) {}

  win32::Win32FileSystem files;
  win32::Win32StdStreams streams;
  win32::Win32Locale locale;
  win32::Win32DesktopShell shell;
  win32::Win32TrayIcon icon;
  win32::Win32QrWindowToolkit qr_window_toolkit;
};

class Win32TrayPlatform final : public SystemTrayPlatform, private Win32TrayFacilities {
 public:
  Win32TrayPlatform()
      : platform_{files,
                  streams,
                  locale,
                  shell,
                  icon,
                  qr_window_toolkit,
                  win32::environment_variable(L"USERNAME"),
                  win32::user_log_folder()} {}

  TrayPlatform& platform() override { return platform_; }

 private:
  TrayPlatform platform_;
};

}  // namespace

std::unique_ptr<SystemTrayPlatform> make_tray_platform(int& /*argc*/, char** /*argv*/) {
  return std::make_unique<Win32TrayPlatform>();
}

}  // namespace platform
