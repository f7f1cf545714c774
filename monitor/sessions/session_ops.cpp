#include "monitor/sessions/session_ops.h"

namespace sessions {
namespace {

// The length of the UTF-8 sequence that `lead` begins, or 0 when it begins
// none.
int sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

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
  std::uint32_t bytes = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = sequence_length(lead);
    bool valid = length > 0 && i + length <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      valid = is_continuation(static_cast<unsigned char>(text[i + k]));
    }
    if (!valid) {
      bytes += 2;
      ++i;
      continue;
    }
    bytes += length == 4 ? 4 : 2;
    i += length;
  }
  return bytes;
}

}  // namespace sessions
