// The account registry and the daily reset on the simulated PC.
#include "monitor/store/account_registry.h"

#include <gtest/gtest.h>

#include "common/testing/sim_context.h"
#include "monitor/store/schema.h"

namespace store {
namespace {

using platform::sim::SimOp;

class AccountRegistryTest : public ::testing::Test, protected common::testing::SimContext {
 protected:
  AccountRegistryTest() {
    (void)_ensure_schema(ctx);
    pc.clock().set_now(pc.clock().local_to_epoch(2026, 3, 2, 10, 0, 0));
    log_offset_ = console().size();
  }

  std::string console() { return pc.streams().console_text(platform::StdStream::kOutput); }
  // What was logged since the last call, without time prefixes.
  std::string new_log() {
    const std::string all = console();
    std::string fresh;
    std::size_t at = log_offset_;
    while (at < all.size()) {
      std::size_t end = all.find('\n', at);
      std::string line = all.substr(at, end - at);
      if (line.size() > 11 && line[0] == '[' && line[9] == ']') line = line.substr(11);
      fresh += line + "\n";
      at = end + 1;
    }
    log_offset_ = all.size();
    return fresh;
  }
  void sql(std::string_view statement, std::initializer_list<common::Value> params = {}) {
    auto db = _connect_db(ctx);
    db.execute(statement, params);
    db.commit();
  }
  // "username|full_name|is_monitored" of every row, in id order.
  std::vector<std::string> users() {
    std::vector<std::string> rows;
    for (const auto& row : _connect_db(ctx).query(
             "SELECT username, full_name, is_monitored FROM users ORDER BY id")) {
      rows.push_back(row.text("username") + "|" + row.text("full_name") + "|" +
                     row.text("is_monitored"));
    }
    return rows;
  }
  std::string column(const std::string& username, const std::string& name) {
    return _connect_db(ctx)
        .query_row("SELECT " + name + " AS v FROM users WHERE username = ?", {username})
        ->text("v");
  }

  std::size_t log_offset_ = 0;
};

TEST_F(AccountRegistryTest, LocalAccountsGetRowsWithTheirCurrentFullNames) {
  pc.add_account("ana", "Ana Silva");
  pc.add_account("EMPRESA\\joao", "João", /*local=*/false);
  sync_windows_accounts(ctx);
  EXPECT_EQ(new_log(),
            "A procurar contas Windows locais para sincronizar...\n"
            "Sincronização de contas Windows concluída.\n");
  EXPECT_EQ(users(), (std::vector<std::string>{"Administrator||0", "DefaultAccount||0", "Guest||0",
                                               "WDAGUtilityAccount||0", "ana|Ana Silva|0"}));

  sql("UPDATE users SET is_monitored = 1 WHERE username = 'ana'");
  pc.set_full_name("ana", std::nullopt);
  pc.add_account("Ana", "Outra Ana");
  sync_windows_accounts(ctx);
  EXPECT_EQ(column("ana", "full_name"), "") << "a full name cleared in Windows";
  EXPECT_EQ(column("ana", "is_monitored"), "1") << "an existing row keeps its settings";
  EXPECT_EQ(column("Ana", "full_name"), "Outra Ana") << "names are compared exactly";
}

TEST_F(AccountRegistryTest, UnreachableWmiLogsAWarningAndChangesNothing) {
  for (const SimOp operation : {SimOp::kInitializeCom, SimOp::kQueryLocalUserAccounts}) {
    pc.fail_next(operation);
    sync_windows_accounts(ctx);
    const std::string log = new_log();
    EXPECT_EQ(log.rfind("A procurar contas Windows locais para sincronizar...\n"
                        "Aviso: Não foi possível sincronizar contas locais automaticamente: ",
                        0),
              0u)
        << log;
    EXPECT_TRUE(users().empty());
  }
}

TEST_F(AccountRegistryTest, FailedAccountIsReportedAndTheOthersGoOn) {
  // A trigger stands in for a write the database refuses for one account.
  sql("CREATE TRIGGER refuse_guest BEFORE INSERT ON users WHEN NEW.username = 'Guest' "
      "BEGIN SELECT RAISE(ABORT, 'recusado'); END");
  sync_windows_accounts(ctx);
  EXPECT_NE(new_log().find("Aviso: Falha ao sincronizar a conta 'Guest': recusado\n"),
            std::string::npos);
  EXPECT_EQ(users().size(), 3u);
}

TEST_F(AccountRegistryTest, SessionUsersAreAddedOnceExceptSystemNames) {
  register_session_users(ctx, {{1, "ana"},
                               {2, "DefaultAccount"},
                               {3, "SYSTEM"},
                               {4, "ana"},
                               {5, "wdagutilityaccount"},
                               {6, "Ana"}});
  EXPECT_EQ(new_log(), "Novo utilizador adicionado: ana\nNovo utilizador adicionado: Ana\n");
  register_session_users(ctx, {{1, "ana"}});
  EXPECT_EQ(new_log(), "");
  EXPECT_EQ(users(), (std::vector<std::string>{"ana||0", "Ana||0"}));
}

TEST_F(AccountRegistryTest, DailyResetEndsTheOneDayGrantsOnce) {
  sql("INSERT INTO users (username, is_monitored, extra_time_minutes, schedule_bonus_limit, "
      "block_type, manual_block_until) VALUES "
      "('a', 1, 30, 40, 'today', '21:00'), ('b', 1, 30, 0, 'indefinite', ''), "
      "('c', 1, 0, 0, 'allow_late', ''), ('d', 0, 15, 5, 'allow_time', ''), "
      "('e', 1, 0, 0, 'allow_always', '')");
  _daily_reset_if_needed(ctx);
  EXPECT_EQ(new_log(), "Novo dia detetado. A repor tempo extra de todos os utilizadores...\n");
  std::vector<std::string> rows;
  for (const auto& row : _connect_db(ctx).query(
           "SELECT username, extra_time_minutes AS x, schedule_bonus_limit AS b, block_type AS t, "
           "manual_block_until AS u FROM users ORDER BY id")) {
    rows.push_back(row.text("username") + " " + row.text("x") + " " + row.text("b") + " " +
                   row.text("t") + " '" + row.text("u") + "'");
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"a 0 0 none ''", "b 0 0 indefinite ''", "c 0 0 none ''",
                                            "d 15 5 none ''", "e 0 0 none ''"}));

