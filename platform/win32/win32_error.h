// The text of a failed Win32 call, the one form every facility of the backend
// reports: "{call}: {the system's message for the code} ({code})", e.g.
// "MoveFileExW: Access is denied. (5)", in the system's language, as UTF-8.
#pragma once

#include <windows.h>

#include <string>

namespace platform::win32 {

std::string win32_error_text(const char* call, DWORD code);

}  // namespace platform::win32
