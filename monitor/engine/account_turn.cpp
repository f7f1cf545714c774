#include "monitor/engine/account_turn.h"

#include <cmath>
#include <stdexcept>
#include <string_view>

#include "common/text.h"
#include "monitor/engine/messages.h"

namespace engine {
namespace {

using common::Row;

constexpr int kRestBreakSeconds = 600;
constexpr int kMinutesPerRestWarning = 60;

std::string text_or(const Row& row, std::string_view column, std::string_view fallback) {
  if (!row.has(column) || row.is_null(column)) return std::string(fallback);
  return row.text(column);
}

const char* flag(bool value) { return value ? "True" : "False"; }

bool is_limit_allowance(std::string_view block_type) {
  return block_type == "allow_time" || block_type == "allow_late" || block_type == "allow_always";
}

// The daily allowance is spent and nothing lifts the limit.
bool is_time_up(const PassedAccount& account) {
  return common::is_daily_allowance_spent(account.used_minutes >= account.total_limit,
                                          account.has_schedule_bonus,
                                          account.school_hours_exempt) &&
         !is_limit_allowance(account.block_type);
}

bool is_manual_block(std::string_view block_type) {
  return block_type == "today" || block_type == "indefinite";
}

std::string now_hhmm(platform::Clock& clock) {
  return common::format_hour_minute(clock.local_time(clock.now()));
}

int weekday_now(platform::Clock& clock) { return clock.local_time(clock.now()).weekday; }

// What would lock the session in this turn.
struct LockCauses {
  bool out_of_schedule = false;
  bool blocked_by_school_hours = false;
  bool time_is_up = false;
  bool is_blocked_now = false;
  bool manual_block = false;

