#include "monitor/store/account_registry.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

#include "common/db_tables.h"
#include "common/text.h"
#include "monitor/store/schema.h"

namespace store {

namespace {

// Runs `step` on the shared connection; a failure leaves no transaction open.
template <typename Step>
void rolled_back_on_failure(common::LazyConnection& db, Step&& step) {
  try {
    step();
  } catch (...) {
    db.end_step();
    throw;
  }
}

// "YYYY-MM-DD" in digits: a date whose text order is its calendar order.
bool is_date_text(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
}

// The stored date of the last reset; "1970-01-01" when there is none or it
// is not a date, so the next reset is not held back by it.
// A stored date this many days or fewer after the local date can be a time
// zone's: the zones span 26 hours (UTC-12 to UTC+14).
constexpr double kMostDaysAZoneMoves = 2;

// The date of the last reset. One further ahead of `today` than a time zone
// reaches was set by a clock that ran ahead and has been set right, and
// counts as none, so the days start again.
std::string last_reset_date(common::Connection& db, const std::string& today) {
  const auto stored = db.query_row(
      "SELECT value, julianday(value) - julianday(?) AS ahead FROM global_settings "
      "WHERE key = 'last_reset_date'",
      {today});
  if (stored && is_date_text(stored->text("value")) &&
      stored->real("ahead") <= kMostDaysAZoneMoves) {
    return stored->text("value");
  }
  return "1970-01-01";
}

}  // namespace

void sync_windows_accounts(const common::Context& ctx, common::LazyConnection& shared) {
  ctx.log.timed("A procurar contas Windows locais para sincronizar...");
  try {
    if (auto com = ctx.platform.accounts.initialize_com(); !com.is_ok()) {
      throw std::runtime_error(com.message());
    }
    std::vector<platform::UserAccount> accounts;
    if (auto query = ctx.platform.accounts.query_local_user_accounts(accounts); !query.is_ok()) {
      throw std::runtime_error(query.message());
    }
    common::Connection& db = shared.get();
    for (const auto& account : accounts) {
      const std::string full_name = account.full_name.value_or("");
      try {
        db.execute("INSERT OR IGNORE INTO users (username, full_name) VALUES (?, ?)",
                   {account.name, full_name});
        db.execute("UPDATE users SET full_name = ? WHERE username = ?", {full_name, account.name});
      } catch (const std::exception& e) {
        ctx.log.line("Aviso: Falha ao sincronizar a conta '" + account.name + "': " + e.what());
      }
    }
    db.commit();
    ctx.log.line("Sincronização de contas Windows concluída.");
  } catch (const std::exception& e) {
    shared.end_step();
    ctx.log.line(
        std::string("Aviso: Não foi possível sincronizar contas locais automaticamente: ") +
        e.what());
  }
}

void sync_windows_accounts(const common::Context& ctx) {
  common::LazyConnection db(ctx.platform.files, ctx.paths.db_path);
  sync_windows_accounts(ctx, db);
}

void register_session_users(const common::Context& ctx, common::LazyConnection& shared,
                            const std::vector<common::ActiveSession>& active_sessions) {
  rolled_back_on_failure(shared, [&] {
    common::Connection& db = shared.get();
    for (const auto& session : active_sessions) {
      const std::string lower = common::ascii_lower(session.username);
      if (std::find(SESSION_USERS_EXCLUDE.begin(), SESSION_USERS_EXCLUDE.end(), lower) !=
          SESSION_USERS_EXCLUDE.end()) {
        continue;
      }
      if (db.query_row("SELECT id FROM users WHERE username = ?", {session.username})) continue;
      db.execute("INSERT INTO users (username) VALUES (?)", {session.username});
      db.commit();
      ctx.log.timed("Novo utilizador adicionado: " + session.username);
    }
  });
}

void register_session_users(const common::Context& ctx,
                            const std::vector<common::ActiveSession>& active_sessions) {
  common::LazyConnection db(ctx.platform.files, ctx.paths.db_path);
  register_session_users(ctx, db, active_sessions);
}

void _daily_reset_if_needed(const common::Context& ctx, common::LazyConnection& shared) {
  rolled_back_on_failure(shared, [&] {
    platform::Clock& clock = ctx.platform.clock;
    const std::string today = common::format_date(clock.local_time(clock.now()));
    common::Connection& db = shared.get();
    db.execute(common::db_tables::kCreateGlobalSettings);
    // A date that moved back (the time zone or the clock) is a day already
    // reset, or one left: neither is reset again.
    if (today <= last_reset_date(db, today)) return;

    ctx.log.timed("Novo dia detetado. A repor tempo extra de todos os utilizadores...");
    db.execute(
        "UPDATE users SET extra_time_minutes = 0, schedule_bonus_limit = 0 "
        "WHERE is_monitored = 1");
    db.execute(
        "UPDATE users SET block_type = 'none', manual_block_until = '' "
        "WHERE block_type = 'today'");
    db.execute(
        "UPDATE users SET block_type = 'none' "
        "WHERE block_type IN ('allow_early', 'allow_late', 'allow_time', 'allow_always')");
    db.execute("INSERT OR REPLACE INTO global_settings (key, value) VALUES ('last_reset_date', ?)",
               {today});
    db.commit();
  });
}

std::string day_in_effect(common::Connection& db, const std::string& local_date) {
  try {
    return std::max(local_date, last_reset_date(db, local_date));
  } catch (const common::DbError&) {
    return local_date;
  }
}

void _daily_reset_if_needed(const common::Context& ctx) {
  common::LazyConnection db(ctx.platform.files, ctx.paths.db_path);
  _daily_reset_if_needed(ctx, db);
}

}  // namespace store
