#include "platform/win32/win32_error.h"

#include <cstdio>
#include <string_view>

#include "platform/utf16.h"
#include "platform/win32/win32_handle.h"

namespace platform::win32 {
namespace {

// "CALL: MESSAGE (NUMBER)", the message looked up in `source`'s table (the
// system's when null).
std::string error_text(const char* call, DWORD code, HMODULE source, const std::string& number) {
  wchar_t* buffer = nullptr;
  const DWORD from = source ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | from | FORMAT_MESSAGE_IGNORE_INSERTS,
                       source, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  const UniqueLocalMemory owner(buffer);
  std::u16string_view message;
  if (length != 0) message = {reinterpret_cast<const char16_t*>(buffer), length};
  // The system's messages end with a line break.
  while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n' ||
                              message.back() == u' ' || message.back() == u'\t')) {
    message.remove_suffix(1);
  }
  std::string text(call);
  text += ": ";
  text += message.empty() ? "error " + number : utf16_to_utf8(message);
  text += " (" + number + ")";
  return text;
}

}  // namespace

std::string win32_error_text(const char* call, DWORD code) {
  return error_text(call, code, nullptr, std::to_string(code));
}

std::string hresult_error_text(const char* call, HRESULT result) {
  char number[16];
  std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(result));
  return error_text(call, static_cast<DWORD>(result), nullptr, number);
}

std::string ntstatus_error_text(const char* call, LONG status) {
  char number[16];
  std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(status));
  // ntdll is in every process, so it needs no loading and no release.
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return std::string(call) + ": error " + number + " (" + number + ")";
  return error_text(call, static_cast<DWORD>(status), ntdll, number);
}

}  // namespace platform::win32
