// The engine's three operations on logon sessions: which are active and
// whose, disconnecting one, and showing a message box in one. They decide
// nothing and report no failure to their callers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/active_session.h"
#include "common/context.h"

namespace sessions {

// The active sessions that have a user name, in the order Windows lists
// them; empty when the listing fails. One user may appear more than once.
std::vector<common::ActiveSession> get_active_sessions(platform::Sessions& sessions);

// Disconnects the session, which returns its screen to the logon screen.
// When the system call fails, falls back to the `tsdiscon` tool.
void lock_session(const common::Context& ctx, std::uint32_t session_id);

// The box's style: one OK button, the information icon, brought to the front.
inline constexpr std::uint32_t kMessageStyle = platform::Sessions::kMbOk |
                                               platform::Sessions::kMbIconInformation |
                                               platform::Sessions::kMbSetForeground;

// Shows a message box in the session and returns at once. A box that
// cannot be shown is lost.
void send_message(platform::Sessions& sessions, std::uint32_t session_id, std::string_view title,
                  std::string_view message);

// The length in bytes of `text` in UTF-16, without a terminating null, as
// platform::utf8_to_utf16() converts it: each maximal ill-formed subsequence
// counts as one replacement character.
std::uint32_t utf16_byte_length(std::string_view text);

}  // namespace sessions
