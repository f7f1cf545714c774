// Run by the installer, elevated, before monitor's first start: makes the
// data folder the agent's own through the very routine monitor runs at every
// start (platform::secure_data_folder()), so the folder gets the owner and
// access list monitor sets, and a folder a child planted there beforehand (a
// link, or a folder of hers) is renamed aside, never followed. The installer
// reports the outcome from the exit code: 0 the folder is the agent's own,
// 2 the same after an untrusted folder was renamed aside, 1 it could not be.
#include <exception>

#include "platform/folder_security.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_data_folder.h"
#include "platform/win32/win32_folder_security.h"

int wmain() {
  try {
    platform::win32::Win32FolderSecurity security;
    platform::win32::Win32Clock clock;
    platform::DataFolderReport report;
    const platform::Status secured = platform::secure_data_folder(
        security, platform::win32::agent_data_folder(), clock.local_time(clock.now()), &report);
    if (!secured.is_ok()) return 1;
    return report.set_aside.empty() ? 0 : 2;
  } catch (const std::exception&) {
    return 1;
  }
}
