#include "platform/win32/win32_error.h"

#include <string_view>

#include "platform/utf16.h"
#include "platform/win32/win32_handle.h"

namespace platform::win32 {

std::string win32_error_text(const char* call, DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  const UniqueLocalMemory owned(text);
  std::string message;
  if (length > 0) {
    message = utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
  }
  // The system's texts end in a line break, sometimes after a space.
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) message = "error";
  return std::string(call) + ": " + message + " (" + std::to_string(code) + ")";
}

}  // namespace platform::win32
