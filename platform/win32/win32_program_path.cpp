#include "platform/win32/win32_program_path.h"

#include <windows.h>

namespace platform::win32 {

std::u16string running_program_path() {
  std::u16string path(MAX_PATH, u'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD length = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()), size);
    if (length == 0) return {};
    if (length < size) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::u16string running_program_folder() {
  std::u16string path = running_program_path();
  const std::size_t separator = path.find_last_of(u"\\/");
  if (separator == std::u16string::npos) return {};
  path.resize(separator + 1);
  return path;
}

}  // namespace platform::win32
