// The platform of a Windows PC: every facility through its Win32 calls. The
// agent's files live in the folder "Parental" of the machine's ProgramData
// (C:\ProgramData\Parental on a standard installation). The shipped Windows
// programs read no environment variable and no setting from outside the
// program (win32_setting_overrides.h).
#include <windows.h>

#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/win32/win32_account_rights.h"
#include "platform/win32/win32_accounts.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_data_folder.h"
#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_folder_security.h"
#include "platform/win32/win32_hosts_file.h"
#include "platform/win32/win32_network_adapters.h"
#include "platform/win32/win32_processes.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_session_notifications.h"
#include "platform/win32/win32_sessions.h"
#include "platform/win32/win32_setting_overrides.h"
#include "platform/win32/win32_small_facilities.h"
#include "platform/win32/win32_std_streams.h"
#include "platform/win32/win32_tool_runner.h"
#include "platform/win32/win32_version_resources.h"
#include "platform/win32/windivert_diverter.h"
#include "platform/win32/winhttp_client.h"

namespace platform {
namespace {

struct Win32Facilities {
  Win32Facilities() : files(win32::agent_data_folder()) {}

  win32::Win32FileSystem files;
  win32::Win32FolderSecurity folder_security;
  win32::Win32Clock clock;
  RealSteadyClock steady_clock;
  win32::Win32StdStreams streams;
  win32::Win32Sessions sessions;
  win32::Win32SessionNotifications session_notifications;
  win32::Win32Accounts accounts;
  win32::Win32AccountRights account_rights;
  win32::Win32Locale locale;
  win32::Win32Registry registry;
  win32::Win32HostsFile hosts_file;
  win32::Win32NetworkAdapters network_adapters;
  win32::Win32ToolRunner tools;
  win32::Win32Processes processes;
  win32::Win32VersionResources version_resources;
  win32::Win32Power power;
  win32::Win32Computer computer;
  win32::Win32Clipboard clipboard;
  win32::Win32MessageBoxes message_boxes;
  win32::WinHttpClient https;
  win32::WinDivertDiverter diverter;
  SettingOverrides setting_overrides = win32::setting_overrides();
};

class Win32SystemPlatform final : public SystemPlatform, private Win32Facilities {
 public:
  Win32SystemPlatform()
      : platform_{files,
                  folder_security,
                  clock,
                  steady_clock,
                  streams,
                  sessions,
                  session_notifications,
                  accounts,
                  account_rights,
                  locale,
                  registry,
                  hosts_file,
                  network_adapters,
                  tools,
                  processes,
                  version_resources,
                  power,
                  computer,
                  clipboard,
                  message_boxes,
                  https,
                  diverter,
                  setting_overrides} {}

  Platform& platform() override { return platform_; }

 private:
  Platform platform_;
};

}  // namespace

std::unique_ptr<SystemPlatform> make_system_platform() {
  return std::make_unique<Win32SystemPlatform>();
}

}  // namespace platform
