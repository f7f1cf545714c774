// The text of a failed Win32 call, as callers log it: the call's name, the
// system's own message for the error code, and the code, such as
// "MoveFileExW: Access is denied. (5)".
#pragma once

#include <windows.h>

#include <string>

namespace platform::win32 {

// Codes of WinHTTP (12000 to 12999) take their message from winhttp.dll when
// it is loaded; a code without any message gives "CALL: error CODE (CODE)"
// so the number is never lost. Thread-safe.
std::string win32_error_text(const char* call, DWORD code);

}  // namespace platform::win32
