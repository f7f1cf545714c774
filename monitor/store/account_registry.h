// The registry of the PC's accounts in `users`, and the daily reset of the
// one-day grants and blocks.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/agent_database.h"
#include "common/context.h"
#include "monitor/sessions/session_ops.h"

namespace store {

// Logged-on names that register_session_users never adds, lower-case.
inline constexpr std::array<std::string_view, 6> SESSION_USERS_EXCLUDE = {
    "system", "networkservice", "localservice", "default", "defaultaccount", "wdagutilityaccount"};

// Each operation works on the run's shared connection `db` and leaves no
// transaction open on it, failed or not; the forms without `db` open a
// connection of their own and close it.

// Gives every local Windows account a `users` row carrying its current full
// name. Reports its own failures in the log; throws nothing.
void sync_windows_accounts(const common::Context& ctx, common::LazyConnection& db);
void sync_windows_accounts(const common::Context& ctx);

// Adds a row (defaults only, so not monitored) for each logged-on user whose
// exact name has none. Throws what the database throws; rows added before a
// failure stay.
void register_session_users(const common::Context& ctx, common::LazyConnection& db,
                            const std::vector<common::ActiveSession>& active_sessions);
void register_session_users(const common::Context& ctx,
                            const std::vector<common::ActiveSession>& active_sessions);

// On the first call of a local date later than the last reset's, ends the
// one-day extra time, bonus, "today" blocks and allowances, as one
// transaction; a date at or before the last reset's (the time zone or the
// clock moved back) changes nothing, so no day is reset twice. Throws what
// the database throws, with nothing of the reset kept: a failure rolls the
// transaction back before it leaves.
void _daily_reset_if_needed(const common::Context& ctx, common::LazyConnection& db);
void _daily_reset_if_needed(const common::Context& ctx);

// The date the engine counts in: `local_date`, or the last reset's date
// when that is later, so counting never goes back into a day already left.
// `local_date` alone when the stored date cannot be read.
std::string day_in_effect(common::Connection& db, const std::string& local_date);

}  // namespace store
