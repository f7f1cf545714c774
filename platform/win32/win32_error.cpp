#include "platform/win32/win32_error.h"

#include "platform/utf16.h"
#include "platform/win32/win32_handle.h"

namespace platform::win32 {

std::string win32_error_text(const char* call, DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const LocalPtr<wchar_t> owned(buffer);
  std::u16string message;
  if (length > 0) message.assign(reinterpret_cast<const char16_t*>(buffer), length);
  while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n' ||
                              message.back() == u' ' || message.back() == u'\t')) {
    message.pop_back();
  }
  std::string text = std::string(call) + ": ";
  if (!message.empty()) text += utf16_to_utf8(message) + " ";
  return text + "(" + std::to_string(code) + ")";
}

}  // namespace platform::win32
