#include "monitor/sessions/session_ops.h"

#include "platform/utf16.h"

namespace sessions {

std::vector<common::ActiveSession> get_active_sessions(platform::Sessions& sessions) {
  std::vector<common::ActiveSession> active;
  const auto records = sessions.enumerate_sessions();
  if (!records) return active;
  for (const auto& record : *records) {
    if (record.state != static_cast<std::uint32_t>(platform::SessionState::kActive)) continue;
    auto name = sessions.query_user_name(record.session_id);
    if (name && !name->empty()) active.push_back({record.session_id, std::move(*name)});
  }
  return active;
}

void lock_session(const common::Context& ctx, std::uint32_t session_id) {
  if (ctx.platform.sessions.disconnect_session(session_id, /*wait=*/false)) return;
  const std::string id = std::to_string(session_id);
  ctx.log.line("Aviso: WTSDisconnectSession falhou para a sessão " + id +
               ". A tentar usar o comando tsdiscon...");
  (void)ctx.platform.tools.run({"tsdiscon", id});
}

void send_message(platform::Sessions& sessions, std::uint32_t session_id, std::string_view title,
                  std::string_view message) {
  (void)sessions.send_message(session_id, title, utf16_byte_length(title), message,
                              utf16_byte_length(message), kMessageStyle, /*timeout_seconds=*/0,
                              /*wait=*/false);
}

std::uint32_t utf16_byte_length(std::string_view text) {
  return static_cast<std::uint32_t>(2 * platform::utf16_length(text));
}

}  // namespace sessions
