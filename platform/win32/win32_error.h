// The text of a Win32 or COM error, as callers log it: the call's name, the
// system's own message for the code in the system's language, and the code.
// Thread-safe.
#pragma once

#include <windows.h>

#include <string>

namespace platform::win32 {

// "MoveFileExW: Access is denied. (5)"; "MoveFileExW: error N (N)" when the
// system has no message for N.
std::string win32_error_text(const char* call, DWORD code);

// "ConnectServer: Access denied. (0x80041003)"; the HRESULT in hex, since
// that is how Windows documents them.
std::string hresult_error_text(const char* call, HRESULT result);

}  // namespace platform::win32
