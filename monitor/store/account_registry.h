// The registry of the PC's accounts in `users`, and the daily reset of the
// one-day grants and blocks.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "monitor/sessions/session_ops.h"

namespace store {

// Logged-on names that register_session_users never adds, lower-case.
inline constexpr std::array<std::string_view, 6> SESSION_USERS_EXCLUDE = {
    "system", "networkservice", "localservice", "default", "defaultaccount", "wdagutilityaccount"};

// Gives every local Windows account a `users` row carrying its current full
// name. Reports its own failures in the log; throws nothing.
void sync_windows_accounts(const common::Context& ctx);

// Adds a row (defaults only, so not monitored) for each logged-on user whose
// exact name has none. Throws what the database throws; rows added before a
// failure stay.
void register_session_users(const common::Context& ctx,
                            const std::vector<common::ActiveSession>& active_sessions);

// On the first call of a new local date, ends the one-day extra time, bonus,
// "today" blocks and allowances, as one transaction. Throws what the database
// throws, with nothing of the reset kept.
void _daily_reset_if_needed(const common::Context& ctx);

}  // namespace store