  bool time_cause() const { return out_of_schedule || time_is_up || blocked_by_school_hours; }
  bool any() const { return is_blocked_now || manual_block || time_cause(); }
};

void reset_continuous_use(Trackers& trackers, const std::string& username) {
  trackers.continuous_minutes_tracker[username] = 0;
  trackers.break_lock_at_minute.erase(username);
}

// A running rest break: true while it holds the session out.
bool rest_break_holds(CycleScope& scope, const common::ActiveSession& session, const Row& user,
                      std::int64_t user_id) {
  const common::Context& ctx = scope.ctx;
  const std::string& username = session.username;
  auto& breaks = scope.trackers.break_locked_until;
  auto running = breaks.find(username);
  if (running == breaks.end()) return false;

  if (!common::is_true(user, "break_locked_until_ts")) {
    ctx.log.timed("Pausa obrigatória de '" + username +
                  "' cancelada manualmente. A retomar monitorização.");
    breaks.erase(running);
    reset_continuous_use(scope.trackers, username);
    return false;
  }
  const double now = ctx.platform.clock.now();
  if (now < running->second) {
    const auto remaining = static_cast<long long>(std::floor((running->second - now) / 60)) + 1;
    ctx.log.timed("PAUSA OBRIGATÓRIA para '" + username + "' (" + std::to_string(remaining) +
                  " min restantes). A desconectar...");
    sessions::lock_session(ctx, session.session_id);
    return true;
  }
  ctx.log.timed("Pausa obrigatória de '" + username + "' terminou. A retomar monitorização.");
  breaks.erase(running);
  reset_continuous_use(scope.trackers, username);
  scope.db.execute("UPDATE users SET break_locked_until_ts = 0 WHERE id = ?", {user_id});
  scope.db.commit();
  return false;
}

// The end of a "today" block, derived from the day's window when the panel
// gave none. Returns the block type that holds for the rest of the turn.
std::string settle_today_block(CycleScope& scope, const Row& user, std::int64_t user_id,
                               const std::optional<common::DayWindow>& schedule) {
  platform::Clock& clock = scope.ctx.platform.clock;
  const std::string until = text_or(user, "manual_block_until", "");
  if (until.empty()) {
    std::string derived;
    const std::string now = now_hhmm(clock);
    if (schedule && now < schedule->start_time) {
      derived = schedule->start_time;
    } else if (schedule && now < schedule->end_time) {
      derived = schedule->end_time;
    }
    scope.db.execute("UPDATE users SET manual_block_until = ? WHERE id = ?", {derived, user_id});
    scope.db.commit();
    return "today";
  }
  if (now_hhmm(clock) >= until) {
    scope.db.execute("UPDATE users SET block_type = 'none', manual_block_until = '' WHERE id = ?",
                     {user_id});
    scope.db.commit();
    return "none";
  }
  return "today";
}

// The monitored account of the session, with today's limit and extra time;
// nullopt when the
// account has no row or is not monitored.
std::optional<PassedAccount> read_account(CycleScope& scope, const common::ActiveSession& session) {
  auto found = scope.db.query_row("SELECT * FROM users WHERE username = ? COLLATE NOCASE",
                                  {session.username});
  if (!found || !common::is_true(*found, "is_monitored")) return std::nullopt;
  PassedAccount account{session, std::move(*found)};
  const Row& user = account.user;
  account.user_id = user.integer("id");
  const int weekday = weekday_now(scope.ctx.platform.clock);
  account.extra_time = common::StoredNumber::from(user, "extra_time_minutes");
  account.total_limit =
      common::StoredNumber::from(user, "limit_" + std::to_string(weekday)) + account.extra_time;
  return account;
}

// Today's usage, the allowed-hours and school-hours windows and the block
// type, with a "today" block settled; what of them would lock the session.
LockCauses evaluate_rules(CycleScope& scope, PassedAccount& account) {
  platform::Clock& clock = scope.ctx.platform.clock;
  const Row& user = account.user;
  const int weekday = weekday_now(clock);
  LockCauses causes;

  const auto usage = scope.db.query_row(
      "SELECT used_minutes FROM daily_usage WHERE user_id = ? AND usage_date = ?",
      {account.user_id, scope.today});
  account.had_usage_row = usage.has_value();
  if (usage) account.used_minutes = common::StoredNumber::from(*usage, "used_minutes");
  // Read only after the rest-break check, so an unusable bonus cannot let a
  // running break go unenforced.
  account.schedule_bonus_limit = common::StoredNumber::from_or(user, "schedule_bonus_limit", 0);
  account.has_schedule_bonus = account.used_minutes < account.schedule_bonus_limit;

  std::string block_type = text_or(user, "block_type", "none");
  if (block_type.empty()) block_type = "none";

  account.schedule =
      common::enabled_day_window(scope.db, "user_schedules", account.user_id, weekday);
  if (account.schedule && !account.has_schedule_bonus) {
    switch (common::side_of_schedule(*account.schedule, now_hhmm(clock))) {
      case common::ScheduleSide::kEarly:
        causes.out_of_schedule = block_type != "allow_early" && block_type != "allow_always";
        break;
      case common::ScheduleSide::kLate:
        causes.out_of_schedule = block_type != "allow_late" && block_type != "allow_always";
        break;
      case common::ScheduleSide::kWithin:
        break;
    }
  }

  const auto school =
      common::enabled_day_window(scope.db, "school_hours", account.user_id, weekday);
  account.in_school_hours = common::is_in_school_hours(school, now_hhmm(clock));
  const bool school_counts = common::is_true(user, "school_hours_counts");
  const bool school_blocks = common::is_true(user, "school_hours_blocks");
  causes.blocked_by_school_hours =
      account.in_school_hours && school_blocks && !account.has_schedule_bonus;
  account.school_hours_exempt =
      common::is_school_hours_exempt(account.in_school_hours, school_counts, school_blocks);

  if (block_type == "today") {
    block_type = settle_today_block(scope, user, account.user_id, account.schedule);
  }
  account.block_type = block_type;

  causes.time_is_up = is_time_up(account);
  causes.is_blocked_now = common::is_true(user, "is_blocked_now");
  causes.manual_block = is_manual_block(block_type);
  return causes;
}

// The parents' message, shown even to a session locked in this turn. It is
// cleared before it is shown, and the clearing is kept whatever fails later
// in the turn, so a box once shown is not shown again every cycle.
void show_parents_message(CycleScope& scope, const PassedAccount& account) {
  const std::string message(common::trim(text_or(account.user, "instant_message", "")));
  if (message.empty()) return;
  scope.ctx.log.timed("A enviar mensagem instantânea para '" + account.session.username + "'...");
  scope.db.execute("UPDATE users SET instant_message = '' WHERE id = ?", {account.user_id});
  scope.db.keep_savepoint_writes();
  sessions::send_message(scope.ctx.platform.sessions, account.session.session_id,
                         t("msg_parents", scope.current_lang), message);
}

// A manual block alone gives a user who was using the PC one minute: true
// while that minute holds the lock off.
bool manual_block_grace_holds(CycleScope& scope, const common::ActiveSession& session,
                              const LockCauses& causes) {
  Trackers& trackers = scope.trackers;
  const std::string& username = session.username;
  if (!causes.manual_block || causes.is_blocked_now || causes.time_cause() ||
      !trackers.session_ok_seen.count(username)) {
    return false;
  }
  const common::Context& ctx = scope.ctx;
  const double now = ctx.platform.clock.now();
  const auto warned = trackers.manual_block_warned_at.find(username);
  if (warned == trackers.manual_block_warned_at.end()) {
    ctx.log.timed("Bloqueio manual pedido para '" + username + "'. Aviso de 1 minuto enviado.");
    sessions::send_message(ctx.platform.sessions, session.session_id,
                           t("msg_parental", scope.current_lang),
                           t("msg_manual_block_1min", scope.current_lang));
    trackers.manual_block_warned_at[username] = now;
    return true;
  }
  return now - warned->second < MANUAL_BLOCK_GRACE_SECONDS;
}

// Disconnects the session for the first cause that applies, with the lock's
// debugging line; a lock for time takes back the day's extra time and bonus.
void lock_for(CycleScope& scope, const PassedAccount& account, const LockCauses& causes) {
  const common::Context& ctx = scope.ctx;
  Trackers& trackers = scope.trackers;
  const std::string& username = account.session.username;
  trackers.manual_block_warned_at.erase(username);
  trackers.session_ok_seen.erase(username);
  const char* reason = causes.out_of_schedule           ? "FORA DE HORÁRIO"
                       : causes.blocked_by_school_hours ? "BLOQUEADO PELO HORÁRIO ESCOLAR"
                       : account.used_minutes >= account.total_limit ? "TEMPO ESGOTADO"
                                                                     : "BLOQUEIO ATIVO";
  ctx.log.line(std::string("[DEBUG-BLOQUEIO] motivo=") + reason + " is_blocked_now=" +
               text_or(account.user, "is_blocked_now", "") + " block_type=" + account.block_type +
               " out_of_schedule=" + flag(causes.out_of_schedule) + " time_is_up=" +
               flag(causes.time_is_up) + " has_schedule_bonus=" + flag(account.has_schedule_bonus) +
               " used_minutes=" + account.used_minutes.text() + " total_limit=" +
               account.total_limit.text() + " extra_time=" + account.extra_time.text() +
               " schedule_bonus_limit=" + account.schedule_bonus_limit.text() +
               " school_hours_exempt=" + flag(account.school_hours_exempt) +
               " blocked_by_school_hours=" + flag(causes.blocked_by_school_hours));
  if (causes.time_cause()) {
    if (account.extra_time.is_positive() || account.schedule_bonus_limit.is_positive()) {
      scope.db.execute(
          "UPDATE users SET extra_time_minutes = 0, schedule_bonus_limit = 0 WHERE id = ?",
          {account.user_id});
      scope.db.commit();
    }
    if (trackers.continuous_minutes(username) > 0) reset_continuous_use(trackers, username);
  }
  ctx.log.timed(std::string(reason) + " PARA '" + username + "'! A desconectar...");
  sessions::lock_session(ctx, account.session.session_id);
}

// A whole minute of use: continuous use (school hours count as a break) and,
// unless school hours exempt it, the day's usage.
void count_minute(CycleScope& scope, PassedAccount& account) {
  const common::Context& ctx = scope.ctx;
  Trackers& trackers = scope.trackers;
  const std::string& username = account.session.username;
  if (account.in_school_hours) {
    if (trackers.continuous_minutes(username) > 0) reset_continuous_use(trackers, username);
  } else {
    ++trackers.continuous_minutes_tracker[username];
  }

  if (account.school_hours_exempt) {
    ctx.log.timed("Horário Escolar ativo para '" + username +
                  "' — minuto não contado para o limite diário.");
    return;
  }
  account.used_minutes = account.used_minutes + 1;
  if (account.had_usage_row) {
    scope.db.execute("UPDATE daily_usage SET used_minutes = ? WHERE user_id = ? AND usage_date = ?",
                     {account.used_minutes.value(), account.user_id, scope.today});
  } else {
    scope.db.execute("INSERT INTO daily_usage (user_id, usage_date, used_minutes) VALUES (?, ?, ?)",
                     {account.user_id, scope.today, account.used_minutes.value()});
    account.had_usage_row = true;
  }
  ctx.log.timed("Conta monitorizada: " + username + " -> " + account.used_minutes.text() + "/" +
                account.total_limit.text() + " min.");
}

// The rest warning at each whole hour of continuous use, and the rest-break
// lock a minute after a warning that announced it: true when the break began.
bool rest_break_starts(CycleScope& scope, const PassedAccount& account) {
  const common::Context& ctx = scope.ctx;
  Trackers& trackers = scope.trackers;
  const std::string& username = account.session.username;
  const std::uint32_t session_id = account.session.session_id;
  const std::string& lang = scope.current_lang;

  const int continuous = trackers.continuous_minutes(username);
  if (continuous > 0 && continuous % kMinutesPerRestWarning == 0) {
    const MessageValues hours = {{"horas", std::to_string(continuous / kMinutesPerRestWarning)}};
    const std::string title = t("msg_break_title", lang);
    if (common::is_true(account.user, "break_lock_enabled")) {
      sessions::send_message(ctx.platform.sessions, session_id, title,
                             t("msg_break_lock", lang, hours));
      trackers.break_lock_at_minute[username] = continuous + 1;
      ctx.log.timed("Aviso de descanso enviado para '" + username + "'. Bloqueio em 1 minuto.");
    } else {
      sessions::send_message(ctx.platform.sessions, session_id, title,
                             t("msg_break_warn", lang, hours));
    }
  }

  const auto lock_at = trackers.break_lock_at_minute.find(username);
  if (lock_at == trackers.break_lock_at_minute.end() || continuous < lock_at->second) return false;
  ctx.log.timed("BLOQUEIO POR DESCANSO para '" + username +
                "'! A desconectar durante 10 minutos...");
  sessions::lock_session(ctx, session_id);
  trackers.break_lock_at_minute.erase(lock_at);
  const double end = ctx.platform.clock.now() + kRestBreakSeconds;
  trackers.break_locked_until[username] = end;
  scope.db.execute("UPDATE users SET break_locked_until_ts = ? WHERE id = ?",
                   {end, account.user_id});
  scope.db.commit();
  trackers.continuous_minutes_tracker[username] = 0;
  return true;
}

void warn_of_time_left(CycleScope& scope, const PassedAccount& account,
                       const common::StoredNumber& minutes_left) {
  const char* warning = minutes_left == 15  ? "msg_15min"
                        : minutes_left == 5 ? "msg_5min"
                        : minutes_left == 1 ? "msg_1min"
                                            : nullptr;
  if (!warning) return;
  sessions::send_message(scope.ctx.platform.sessions, account.session.session_id,
                         t("msg_parental", scope.current_lang), t(warning, scope.current_lang));
}

}  // namespace

std::optional<PassedAccount> decide_lock(CycleScope& scope, const common::ActiveSession& session) {
  auto account = read_account(scope, session);
  if (!account) return std::nullopt;
  if (rest_break_holds(scope, session, account->user, account->user_id)) return std::nullopt;
  const LockCauses causes = evaluate_rules(scope, *account);
  show_parents_message(scope, *account);
  if (!causes.any()) {
    scope.trackers.session_ok_seen.insert(session.username);
    scope.trackers.manual_block_warned_at.erase(session.username);
    return account;
  }
  if (manual_block_grace_holds(scope, session, causes)) return std::nullopt;
  lock_for(scope, *account, causes);
  return std::nullopt;
}

void show_daily_reminder(CycleScope& scope, const PassedAccount& account) {
  const common::Context& ctx = scope.ctx;
  const std::string reminder(common::trim(text_or(account.user, "daily_reminder", "")));
  if (reminder.empty() || text_or(account.user, "last_reminder_date", "") == scope.today) return;
  if (account.schedule && now_hhmm(ctx.platform.clock) < account.schedule->start_time) return;
  if (account.in_school_hours) return;

  ctx.log.timed("A enviar lembrete diário para '" + account.session.username + "'...");
  // As the parents' message: marked as shown first, and the mark kept.
  scope.db.execute("UPDATE users SET last_reminder_date = ? WHERE id = ?",
                   {scope.today, account.user_id});
  scope.db.keep_savepoint_writes();
  sessions::send_message(ctx.platform.sessions, account.session.session_id,
                         t("msg_daily_reminder", scope.current_lang), reminder);
}

void count_screen_time(CycleScope& scope, PassedAccount& account) {
  const std::string& username = account.session.username;
  int& seconds = scope.trackers.active_seconds_tracker[username];
  seconds += scope.woken_by_event ? 0 : kCycleSeconds;
  if (seconds < 60) return;
  seconds = 0;

  count_minute(scope, account);
  const common::StoredNumber minutes_left =
      (account.has_schedule_bonus ? account.schedule_bonus_limit : account.total_limit) -
      account.used_minutes;
  if (rest_break_starts(scope, account)) return;
  if (!account.school_hours_exempt) warn_of_time_left(scope, account, minutes_left);
  if (is_time_up(account)) {
    scope.ctx.log.timed("LIMITE ATINGIDO PARA '" + username + "'! A bloquear...");
    sessions::lock_session(scope.ctx, account.session.session_id);
  }
}

}  // namespace engine
