// Terminal services on the local machine (wtsapi32). Every buffer the system
// hands out is freed before a call returns. Stateless; calls may come from
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sessions.h"

namespace platform::win32 {

class Win32Sessions final : public Sessions {
 public:
  std::optional<std::vector<SessionRecord>> enumerate_sessions() override;
  std::optional<std::string> query_user_name(std::uint32_t session_id) override;
  bool disconnect_session(std::uint32_t session_id, bool wait) override;
  // The texts go to Windows in UTF-16 with the caller's byte lengths as
  // given; a length beyond its converted text is refused (false).
  bool send_message(std::uint32_t session_id, std::string_view title, std::uint32_t title_bytes,
                    std::string_view message, std::uint32_t message_bytes, std::uint32_t style,
                    std::uint32_t timeout_seconds, bool wait) override;
};

}  // namespace platform::win32
