// The parents' power requests: how a stored request is read, the tools and
// texts it gives, and whole cycles on the simulated PC, which shuts down,
// restarts and suspends as the tools ask.
#include "monitor/engine/power_commands.h"

#include <gtest/gtest.h>

#include "monitor/engine/testing/engine_fixture.h"

namespace engine {
namespace {

using Argv = std::vector<std::string>;

TEST(PowerRequest, IsTrimmedAndLowerCasedBeforeItIsRecognised) {
  struct Case {
    const char* stored;
    const char* taken;
    PowerRequest request;
  };
  const Case cases[] = {
      {"shutdown", "shutdown", PowerRequest::kShutdown},
      {"  SHUTDOWN \r\n", "shutdown", PowerRequest::kShutdown},
      {"Restart", "restart", PowerRequest::kRestart},
      {"\tsuspend ", "suspend", PowerRequest::kSuspend},
      {"\u00A0SusPend\u3000", "suspend", PowerRequest::kSuspend},
      {"hibernate", "hibernate", PowerRequest::kUnknown},
      {"Shut Down", "shut down", PowerRequest::kUnknown},
      {"restart!", "restart!", PowerRequest::kUnknown},
      {"   ", "", PowerRequest::kUnknown},
      {"ÉTEINDRE", "Éteindre", PowerRequest::kUnknown},
  };
  for (const Case& c : cases) {
    const std::string taken = taken_power_request(c.stored);
    EXPECT_EQ(taken, c.taken) << c.stored;
    EXPECT_EQ(power_request(taken), c.request) << c.stored;
  }
}

TEST(PowerRequest, ToolsAndTextsByPresenceAndLanguage) {
  const std::string shutdown_pt = "O computador vai encerrar num minuto a pedido dos teus pais.";
  const std::string restart_pt = "O computador vai reiniciar num minuto a pedido dos teus pais.";
  struct Case {
    PowerRequest request;
    bool anyone_active;
    const char* lang;
    Argv argv;
  };
  const Case cases[] = {
      {PowerRequest::kShutdown, false, "en", {"shutdown", "/s", "/t", "0"}},
      {PowerRequest::kShutdown, false, "pt", {"shutdown", "/s", "/t", "0"}},
      {PowerRequest::kRestart, false, "en", {"shutdown", "/r", "/t", "0"}},
      {PowerRequest::kShutdown,
       true,
       "en",
       {"shutdown", "/s", "/t", "60", "/c",
        "The computer will shut down in one minute at your parents request."}},
      {PowerRequest::kRestart,
       true,
       "en",
       {"shutdown", "/r", "/t", "60", "/c",
        "The computer will restart in one minute at your parents request."}},
      {PowerRequest::kShutdown, true, "pt", {"shutdown", "/s", "/t", "60", "/c", shutdown_pt}},
      {PowerRequest::kRestart, true, "pt", {"shutdown", "/r", "/t", "60", "/c", restart_pt}},
      {PowerRequest::kShutdown, true, "es", {"shutdown", "/s", "/t", "60", "/c", shutdown_pt}},
      {PowerRequest::kRestart, true, "EN", {"shutdown", "/r", "/t", "60", "/c", restart_pt}},
      {PowerRequest::kRestart, true, "", {"shutdown", "/r", "/t", "60", "/c", restart_pt}},
      {PowerRequest::kSuspend, true, "en", {}},
      {PowerRequest::kSuspend, false, "pt", {}},
      {PowerRequest::kUnknown, true, "pt", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(power_tool_argv(c.request, c.anyone_active, c.lang), c.argv)
        << static_cast<int>(c.request) << " " << c.anyone_active << " " << c.lang;
  }
}

class PowerCycleTest : public testing::EngineTest {
 protected:
  void add_parent(const std::string& username) {
    sql("INSERT INTO users (username, is_monitored) VALUES (?, 0)", {username});
  }
  void request(const std::string& username, const std::string& command) {
    sql("UPDATE users SET power_command = ? WHERE username = ?", {command, username});
  }
  std::string stored_request(const std::string& username) {
    return user_row(username).text("power_command");
  }
  static bool is_power_tool(const platform::sim::SimAction& action) {
    return action.kind == "suspend" ||
           (action.kind == "run_tool" && action.args.at(0) == "shutdown");
  }
  // The power tools started, a suspend as {"suspend"} (the application
  // scan's task lists left out).
  std::vector<Argv> tools() {
    std::vector<Argv> started;
    for (const auto& action : pc.recorder().actions()) {
      if (!is_power_tool(action)) continue;
      started.push_back(action.kind == "suspend" ? Argv{"suspend"} : action.args);
    }
    return started;
  }
  // The simulated times at which each was started.
  std::vector<double> tool_times() {
    std::vector<double> times;
    for (const auto& action : pc.recorder().actions()) {
      if (is_power_tool(action)) times.push_back(action.time);
    }
    return times;
  }
  platform::sim::SimMachine machine() {
    return pc.state().run([](platform::sim::SimMachine& m) { return m; });
  }
  bool anyone_logged_on() {
    for (const auto& s : pc.sessions_snapshot()) {
      if (!s.user.empty()) return true;
    }
    return false;
  }
  // Makes every clearing of a request fail, as a database that refuses the
  // write would.
  void refuse_clearing() {
    sql("CREATE TRIGGER refuse_clearing BEFORE UPDATE OF power_command ON users "
        "WHEN NEW.power_command = '' BEGIN SELECT RAISE(ABORT, 'escrita recusada'); END");
  }
};

TEST_F(PowerCycleTest, NobodyActiveShutsDownAtOnceOnAParentsRequest) {
  add_parent("pai");
  request("pai", "  Shutdown ");
  run_cycles(1);
  EXPECT_NE(console().find(
                "[10:00:00] A executar comando de energia 'shutdown' pedido na conta 'pai'...\n"),
            std::string::npos)
      << console();
  EXPECT_EQ(tools(), (std::vector<Argv>{{"shutdown", "/s", "/t", "0"}}));
  EXPECT_EQ(stored_request("pai"), "");
  EXPECT_FALSE(machine().is_on());
  run_cycles(2);
  EXPECT_EQ(tools().size(), 1u) << "cleared, so carried out once";
}

TEST_F(PowerCycleTest, RestartWithNobodyActiveComesBackWithNoOneLoggedOn) {
  add_parent("pai");
  request("pai", "RESTART");
  run_cycles(1);
  EXPECT_EQ(tools(), (std::vector<Argv>{{"shutdown", "/r", "/t", "0"}}));
  EXPECT_TRUE(machine().is_on());
  EXPECT_EQ(machine().boot_count, 2);
  EXPECT_EQ(stored_request("pai"), "");
}

// A child signed in: the shutdown is announced in the cycle's language and
// comes 60 simulated seconds later; her session is enforced meanwhile.
struct AnnouncedCase {
  const char* name;
  std::uint16_t system_language;
  const char* stored_language;  // global_settings 'language', or none
  const char* text;
};

void PrintTo(const AnnouncedCase& c, std::ostream* out) { *out << c.name; }

constexpr AnnouncedCase kAnnouncedCases[] = {
    {"PortugueseSystem", 0x0816, nullptr,
     "O computador vai encerrar num minuto a pedido dos teus pais."},
    {"EnglishSystem", 0x0409, nullptr,
     "The computer will shut down in one minute at your parents request."},
    {"StoredPortuguese", 0x0409, "pt",
     "O computador vai encerrar num minuto a pedido dos teus pais."},
    {"StoredEnglish", 0x0816, "en",
     "The computer will shut down in one minute at your parents request."},
    {"StoredGerman", 0x0409, "de", "O computador vai encerrar num minuto a pedido dos teus pais."},
};

class AnnouncedShutdownTest : public PowerCycleTest,
                              public ::testing::WithParamInterface<AnnouncedCase> {};

TEST_P(AnnouncedShutdownTest, ChildIsWarnedAndThePcGoesOffAMinuteLater) {
  const AnnouncedCase& c = GetParam();
  pc.set_system_ui_language(c.system_language);
  if (c.stored_language) {
    sql("INSERT INTO global_settings (key, value) VALUES ('language', ?)", {c.stored_language});
  }
  const std::int64_t ana = add_child("ana", 120);
  request("ana", "shutdown");
  pc.log_on("ana");
  const double asked = pc.clock().now();

  run_cycles(5);  // the last one 40 seconds later, its wait to 50
  EXPECT_EQ(tools(), (std::vector<Argv>{{"shutdown", "/s", "/t", "60", "/c", c.text}}));
  EXPECT_EQ(stored_request("ana"), "");
  EXPECT_EQ(machine().scheduled_shutdown->comment, c.text);
  EXPECT_TRUE(anyone_logged_on());
  run_cycles(1);
  EXPECT_EQ(used_minutes(ana), 1) << "her session was counted meanwhile";
  EXPECT_FALSE(machine().is_on());
  EXPECT_EQ(machine().off_since, asked + 60);
  EXPECT_FALSE(anyone_logged_on());
  run_cycles(1);
  EXPECT_EQ(tools().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Languages, AnnouncedShutdownTest, ::testing::ValuesIn(kAnnouncedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PowerCycleTest, TwoRequestsInOneCycleAreCarriedOutInTurn) {
  const std::int64_t ana = add_child("ana", 120);
  add_parent("pai");
  request("ana", "Suspend");
  request("pai", " restart ");
  pc.log_on("ana");
  const double start = pc.clock().now();
  run_cycles(1);
  EXPECT_EQ(count_lines("A executar comando de energia 'suspend' pedido na conta 'ana'..."), 1);
  EXPECT_EQ(count_lines("A executar comando de energia 'restart' pedido na conta 'pai'..."), 1);
  EXPECT_EQ(tools(),
            (std::vector<Argv>{{"suspend"},
                               {"shutdown", "/r", "/t", "60", "/c",
                                "O computador vai reiniciar num minuto a pedido dos teus pais."}}));
  EXPECT_EQ(tool_times(), (std::vector<double>{start + 3, start + 3}))
      << "the suspend waits 3 seconds; the restart follows it";
  EXPECT_EQ(stored_request("ana"), "");
  EXPECT_EQ(stored_request("pai"), "");
  EXPECT_EQ(machine().suspend_count, 1);
  EXPECT_TRUE(anyone_logged_on()) << "a suspend keeps the sessions";
  EXPECT_EQ(used_minutes(ana), std::nullopt) << "not a whole minute yet";
}

TEST_F(PowerCycleTest, UnrecognisedRequestIsLoggedAndClearedWithoutATool) {
  add_child("ana", 120);
  request("ana", " Hibernate ");
  run_cycles(1);
  EXPECT_EQ(count_lines("A executar comando de energia 'hibernate' pedido na conta 'ana'..."), 1);
  EXPECT_TRUE(tools().empty());
  EXPECT_EQ(stored_request("ana"), "");
}

// A clearing that fails leaves the request in place and runs nothing, so a
// request is never carried out without being cleared first; the session's
// turn in the same cycle goes on, and a later cycle carries it out once.
TEST_F(PowerCycleTest, RequestWhoseClearingFailsIsNotCarriedOutUntilItIsCleared) {
  add_child("ana", 120);
  add_parent("pai");
  request("pai", "shutdown");
  refuse_clearing();
  pc.log_on("ana");
  run_cycles(3);
  EXPECT_EQ(count_lines("Aviso: não foi possível limpar o comando de energia 'shutdown' da conta "
                        "'pai' (escrita recusada); fica para o próximo ciclo."),
            3);
  EXPECT_EQ(count_lines("Erro inesperado no motor: escrita recusada"), 0);
  EXPECT_TRUE(tools().empty());
  EXPECT_EQ(stored_request("pai"), "shutdown");
  EXPECT_EQ(engine.trackers().active_seconds_tracker.at("ana"), 30) << "ana's turns went on";

  sql("DROP TRIGGER refuse_clearing");
  run_cycles(2);
  const Argv delayed = {"shutdown", "/s",
                        "/t",       "60",
                        "/c",       "O computador vai encerrar num minuto a pedido dos teus pais."};
  EXPECT_EQ(tools(), (std::vector<Argv>{delayed}));
  EXPECT_EQ(stored_request("pai"), "");
}

TEST_F(PowerCycleTest, SuspendWhoseClearingFailsIsNotCarriedOut) {
  add_parent("pai");
  request("pai", "suspend");
  refuse_clearing();
  const double start = pc.clock().now();
  run_cycles(2);
  EXPECT_EQ(count_lines("Aviso: não foi possível limpar o comando de energia 'suspend' da conta "
                        "'pai' (escrita recusada); fica para o próximo ciclo."),
            2);
  EXPECT_TRUE(tools().empty());
  EXPECT_DOUBLE_EQ(pc.clock().now(), start + 20) << "no pause either";
  sql("DROP TRIGGER refuse_clearing");
  run_cycles(1);
  EXPECT_EQ(tools().size(), 1u);
  EXPECT_EQ(stored_request("pai"), "");
}

// A request is cleared before it is carried out, so one whose tool or
// suspend fails is logged once and never carried out again.
struct FailedCase {
  const char* name;
  const char* command;
  platform::sim::SimFailure failure;
  bool started;  // whether the tool or suspend was started at all
  std::vector<std::string> lines;
};

void PrintTo(const FailedCase& c, std::ostream* out) { *out << c.name; }

using platform::sim::SimFailure;
using platform::sim::SimOp;

const FailedCase kFailedCases[] = {
    {"NotStarted",
     "shutdown",
     {SimOp::kToolStart, "shutdown"},
     false,
     {"Aviso: não foi possível executar o comando de energia 'shutdown': CreateProcessW: The "
      "system cannot find the file specified. (2)"}},
    {"ExitsWithAnError",
     "restart",
     {SimOp::kToolExit, "shutdown"},
     true,
     {"Aviso: o comando de energia 'restart' falhou (código 1)."}},
    {"Hangs",
     "shutdown",
     {SimOp::kToolHang, "shutdown"},
     true,
     {"Aviso: a ferramenta 'shutdown' não terminou em 30 s e foi terminada.",
      "Aviso: o comando de energia 'shutdown' falhou (código 1460)."}},
    {"SuspendFails",
     "suspend",
     SimFailure(SimOp::kSuspend),
     false,
     {"Aviso: não foi possível suspender o computador: SetSuspendState: Access is denied. (5)"}},
};

class FailedPowerCommandTest : public PowerCycleTest,
                               public ::testing::WithParamInterface<FailedCase> {};

TEST_P(FailedPowerCommandTest, IsLoggedAndNotRetried) {
  const FailedCase& c = GetParam();
  add_parent("pai");
  request("pai", c.command);
  pc.fail_next(c.failure, 5);
  run_cycles(3);
  for (const std::string& line : c.lines) EXPECT_EQ(count_lines(line), 1) << line;
  EXPECT_EQ(stored_request("pai"), "");
  EXPECT_TRUE(machine().is_on());
  EXPECT_EQ(machine().suspend_count, 0);
  EXPECT_EQ(tools().size(), c.started ? 1u : 0u) << "started once at most";
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedPowerCommandTest, ::testing::ValuesIn(kFailedCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine
