// A stand-in for a system tool (schtasks.exe, sc.exe, taskkill.exe) in a
// test's Wine prefix: appends the command line it was started with, whole
// and as the caller wrote it (the program's path included), as one UTF-8
// line to the file that PARENTAL_TOOL_RECORD names, and exits 0. Wine's
// schtasks cannot register a task from XML, and the test needs to see which
// program path each call named.
#include <windows.h>

#include <string>

#include "platform/utf16.h"
#include "platform/win32/win32_handle.h"

int wmain() {
  wchar_t record[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"PARENTAL_TOOL_RECORD", record, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 0;
  const std::string line =
      platform::utf16_to_utf8(reinterpret_cast<const char16_t*>(GetCommandLineW())) + "\n";
  const platform::win32::UniqueHandle file(
      CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return 1;
  DWORD written = 0;
  const BOOL ok =
      WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  return ok && written == line.size() ? 0 : 1;
}
