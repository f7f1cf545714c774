// The agent's data folder on Windows, shared by monitor.exe and tray.exe:
// "Parental" in the machine's ProgramData (C:\ProgramData\Parental on a
// standard installation).
#pragma once

#include <string>

namespace platform::win32 {

// UTF-8. Throws std::runtime_error when the system names no ProgramData.
std::string agent_data_folder();

}  // namespace platform::win32
