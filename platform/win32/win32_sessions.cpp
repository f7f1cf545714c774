#include "platform/win32/win32_sessions.h"

namespace platform::win32 {

std::optional<std::vector<SessionRecord>> Win32Sessions::enumerate_sessions() {
  return std::nullopt;
}
std::optional<std::string> Win32Sessions::query_user_name(std::uint32_t) { return std::nullopt; }
bool Win32Sessions::disconnect_session(std::uint32_t, bool) { return false; }
bool Win32Sessions::send_message(std::uint32_t, std::string_view, std::uint32_t, std::string_view,
                                 std::uint32_t, std::uint32_t, std::uint32_t, bool) {
  return false;
}

}  // namespace platform::win32
