// The lock decision, the rest breaks and the counting of screen time, run
// through whole engine cycles on the simulated PC.
#include "monitor/engine/account_turn.h"

#include <gtest/gtest.h>

#include "monitor/engine/messages.h"
#include "monitor/engine/testing/engine_fixture.h"

namespace engine {
namespace {

using testing::EngineTest;
using testing::Shown;

// One lock decision: the account's settings at a time of day on Monday,
// and the reason it is locked for, or "" when it passes.
struct LockCase {
  const char* name;
  int hour;
  int minute;
  std::int64_t limit;
  std::int64_t used;
  const char* window;  // "08:00-20:00", or "" for none
  const char* school;  // school hours, or ""
  const char* user;    // further columns of the row, or ""
  const char* reason;
};

void PrintTo(const LockCase& c, std::ostream* out) { *out << c.name; }

constexpr LockCase kLockCases[] = {
    // The allowed window, start inclusive and end exclusive.
    {"BeforeWindow", 7, 59, 120, 0, "08:00-20:00", "", "", "FORA DE HORÁRIO"},
    {"WindowStart", 8, 0, 120, 0, "08:00-20:00", "", "", ""},
    {"WindowLastMinute", 19, 59, 120, 0, "08:00-20:00", "", "", ""},
    {"WindowEnd", 20, 0, 120, 0, "08:00-20:00", "", "", "FORA DE HORÁRIO"},
    {"WindowEndNotAfterStart", 12, 0, 120, 0, "20:00-08:00", "", "", "FORA DE HORÁRIO"},
    // The daily limit, extra time and the schedule bonus.
    {"LimitReached", 12, 0, 120, 120, "", "", "", "TEMPO ESGOTADO"},
    {"ExtraTimeLeft", 12, 0, 120, 130, "", "", "extra_time_minutes = 15", ""},
    {"ExtraTimeSpent", 12, 0, 120, 135, "", "", "extra_time_minutes = 15", "TEMPO ESGOTADO"},
    {"BonusHoldsPastWindowAndLimit", 21, 0, 60, 129, "08:00-20:00", "",
     "schedule_bonus_limit = 130", ""},
    {"BonusUsedUp", 21, 0, 60, 130, "08:00-20:00", "", "schedule_bonus_limit = 130",
     "FORA DE HORÁRIO"},
    // The allowances.
    {"AllowLateAfterWindowWithLimitSpent", 21, 30, 120, 120, "08:00-20:00", "",
     "block_type = 'allow_late'", ""},
    {"AllowLateBeforeWindow", 7, 0, 120, 0, "08:00-20:00", "", "block_type = 'allow_late'",
     "FORA DE HORÁRIO"},
    {"AllowEarlyBeforeWindow", 7, 30, 120, 0, "08:00-20:00", "", "block_type = 'allow_early'", ""},
    {"AllowEarlyWithLimitSpent", 7, 30, 120, 120, "08:00-20:00", "", "block_type = 'allow_early'",
     "TEMPO ESGOTADO"},
    {"AllowEarlyAfterWindow", 20, 30, 120, 0, "08:00-20:00", "", "block_type = 'allow_early'",
     "FORA DE HORÁRIO"},
    {"AllowTimeWithLimitSpent", 12, 0, 120, 200, "08:00-20:00", "", "block_type = 'allow_time'",
     ""},
    {"AllowTimeAfterWindow", 21, 0, 120, 0, "08:00-20:00", "", "block_type = 'allow_time'",
     "FORA DE HORÁRIO"},
    {"AllowAlwaysEverywhere", 6, 0, 120, 500, "08:00-20:00", "", "block_type = 'allow_always'", ""},
    {"UnknownBlockTypeIsNone", 12, 0, 120, 0, "", "", "block_type = 'weekend'", ""},
    {"BlockedNowDespiteAllowance", 12, 0, 120, 0, "", "",
     "is_blocked_now = 1, block_type = 'allow_always'", "BLOQUEIO ATIVO"},
    {"IndefiniteBlockAtLogon", 12, 0, 120, 0, "", "", "block_type = 'indefinite'",
     "BLOQUEIO ATIVO"},
    {"ManualBlockWithLimitSpent", 12, 0, 120, 120, "08:00-21:00", "", "block_type = 'indefinite'",
     "TEMPO ESGOTADO"},
    // School hours 09:00 to 12:00 and their two settings.
    {"SchoolExemptWithLimitSpent", 10, 0, 120, 120, "", "09:00-12:00", "", ""},
    {"SchoolCountsWithLimitSpent", 10, 0, 120, 120, "", "09:00-12:00", "school_hours_counts = 1",
     "TEMPO ESGOTADO"},
    {"SchoolBlocks", 10, 0, 120, 0, "", "09:00-12:00", "school_hours_blocks = 1",
     "BLOQUEADO PELO HORÁRIO ESCOLAR"},
    {"SchoolBlocksAndCounts", 9, 0, 120, 0, "", "09:00-12:00",
     "school_hours_blocks = 1, school_hours_counts = 1", "BLOQUEADO PELO HORÁRIO ESCOLAR"},
    {"SchoolBlockLiftedByBonus", 10, 0, 120, 0, "", "09:00-12:00",
     "school_hours_blocks = 1, schedule_bonus_limit = 30", ""},
    {"SchoolEndsExclusive", 12, 0, 120, 0, "", "09:00-12:00", "school_hours_blocks = 1", ""},
    {"SchoolEndNotAfterStart", 10, 0, 120, 0, "", "12:00-09:00", "school_hours_blocks = 1", ""},
    {"OutOfScheduleComesFirst", 7, 30, 120, 120, "08:00-20:00", "07:00-09:00",
     "school_hours_blocks = 1", "FORA DE HORÁRIO"},
};

class LockDecisionTest : public EngineTest, public ::testing::WithParamInterface<LockCase> {};

std::pair<std::string, std::string> split_window(const std::string& window) {
  return {window.substr(0, 5), window.substr(6)};
}

TEST_P(LockDecisionTest, LocksForTheFirstReasonThatAppliesOrPasses) {
  const LockCase& c = GetParam();
  const std::int64_t id = add_child("ana", c.limit);
  if (*c.user) set_user("ana", c.user);
  if (c.used) set_used_minutes(id, c.used);
  if (*c.window) {
    const auto [start, end] = split_window(c.window);
    set_window("user_schedules", id, 0, start, end);
  }
  if (*c.school) {
    const auto [start, end] = split_window(c.school);
    set_window("school_hours", id, 0, start, end);
  }
  set_time(c.hour, c.minute);
  const std::uint32_t session = pc.log_on("ana");

  run_cycles(1);

  if (std::string(c.reason).empty()) {
    EXPECT_EQ(disconnects(session), 0);
    EXPECT_EQ(count_lines_starting("[DEBUG-BLOQUEIO]"), 0);
    EXPECT_TRUE(engine.trackers().session_ok_seen.count("ana"));
  } else {
    EXPECT_EQ(disconnects(session), 1);
    EXPECT_EQ(count_lines_starting(std::string("[DEBUG-BLOQUEIO] motivo=") + c.reason + " "), 1);
    EXPECT_EQ(count_lines(std::string(c.reason) + " PARA 'ana'! A desconectar..."), 1);
    EXPECT_FALSE(engine.trackers().session_ok_seen.count("ana"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LockDecisionTest, ::testing::ValuesIn(kLockCases),
                         [](const auto& info) { return std::string(info.param.name); });

class AccountTurnTest : public EngineTest {};

TEST_F(AccountTurnTest, UnknownAndUnmonitoredAccountsAreLeftAlone) {
  sql("INSERT INTO users (username, is_monitored, limit_0) VALUES ('pai', 0, 0)");
  sql("INSERT INTO users (username, is_monitored, limit_0) VALUES ('avo', NULL, 0)");
  const std::uint32_t parent = pc.log_on("pai");
  const std::uint32_t grandparent = pc.log_on("avo", /*remote=*/true);
  run_cycles(6);
  EXPECT_EQ(disconnects(parent) + disconnects(grandparent), 0);
  EXPECT_TRUE(shown().empty());
  EXPECT_FALSE(engine.trackers().active_seconds_tracker.count("pai"));
}

TEST_F(AccountTurnTest, SessionNameFindsTheRowWhateverItsLetterCase) {
  add_child("ana", 120);
  set_used_minutes(user_id("ana"), 120);
  const std::uint32_t session = pc.log_on("ANA");
  run_cycles(1);
  EXPECT_EQ(count_lines("TEMPO ESGOTADO PARA 'ANA'! A desconectar..."), 1);
  EXPECT_EQ(disconnects(session), 1);
}

TEST_F(AccountTurnTest, DebugLineShowsStoredNumbersAndTimeLockClearsExtraTimeAndBonus) {
  const std::int64_t id = add_child("ana", 120);
  set_user("ana", "extra_time_minutes = 15, schedule_bonus_limit = 100");
  set_used_minutes(id, 135);
  const std::uint32_t session = pc.log_on("ana");
  run_cycles(1);
  EXPECT_EQ(count_lines("[DEBUG-BLOQUEIO] motivo=TEMPO ESGOTADO is_blocked_now=0 block_type=none "
                        "out_of_schedule=False time_is_up=True has_schedule_bonus=False "
                        "used_minutes=135 total_limit=135 extra_time=15 schedule_bonus_limit=100 "
                        "school_hours_exempt=False blocked_by_school_hours=False"),
            1);
  EXPECT_EQ(user_row("ana").integer("extra_time_minutes"), 0);
  EXPECT_EQ(user_row("ana").integer("schedule_bonus_limit"), 0);

  pc.reconnect(session);
  run_cycles(1);
  EXPECT_EQ(disconnects(session), 2) << "the time stays up without the extra time";
  EXPECT_EQ(count_lines_starting("[DEBUG-BLOQUEIO] motivo=TEMPO ESGOTADO is_blocked_now=0 "
                                 "block_type=none out_of_schedule=False time_is_up=True "
                                 "has_schedule_bonus=False used_minutes=135 total_limit=120 "),
            1);
}

TEST_F(AccountTurnTest, RealNumbersPrintAsStored) {
  const std::int64_t id = add_child("ana", 120);
  set_user("ana", "limit_0 = 60.5");
  set_used_minutes(id, 61);
  pc.log_on("ana");
  run_cycles(1);
  EXPECT_EQ(count_lines_starting("[DEBUG-BLOQUEIO] motivo=TEMPO ESGOTADO "), 1);
  EXPECT_EQ(count_lines("TEMPO ESGOTADO PARA 'ana'! A desconectar..."), 1);
  const auto lines = log_lines();
  const auto debug = std::find_if(lines.begin(), lines.end(),
                                  [](const auto& l) { return l.rfind("[DEBUG", 0) == 0; });
  ASSERT_NE(debug, lines.end());
  EXPECT_NE(debug->find(" total_limit=60.5 extra_time=0 "), std::string::npos) << *debug;
}

TEST_F(AccountTurnTest, ManualBlockAloneLeavesExtraTimeButScheduleLockWipesIt) {
  add_child("ana", 120);
  set_user("ana", "extra_time_minutes = 30, block_type = 'indefinite'");
  pc.log_on("ana");
  run_cycles(1);
  EXPECT_EQ(user_row("ana").integer("extra_time_minutes"), 30);

  add_child("bia", 120);
  set_user("bia", "extra_time_minutes = 30");
  set_window("user_schedules", user_id("bia"), 0, "11:00", "20:00");
  pc.log_on("bia", /*remote=*/true);
  run_cycles(1);
  EXPECT_EQ(count_lines("FORA DE HORÁRIO PARA 'bia'! A desconectar..."), 1);
  EXPECT_EQ(user_row("bia").integer("extra_time_minutes"), 0);
}

TEST_F(AccountTurnTest, UnusableStoredValuesFailTheCycle) {
  add_child("ana", 120);
  const std::uint32_t session = pc.log_on("ana");
  const char* lines[] = {"Erro inesperado no motor: o valor de limit_0 não é um número: 'muito'",
                         "Erro inesperado no motor: o valor de extra_time_minutes não é um número: "
                         "NULL",
                         "Erro inesperado no motor: user_schedules sem hora de início ou de fim "
                         "para o dia 0"};
  set_user("ana", "limit_0 = 'muito'");
  run_cycles(1);
  set_user("ana", "limit_0 = 0, extra_time_minutes = NULL");
  run_cycles(1);
  set_user("ana", "extra_time_minutes = 0");
  sql("INSERT INTO user_schedules (user_id, day_of_week, start_time, is_enabled) "
      "VALUES (?, 0, '08:00', 1)",
      {user_id("ana")});
  run_cycles(1);
  for (const char* line : lines) EXPECT_EQ(count_lines(line), 1) << line;
  EXPECT_EQ(disconnects(session), 0) << "the limit of 0 was never reached in a cycle";
}

// A "today" block without an end takes one from the day's window.
struct TodayBlockCase {
  int hour;
  const char* window;
  const char* expected_end;
};

TEST_F(AccountTurnTest, TodayBlockEndComesFromTheWindow) {
  const TodayBlockCase cases[] = {
      {10, "08:00-21:00", "21:00"},
      {7, "08:00-21:00", "08:00"},
      {22, "08:00-21:00", ""},
      {10, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.hour) + " " + c.window);
    sql("DELETE FROM users");
    sql("DELETE FROM user_schedules");
    const std::int64_t id = add_child("ana", 120);
    set_user("ana", "block_type = 'today'");
    if (*c.window) {
      const auto [start, end] = split_window(c.window);
      set_window("user_schedules", id, 0, start, end);
    }
    set_time(c.hour, 0);
    const std::uint32_t session = pc.log_on("ana");
    const int before = disconnects(session);
    run_cycles(1);
    EXPECT_EQ(user_row("ana").text("manual_block_until"), c.expected_end);
    EXPECT_EQ(user_row("ana").text("block_type"), "today");
    EXPECT_EQ(disconnects(session), before + 1) << "the block holds while its end is worked out";
    pc.log_off(session);
  }
}

TEST_F(AccountTurnTest, TodayBlockEndsAtItsTime) {
  add_child("ana", 120);
  set_user("ana", "block_type = 'today', manual_block_until = '10:30'");
  const std::uint32_t session = pc.log_on("ana");
  set_time(10, 29, 50);
  run_cycles(1);
  EXPECT_EQ(count_lines("BLOQUEIO ATIVO PARA 'ana'! A desconectar..."), 1);
  pc.reconnect(session);
  run_cycles(1);  // 10:30:00
  EXPECT_EQ(disconnects(session), 1);
  EXPECT_EQ(user_row("ana").text("block_type"), "none");
  EXPECT_EQ(user_row("ana").text("manual_block_until"), "");
}

TEST_F(AccountTurnTest, ManualBlockWarnsOnceThenLocksAfterAMinute) {
  add_child("ana", 120);
  const std::uint32_t session = pc.log_on("ana");
  run_cycles(1);  // 10:00:00, passes
  set_user("ana", "block_type = 'indefinite'");
  run_cycles(1);  // 10:00:10, warned
  EXPECT_EQ(count_lines("Bloqueio manual pedido para 'ana'. Aviso de 1 minuto enviado."), 1);
  EXPECT_EQ(shown(), (std::vector<Shown>{{session, "Quillmoor",
                                          "Os teus pais bloquearam o computador.\n\nO PC vai ser "
                                          "bloqueado em 1 minuto. Guarda o que estás a fazer!"}}));
  const auto seconds_at_warning = engine.trackers().active_seconds_tracker.at("ana");
  run_cycles(5);  // 10:00:20 to 10:01:00, within the minute
  EXPECT_EQ(disconnects(session), 0);
  EXPECT_EQ(engine.trackers().active_seconds_tracker.at("ana"), seconds_at_warning)
      << "the grace minute is not counted";
  run_cycles(1);  // 10:01:10, 60 seconds after the warning
  EXPECT_EQ(disconnects(session), 1);
  EXPECT_EQ(count_lines("BLOQUEIO ATIVO PARA 'ana'! A desconectar..."), 1);
  EXPECT_EQ(shown().size(), 1u);

  pc.log_on("ana");  // logging on again while blocked: locked at once
  run_cycles(1);
  EXPECT_EQ(disconnects(session), 2);
  EXPECT_EQ(shown().size(), 1u);
}

TEST_F(AccountTurnTest, BlockLiftedDuringTheGraceMinuteIsWarnedAgainNextTime) {
  add_child("ana", 120);
  const std::uint32_t session = pc.log_on("ana");
  run_cycles(1);
  set_user("ana", "block_type = 'indefinite'");
  run_cycles(1);
  set_user("ana", "block_type = 'none'");
  run_cycles(1);
  EXPECT_FALSE(engine.trackers().manual_block_warned_at.count("ana"));
  set_user("ana", "block_type = 'indefinite'");
  run_cycles(1);
  EXPECT_EQ(count_lines("Bloqueio manual pedido para 'ana'. Aviso de 1 minuto enviado."), 2);
  EXPECT_EQ(disconnects(session), 0);
}

TEST_F(AccountTurnTest, ParentsMessageIsShownTrimmedOnceEvenToALockedSession) {
  add_child("ana", 120);
  set_used_minutes(user_id("ana"), 120);
  set_user("ana", "instant_message = '  Janta às 8!  '");
  const std::uint32_t session = pc.log_on("ana");
  run_cycles(1);
  EXPECT_EQ(shown(), (std::vector<Shown>{{session, "Mensagem dos Pais", "Janta às 8!"}}));
  EXPECT_EQ(count_lines("A enviar mensagem instantânea para 'ana'..."), 1);
  EXPECT_EQ(disconnects(session), 1);
  EXPECT_EQ(user_row("ana").text("instant_message"), "");
  pc.reconnect(session);
  run_cycles(1);
  EXPECT_EQ(shown().size(), 1u);
}

TEST_F(AccountTurnTest, SixCyclesCountAMinuteAndWokenCyclesCountNothing) {
  const std::int64_t id = add_child("ana", 120);
  pc.log_on("ana");
  run_cycles(4);
  run_woken_cycle();  // counts its 10 seconds; its wait ends at once
  for (int i = 0; i < 20; ++i) run_woken_cycle();
  run_cycles(1);  // woken as well
  EXPECT_EQ(used_minutes(id), std::nullopt);
  EXPECT_EQ(engine.trackers().active_seconds_tracker.at("ana"), 50);
  run_cycles(1);
  EXPECT_EQ(used_minutes(id), 1);
  EXPECT_EQ(count_lines("Conta monitorizada: ana -> 1/120 min."), 1);
}

TEST_F(AccountTurnTest, TwoSessionsOfOneUserCountTwentySecondsPerCycle) {
  const std::int64_t id = add_child("ana", 120);
  pc.log_on("ana");
  pc.log_on("ana", /*remote=*/true);
  run_cycles(3);
  EXPECT_EQ(used_minutes(id), 1);
  run_cycles(3);
  EXPECT_EQ(used_minutes(id), 2);
}

TEST_F(AccountTurnTest, SecondsCarryOverALogoff) {
  const std::int64_t id = add_child("ana", 120);
  const std::uint32_t session = pc.log_on("ana");
  run_cycles(4);
  pc.log_off(session);
  run_cycles(10);
  EXPECT_EQ(engine.trackers().active_seconds_tracker.at("ana"), 40);
  pc.log_on("ana");
  run_cycles(2);
  EXPECT_EQ(used_minutes(id), 1);
}

TEST_F(AccountTurnTest, RemainingTimeWarningsThenTheLimitLock) {
  const std::int64_t id = add_child("ana", 120);
  set_used_minutes(id, 104);
  const std::uint32_t session = pc.log_on("ana");
  run_cycles(6 * 15);  // 119 minutes used
  EXPECT_EQ(shown_texts(), (std::vector<std::string>{"O teu tempo acaba em 15 minutos!",
                                                     "O teu tempo acaba em 5 minutos! Guarda o "
                                                     "que estás a fazer.",
                                                     "Aviso Final: O computador vai bloquear em 1 "
                                                     "minuto!"}));
  EXPECT_EQ(disconnects(session), 0);
  run_cycles(6);
  EXPECT_EQ(used_minutes(id), 120);
  EXPECT_EQ(count_lines("LIMITE ATINGIDO PARA 'ana'! A bloquear..."), 1);
  EXPECT_EQ(disconnects(session), 1);
  EXPECT_EQ(shown().back().title, "Quillmoor");

  pc.log_on("ana");  // back again: locked by the decision, counting nothing
  run_cycles(6);
  EXPECT_EQ(disconnects(session), 2);
  EXPECT_EQ(used_minutes(id), 120);
}

TEST_F(AccountTurnTest, WarningsCountTowardsTheBonusWhileItHolds) {
  const std::int64_t id = add_child("ana", 60);
  set_user("ana", "schedule_bonus_limit = 130");
  set_used_minutes(id, 114);
  set_window("user_schedules", id, 0, "08:00", "20:00");
  set_time(21, 0);
  pc.log_on("ana");
  run_cycles(6);
  EXPECT_EQ(used_minutes(id), 115);
  EXPECT_EQ(shown_texts(), std::vector<std::string>{"O teu tempo acaba em 15 minutos!"});
}

TEST_F(AccountTurnTest, AllowTimeKeepsCountingWithoutWarningsOrLock) {
  const std::int64_t id = add_child("ana", 60);
  set_user("ana", "block_type = 'allow_time'");
  set_used_minutes(id, 70);
  const std::uint32_t session = pc.log_on("ana");
  run_cycles(12);
  EXPECT_EQ(used_minutes(id), 72);
  EXPECT_EQ(count_lines("Conta monitorizada: ana -> 72/60 min."), 1);
  EXPECT_TRUE(shown().empty());
  EXPECT_EQ(disconnects(session), 0);
}

TEST_F(AccountTurnTest, ExemptSchoolHoursCountNothingAndBreakContinuousUse) {
  const std::int64_t id = add_child("ana", 120);
  set_used_minutes(id, 119);
  set_window("school_hours", id, 0, "09:00", "12:00");
  const std::uint32_t session = pc.log_on("ana");
  run_cycles(12);
  EXPECT_EQ(used_minutes(id), 119);
  EXPECT_EQ(count_lines("Horário Escolar ativo para 'ana' — minuto não contado para o limite "
                        "diário."),
            2);
  EXPECT_TRUE(shown().empty());
  EXPECT_EQ(disconnects(session), 0);
  EXPECT_EQ(engine.trackers().continuous_minutes("ana"), 0);
}

TEST_F(AccountTurnTest, RestBreakWarnsAtTheHourLocksAMinuteLaterAndRunsTenMinutes) {
  const std::int64_t id = add_child("ana", 600);
  set_user("ana", "break_lock_enabled = 1");
  const std::uint32_t session = pc.log_on("ana");
  run_cycles(6 * 60);
  EXPECT_EQ(shown(),
            (std::vector<Shown>{{session, "\u23F0 Aviso de Descanso",
                                 "Estás ao computador continuamente há 1 hora(s)!\n\nO PC vai "
                                 "bloquear automaticamente em 1 minuto e ficará bloqueado durante "
                                 "10 minutos. Faz uma pausa!"}}));
  EXPECT_EQ(count_lines("Aviso de descanso enviado para 'ana'. Bloqueio em 1 minuto."), 1);
  EXPECT_EQ(disconnects(session), 0);

  run_cycles(6);
  EXPECT_EQ(count_lines("BLOQUEIO POR DESCANSO para 'ana'! A desconectar durante 10 minutos..."),
            1);
  EXPECT_EQ(disconnects(session), 1);
  const double end = pc.clock().now() - 10 + 600;  // the lock fell in the last cycle
  EXPECT_DOUBLE_EQ(user_row("ana").real("break_locked_until_ts"), end);
  EXPECT_EQ(used_minutes(id), 61);

  pc.log_on("ana");  // back at once: held out
  run_cycles(1);
  EXPECT_EQ(count_lines("PAUSA OBRIGATÓRIA para 'ana' (10 min restantes). A desconectar..."), 1);
  EXPECT_EQ(disconnects(session), 2);

  pc.clock().set_now(end - 5);
  pc.log_on("ana");
  run_cycles(1);
  EXPECT_EQ(count_lines("PAUSA OBRIGATÓRIA para 'ana' (1 min restantes). A desconectar..."), 1);
  pc.log_on("ana");
  run_cycles(1);  // the break is over
  EXPECT_EQ(count_lines("Pausa obrigatória de 'ana' terminou. A retomar monitorização."), 1);
  EXPECT_EQ(disconnects(session), 3);
  EXPECT_EQ(user_row("ana").real("break_locked_until_ts"), 0);
  EXPECT_EQ(engine.trackers().continuous_minutes("ana"), 0);
}

TEST_F(AccountTurnTest, RestBreakCancelledFromThePanel) {
  add_child("ana", 600);
  set_user("ana", "break_lock_enabled = 1");
  const std::uint32_t session = pc.log_on("ana");
  run_cycles(6 * 61);
  ASSERT_EQ(disconnects(session), 1);
  set_user("ana", "break_locked_until_ts = 0");
  pc.log_on("ana");
  run_cycles(1);
  EXPECT_EQ(count_lines("Pausa obrigatória de 'ana' cancelada manualmente. A retomar "
                        "monitorização."),
            1);
  EXPECT_EQ(disconnects(session), 1);
  EXPECT_FALSE(engine.trackers().break_locked_until.count("ana"));
}

TEST_F(AccountTurnTest, RunningRestBreakHoldsDespiteAnUnusableBonus) {
  add_child("ana", 600);
  set_user("ana", "break_lock_enabled = 1");
  const std::uint32_t session = pc.log_on("ana");
  run_cycles(6 * 61);
  ASSERT_EQ(disconnects(session), 1);
  set_user("ana", "schedule_bonus_limit = 'muito'");
  const std::string failure =
      "Erro inesperado no motor: o valor de schedule_bonus_limit não é um número: 'muito'";

  pc.log_on("ana");
  run_cycles(1);
  EXPECT_EQ(count_lines("PAUSA OBRIGATÓRIA para 'ana' (10 min restantes). A desconectar..."), 1);
  EXPECT_EQ(disconnects(session), 2);
  EXPECT_EQ(count_lines(failure), 0);

  pc.clock().set_now(engine.trackers().break_locked_until.at("ana"));
  pc.log_on("ana");
  run_cycles(1);  // the break is over: the bonus is read, and fails the turn
  EXPECT_EQ(count_lines("Pausa obrigatória de 'ana' terminou. A retomar monitorização."), 1);
  EXPECT_EQ(count_lines(failure), 1);
  EXPECT_EQ(user_row("ana").real("break_locked_until_ts"), 0);
  EXPECT_EQ(disconnects(session), 2);
}

TEST_F(AccountTurnTest, RestWarningsWithoutLockEveryHour) {
  add_child("ana", 600);
  pc.log_on("ana");
  run_cycles(6 * 180);
  EXPECT_EQ(shown_texts(), (std::vector<std::string>{
                               t("msg_break_warn", "pt", {{"horas", "1"}}),
                               t("msg_break_warn", "pt", {{"horas", "2"}}),
                               t("msg_break_warn", "pt", {{"horas", "3"}}),
                           }));
  EXPECT_EQ(count_lines_starting("BLOQUEIO POR DESCANSO"), 0);
}

TEST_F(AccountTurnTest, DailyReminderWaitsForTheWindowAndSchoolAndShowsOncePerDay) {
  const std::int64_t id = add_child("ana", 600);
  set_user("ana", "daily_reminder = ' Arruma o quarto '");
  set_window("user_schedules", id, 0, "07:00", "22:00");
  set_window("school_hours", id, 0, "08:00", "13:00");
  set_time(6, 30);
  set_user("ana", "block_type = 'allow_early'");  // may use the PC before the window
  pc.log_on("ana");
  run_cycles(1);
  EXPECT_TRUE(shown().empty()) << "before the window opens";
  set_time(12, 0);
  run_cycles(1);
  EXPECT_TRUE(shown().empty()) << "during school hours";
  set_time(13, 0);
  run_cycles(3);
  EXPECT_EQ(shown_texts(), std::vector<std::string>{"Arruma o quarto"});
  EXPECT_EQ(shown().at(0).title, "Lembrete Diário");
  EXPECT_EQ(count_lines("A enviar lembrete diário para 'ana'..."), 1);
  EXPECT_EQ(user_row("ana").text("last_reminder_date"), "2026-03-02");

  set_local_time(2026, 3, 3, 13, 0);
  run_cycles(1);
  EXPECT_EQ(shown().size(), 2u) << "the next day";
}

TEST_F(AccountTurnTest, BlankReminderOrMessageIsNeverShown) {
  add_child("ana", 600);
  pc.log_on("ana");
  for (const std::string blank : {"   ", "\u3000\u00A0\u3000", "\u00A0\t\u2028"}) {
    SCOPED_TRACE(blank);
    set_user("ana", "daily_reminder = '" + blank + "', instant_message = '" + blank + "'");
    run_cycles(3);
    EXPECT_TRUE(shown().empty());
  }
  EXPECT_EQ(count_lines("A enviar lembrete diário para 'ana'..."), 0);
  EXPECT_EQ(count_lines("A enviar mensagem instantânea para 'ana'..."), 0);
}

TEST_F(AccountTurnTest, FirstCycleAfterMidnightCountsUnderTheNewDate) {
  const std::int64_t id = add_child("ana", 120);
  set_used_minutes(id, 50);
  set_time(23, 59, 0);
  pc.log_on("ana");
  run_cycles(3);  // 23:59:00 to 23:59:20, 30 seconds
  const int continuous_before = engine.trackers().continuous_minutes("ana");
  set_local_time(2026, 3, 3, 0, 0, 5);
  run_cycles(3);
  EXPECT_EQ(used_minutes(id), 50);
  EXPECT_EQ(used_minutes(id, "2026-03-03"), 1);
  EXPECT_EQ(engine.trackers().continuous_minutes("ana"), continuous_before + 1);
}

}  // namespace
}  // namespace engine
