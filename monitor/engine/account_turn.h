// One session's turn in the cycle: the account and its lock decision, then,
// for a session that passed, the daily reminder and the counting of screen
// time with its warnings, rest breaks and limit lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "common/context.h"
#include "common/database.h"
#include "common/day_rules.h"
#include "common/stored_number.h"
#include "monitor/apps/cycle_processes.h"
#include "monitor/engine/engine_state.h"
#include "monitor/sessions/session_ops.h"

namespace engine {

// What every turn of one cycle shares.
struct CycleScope {
  const common::Context& ctx;
  // The evaluation connection. Each turn runs in a savepoint unit of it, so
  // that a failure undoes the turn's writes alone; the writes a turn commits
  // or keeps survive a later failure in it.
  common::Connection& db;
  Trackers& trackers;
  std::string today;  // YYYY-MM-DD
  std::string current_lang;
  bool woken_by_event = false;
  // The cycle's one list of the machine's processes.
  apps::CycleProcesses processes{};
};

// The values the lock decision worked out for a session that passed it.
struct PassedAccount {
  PassedAccount(const common::ActiveSession& session, common::Row user)
      : session(session), user(std::move(user)) {}

  const common::ActiveSession& session;
  common::Row user;  // the account's `users` row, as read at the turn's start
  std::int64_t user_id = 0;
  common::StoredNumber extra_time;
  common::StoredNumber total_limit;  // today's limit plus the extra time
  common::StoredNumber used_minutes;
  bool had_usage_row = false;  // today's `daily_usage` row existed
  common::StoredNumber schedule_bonus_limit;
  bool has_schedule_bonus = false;
  std::optional<common::DayWindow> schedule;  // the day's enabled allowed-hours window
  bool in_school_hours = false;
  bool school_hours_exempt = false;
  std::string block_type;  // after a finished "today" block became "none"
};

// The account, a running rest break, the rules and the lock decision. A
// session that is disconnected, in a rest break, in its manual-block grace
// minute or not monitored gives nullopt: the rest of its turn is skipped.
// Throws what the database throws, and on an unusable stored number.
std::optional<PassedAccount> decide_lock(CycleScope& scope, const common::ActiveSession& session);

// The parents' reminder, once a day, outside school hours and not before
// the allowed window opens. Marked as shown, and the mark kept, before it is.
void show_daily_reminder(CycleScope& scope, const PassedAccount& account);

// Counts the cycle's seconds; at each whole minute, the daily usage, the
// continuous use, the rest warning or rest-break lock, the remaining-time
// warnings and the limit lock.
void count_screen_time(CycleScope& scope, PassedAccount& account);

}  // namespace engine
