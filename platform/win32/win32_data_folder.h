// The agent's data folder on Windows, shared by monitor.exe and tray.exe:
// "Parental" in the machine's ProgramData (C:\ProgramData\Parental on a
// standard installation).
#pragma once

#include <optional>
#include <string>

namespace platform::win32 {

// UTF-8. Throws std::runtime_error when the system names no ProgramData.
std::string agent_data_folder();

// The folder of the running account's own logs: "Parental" in its local
// application data (%LOCALAPPDATA%, FOLDERID_LocalAppData), which it may
// write, unlike the data folder. UTF-8; nullopt when the system names none.
std::optional<std::string> user_log_folder();

}  // namespace platform::win32
