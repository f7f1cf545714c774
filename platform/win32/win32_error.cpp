#include "platform/win32/win32_error.h"

#include "platform/utf16.h"
#include "platform/win32/win32_handle.h"

namespace platform::win32 {
namespace {

// The message the system (or `module`, when not null) holds for `code`,
// without its line end; empty when there is none.
std::string system_message(DWORD code, HMODULE module) {
  const DWORD source = module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | source,
                     module, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  const UniqueLocalMemory owned(text);
  if (length == 0 || text == nullptr) return {};
  std::string message =
      utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

}  // namespace

std::string win32_error_text(const char* call, DWORD code) {
  std::string message;
  if (code >= 12000 && code <= 12999) {
    if (HMODULE winhttp = GetModuleHandleW(L"winhttp.dll")) message = system_message(code, winhttp);
  }
  if (message.empty()) message = system_message(code, nullptr);
  if (message.empty()) message = "error " + std::to_string(code);
  return std::string(call) + ": " + message + " (" + std::to_string(code) + ")";
}

}  // namespace platform::win32
