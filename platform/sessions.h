// Windows terminal services on the local machine (WTS_CURRENT_SERVER_HANDLE):
// the logon sessions, their users, disconnection and message boxes. Each
// call reports success or failure as the Win32 call behind it does; buffers
// the system hands out are released inside the backend.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// WTS_CONNECTSTATE_CLASS.
enum class SessionState : std::uint32_t {
  kActive = 0,
  kConnected = 1,
  kConnectQuery = 2,
  kShadow = 3,
  kDisconnected = 4,
  kIdle = 5,
  kListen = 6,
  kReset = 7,
  kDown = 8,
  kInit = 9,
};

// One WTS_SESSION_INFOW record.
struct SessionRecord {
  std::uint32_t session_id = 0;
  std::string win_station_name;
  std::uint32_t state = 0;  // a SessionState value, as Windows reports it

  bool operator==(const SessionRecord&) const = default;
};

class Sessions {
 public:
  // MessageBox styles.
  static constexpr std::uint32_t kMbOk = 0x0;
  static constexpr std::uint32_t kMbIconInformation = 0x40;
  static constexpr std::uint32_t kMbSetForeground = 0x10000;

  virtual ~Sessions() = default;

  // WTSEnumerateSessionsW (reserved 0, version 1). nullopt when it fails.
  virtual std::optional<std::vector<SessionRecord>> enumerate_sessions() = 0;
  // WTSQuerySessionInformationW with WTSUserName: the account name without
  // a domain, empty when the buffer is 0 bytes. nullopt when it fails.
  virtual std::optional<std::string> query_user_name(std::uint32_t session_id) = 0;
  // WTSDisconnectSession. false when it fails.
  virtual bool disconnect_session(std::uint32_t session_id, bool wait) = 0;
  // WTSSendMessageW. The byte lengths are those of the UTF-16 form of the
  // texts, without a terminating null, as the caller computed them.
  // `timeout_seconds` 0 leaves the box until the user closes it; with
  // `wait` false the call returns at once. false when it fails.
  virtual bool send_message(std::uint32_t session_id, std::string_view title,
                            std::uint32_t title_bytes, std::string_view message,
                            std::uint32_t message_bytes, std::uint32_t style,
                            std::uint32_t timeout_seconds, bool wait) = 0;
};

}  // namespace platform
