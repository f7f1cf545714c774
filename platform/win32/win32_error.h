// The text of a Win32 error, as the backend's failures carry it: the call's
// name, the system's own message for the code (FormatMessageW, in the
// system's language) and the code, e.g.
// "MoveFileExW: Access is denied. (5)".
#pragma once

#include <windows.h>

#include <string>

namespace platform::win32 {

std::string win32_error_text(const char* call, DWORD code);

}  // namespace platform::win32