  sql("UPDATE users SET extra_time_minutes = 10 WHERE username = 'a'");
  _daily_reset_if_needed(ctx);
  EXPECT_EQ(new_log(), "");
  EXPECT_EQ(column("a", "extra_time_minutes"), "10") << "the same date writes nothing";
}

TEST_F(AccountRegistryTest, ADateThatMovesBackResetsNothingAndEachNewDayResetsOnce) {
  _daily_reset_if_needed(ctx);  // 2026-03-02
  sql("INSERT INTO users (username, is_monitored) VALUES ('a', 1)");
  new_log();
  struct Step {
    const char* what;
    int utc_day;  // of March 2026, at 10:00 UTC
    int utc_offset_minutes;
    bool resets;
    const char* stored;
  };
  const Step steps[] = {
      {"the clock set back a day", 1, 0, false, "2026-03-02"},
      {"the same day again", 2, 0, false, "2026-03-02"},
      {"the zone moved forward across midnight", 2, 14 * 60, true, "2026-03-03"},
      {"the zone moved back", 2, 0, false, "2026-03-03"},
      {"the zone moved forward into the day already reset", 2, 14 * 60, false, "2026-03-03"},
      {"the zone moved to UTC-12, two dates back", 2, -12 * 60, false, "2026-03-03"},
      {"the clock reaching that day", 3, 0, false, "2026-03-03"},
      {"the next day", 4, 0, true, "2026-03-04"},
      {"a clock that ran days ahead, set right", 1, 0, true, "2026-03-01"},
  };
  for (const Step& step : steps) {
    sql("UPDATE users SET extra_time_minutes = 5, block_type = 'today'");
    pc.clock().set_utc_offset_minutes(0);
    pc.clock().set_now(pc.clock().local_to_epoch(2026, 3, step.utc_day, 10, 0, 0));
    pc.clock().set_utc_offset_minutes(step.utc_offset_minutes);
    _daily_reset_if_needed(ctx);
    EXPECT_EQ(new_log(), step.resets ? "Novo dia detetado. A repor tempo extra de todos os "
                                       "utilizadores...\n"
                                     : "")
        << step.what;
    EXPECT_EQ(column("a", "extra_time_minutes"), step.resets ? "0" : "5") << step.what;
    EXPECT_EQ(column("a", "block_type"), step.resets ? "none" : "today") << step.what;
    EXPECT_EQ(_connect_db(ctx)
                  .query_row("SELECT value FROM global_settings WHERE key = 'last_reset_date'")
                  ->text("value"),
              step.stored)
        << step.what;
  }
}

TEST_F(AccountRegistryTest, AStoredDateThatIsNoDateHoldsNoResetBack) {
  sql("INSERT INTO users (username, is_monitored, extra_time_minutes) VALUES ('a', 1, 30)");
  sql("INSERT INTO global_settings (key, value) VALUES ('last_reset_date', 'zzz')");
  _daily_reset_if_needed(ctx);
  EXPECT_EQ(column("a", "extra_time_minutes"), "0");
}

TEST_F(AccountRegistryTest, TheDayInEffectIsNeverEarlierThanTheLastReset) {
  auto db = _connect_db(ctx);
  EXPECT_EQ(day_in_effect(db, "2026-03-02"), "2026-03-02") << "no reset yet";
  _daily_reset_if_needed(ctx);  // 2026-03-02
  for (const auto& [local, expected] :
       {std::pair{"2026-03-01", "2026-03-02"}, std::pair{"2026-03-02", "2026-03-02"},
        std::pair{"2026-03-03", "2026-03-03"}}) {
    EXPECT_EQ(day_in_effect(db, local), expected) << local;
  }
  db.execute("DROP TABLE global_settings");
  EXPECT_EQ(day_in_effect(db, "2026-03-01"), "2026-03-01") << "an unreadable date holds nothing";
}

TEST_F(AccountRegistryTest, FailedResetKeepsNothingAndIsRepeated) {
  sql("INSERT INTO users (username, is_monitored, extra_time_minutes) VALUES ('a', 1, 30)");
  sql("CREATE TRIGGER refuse_date BEFORE INSERT ON global_settings "
      "BEGIN SELECT RAISE(ABORT, 'disco cheio'); END");
  EXPECT_THROW(_daily_reset_if_needed(ctx), common::DbError);
  EXPECT_EQ(column("a", "extra_time_minutes"), "30");
  sql("DROP TRIGGER refuse_date");
  _daily_reset_if_needed(ctx);
  EXPECT_EQ(column("a", "extra_time_minutes"), "0");
}

}  // namespace
}  // namespace store
