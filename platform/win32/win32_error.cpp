#include "platform/win32/win32_error.h"

#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/utf16.h"

namespace platform::win32 {
namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t* buffer) const { LocalFree(buffer); }
};

// The system's message for `code`, without its trailing line break and
// spaces; empty when it has none.
std::string system_message(DWORD code) {
  wchar_t* raw = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  const std::unique_ptr<wchar_t, LocalFreeDeleter> buffer(raw);
  if (length == 0 || !buffer) return {};
  std::u16string_view text(reinterpret_cast<const char16_t*>(buffer.get()), length);
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) {
    text.remove_suffix(1);
  }
  return utf16_to_utf8(text);
}

std::string error_text(const char* call, DWORD code, const char* code_text) {
  const std::string message = system_message(code);
  std::string text = call;
  text += ": ";
  text += message.empty() ? std::string("error ") + code_text : message;
  text += " (";
  text += code_text;
  text += ")";
  return text;
}

}  // namespace

std::string win32_error_text(const char* call, DWORD code) {
  return error_text(call, code, std::to_string(code).c_str());
}

std::string hresult_error_text(const char* call, HRESULT result) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(result));
  return error_text(call, static_cast<DWORD>(result), hex);
}

}  // namespace platform::win32
