// The one translation of a Win32 error code into the text that callers log:
// the call's name, the system's own message for the code, and the code.
#pragma once

#include <windows.h>

#include <string>

#include "platform/status.h"

namespace platform::win32 {

// "CALL: MESSAGE (CODE)", e.g. "MoveFileExW: Access is denied. (5)", with
// the message in the system's display language (FormatMessageW). A code the
// system has no message for reads "CALL: error CODE (CODE)".
std::string win32_error_text(const char* call, DWORD code);

// The same for a COM result, with the HRESULT in hex as Windows documents
// them: "ConnectServer: Access denied. (0x80041003)".
std::string hresult_error_text(const char* call, HRESULT result);

// The same for an NTSTATUS (the result of the BCrypt calls), from ntdll's
// messages: "CALL: MESSAGE (0xC000000D)".
std::string ntstatus_error_text(const char* call, LONG status);

// A failed Status carrying win32_error_text(call, code).
inline Status win32_failure(const char* call, DWORD code) {
  return Status::failure(win32_error_text(call, code));
}

// The failure of `call` just now, by the calling thread's last error.
inline Status last_error_failure(const char* call) { return win32_failure(call, ::GetLastError()); }

}  // namespace platform::win32
