// The simulated PC's terminal services, over the machine's sessions.
// Injected failures (SimOp::kEnumerateSessions, kQueryUserName,
// kDisconnectSession, kSendMessage) make a call fail as Windows's would.
// Each call that takes effect is recorded:
//   "disconnect_session" [id, wait]
//   "send_message" [id, title, title_bytes, message, message_bytes, style, timeout, wait]
// with numbers in decimal and flags as "true" or "false".
#pragma once

#include "platform/sessions.h"
#include "platform/sim/sim_recorder.h"
#include "platform/sim/sim_state.h"

namespace platform::sim {

class SimSessions final : public Sessions {
 public:
  SimSessions(SimState& state, SimRecorder& recorder) : state_(state), recorder_(recorder) {}

  // Every session, in id order.
  std::optional<std::vector<SessionRecord>> enumerate_sessions() override;
  // Fails for a session that does not exist.
  std::optional<std::string> query_user_name(std::uint32_t session_id) override;
  // Fails for a session that does not exist; an Active or Connected one
  // becomes Disconnected, one in any other state is left as it is.
  bool disconnect_session(std::uint32_t session_id, bool wait) override;
  // Fails for a session that does not exist.
  bool send_message(std::uint32_t session_id, std::string_view title, std::uint32_t title_bytes,
                    std::string_view message, std::uint32_t message_bytes, std::uint32_t style,
                    std::uint32_t timeout_seconds, bool wait) override;

 private:
  SimState& state_;
  SimRecorder& recorder_;
};

}  // namespace platform::sim
