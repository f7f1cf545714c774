// A program for the elevated start's test: writes the arguments it was
// given (CommandLineToArgvW's split, one UTF-8 line each after its own name)
// and then its working folder to elevated_probe.out beside itself, whole or
// not at all.
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "platform/utf16.h"
#include "platform/win32/win32_program_path.h"

int wmain() {
  using platform::utf16_to_utf8;
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return 1;
  std::string text;
  for (int i = 1; i < count; ++i) {
    text += utf16_to_utf8(reinterpret_cast<const char16_t*>(arguments[i])) + "\n";
  }
  LocalFree(arguments);
  wchar_t folder[MAX_PATH];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
  text += "cwd=" +
          utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(folder), length)) +
          "\n";

  const std::u16string out = platform::win32::running_program_folder() + u"elevated_probe.out";
  const std::u16string partial = out + u".part";
  const auto wide = [](const std::u16string& path) {
    return reinterpret_cast<const wchar_t*>(path.c_str());
  };
  const HANDLE file = CreateFileW(wide(partial), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const BOOL wrote =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  if (!wrote) return 1;
  return MoveFileExW(wide(partial), wide(out), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
