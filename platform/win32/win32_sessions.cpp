#include "platform/win32/win32_sessions.h"

#include <windows.h>
#include <wtsapi32.h>

#include <memory>

#include "platform/utf16.h"

namespace platform::win32 {
namespace {

struct WtsMemoryDeleter {
  void operator()(void* buffer) const { WTSFreeMemory(buffer); }
};
template <typename T>
using WtsMemory = std::unique_ptr<T, WtsMemoryDeleter>;

// A null-terminated name of at most `bytes` bytes, read no further.
std::string text_of(const wchar_t* text, DWORD bytes) {
  if (text == nullptr) return {};
  const std::u16string_view units(reinterpret_cast<const char16_t*>(text), bytes / 2);
  return utf16_to_utf8(units.substr(0, units.find(u'\0')));
}

}  // namespace

std::optional<std::vector<SessionRecord>> Win32Sessions::enumerate_sessions() {
  PWTS_SESSION_INFOW raw = nullptr;
  DWORD count = 0;
  if (!WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &raw, &count)) return std::nullopt;
  const WtsMemory<WTS_SESSION_INFOW> sessions(raw);
  std::vector<SessionRecord> records;
  records.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    const WTS_SESSION_INFOW& session = sessions.get()[i];
    std::string station;
    if (session.pWinStationName != nullptr) {
      station = utf16_to_utf8(reinterpret_cast<const char16_t*>(session.pWinStationName));
    }
    records.push_back(
        {session.SessionId, std::move(station), static_cast<std::uint32_t>(session.State)});
  }
  return records;
}

std::optional<std::string> Win32Sessions::query_user_name(std::uint32_t session_id) {
  LPWSTR raw = nullptr;
  DWORD bytes = 0;
  if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session_id, WTSUserName, &raw,
                                   &bytes)) {
    return std::nullopt;
  }
  const WtsMemory<wchar_t> name(raw);
  return text_of(name.get(), bytes);
}

bool Win32Sessions::disconnect_session(std::uint32_t session_id, bool wait) {
  return WTSDisconnectSession(WTS_CURRENT_SERVER_HANDLE, session_id, wait) != FALSE;
}

bool Win32Sessions::send_message(std::uint32_t session_id, std::string_view title,
                                 std::uint32_t title_bytes, std::string_view message,
                                 std::uint32_t message_bytes, std::uint32_t style,
                                 std::uint32_t timeout_seconds, bool wait) {
  std::u16string title_units = utf8_to_utf16(title);
  std::u16string message_units = utf8_to_utf16(message);
  // The lengths are the caller's; one longer than its text would have
  // Windows read past the buffer, so such a call is refused.
  if (title_bytes > 2 * title_units.size() || message_bytes > 2 * message_units.size()) {
    return false;
  }
  DWORD response = 0;
  return WTSSendMessageW(WTS_CURRENT_SERVER_HANDLE, session_id,
                         reinterpret_cast<wchar_t*>(title_units.data()), title_bytes,
                         reinterpret_cast<wchar_t*>(message_units.data()), message_bytes, style,
                         timeout_seconds, &response, wait) != FALSE;
}

}  // namespace platform::win32
