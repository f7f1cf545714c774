#include "platform/sim/sim_sessions.h"

#include <string>

namespace platform::sim {
namespace {

std::string flag(bool value) { return value ? "true" : "false"; }

}  // namespace

std::optional<std::vector<SessionRecord>> SimSessions::enumerate_sessions() {
  return state_.run([](SimMachine& m) -> std::optional<std::vector<SessionRecord>> {
    if (m.take_failure(SimOp::kEnumerateSessions)) return std::nullopt;
    std::vector<SessionRecord> records;
    for (const SimSession& s : m.sessions) {
      records.push_back({s.id, s.station, static_cast<std::uint32_t>(s.state)});
    }
    return records;
  });
}

std::optional<std::string> SimSessions::query_user_name(std::uint32_t session_id) {
  return state_.run([session_id](SimMachine& m) -> std::optional<std::string> {
    if (m.take_failure(SimOp::kQueryUserName)) return std::nullopt;
    const SimSession* session = m.find_session(session_id);
    if (session == nullptr) return std::nullopt;
    return session->user;
  });
}

bool SimSessions::disconnect_session(std::uint32_t session_id, bool wait) {
  const bool done = state_.run([session_id](SimMachine& m) {
    if (m.take_failure(SimOp::kDisconnectSession)) return false;
    return m.disconnect(session_id);
  });
  if (done) recorder_.record("disconnect_session", {std::to_string(session_id), flag(wait)});
  return done;
}

bool SimSessions::send_message(std::uint32_t session_id, std::string_view title,
                               std::uint32_t title_bytes, std::string_view message,
                               std::uint32_t message_bytes, std::uint32_t style,
                               std::uint32_t timeout_seconds, bool wait) {
  const bool done = state_.run([session_id](SimMachine& m) {
    if (m.take_failure(SimOp::kSendMessage)) return false;
    return m.find_session(session_id) != nullptr;
  });
  if (done) {
    recorder_.record("send_message",
                     {std::to_string(session_id), std::string(title), std::to_string(title_bytes),
                      std::string(message), std::to_string(message_bytes), std::to_string(style),
                      std::to_string(timeout_seconds), flag(wait)});
  }
  return done;
}

}  // namespace platform::sim
