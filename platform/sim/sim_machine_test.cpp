#include "platform/sim/sim_machine.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace platform::sim {
namespace {

constexpr auto kActive = SessionState::kActive;
constexpr auto kDisconnected = SessionState::kDisconnected;
constexpr auto kListen = SessionState::kListen;

// The sessions every new machine has.
const SimSession kServices{0, "Services", kDisconnected, ""};
const SimSession kListener{65536, "RDP-Tcp", kListen, ""};

TEST(SimMachine, NewMachineHasTheSystemSessionsAndBuiltInAccounts) {
  const SimMachine m;
  EXPECT_EQ(m.sessions, (std::vector<SimSession>{kServices, kListener}));
  std::vector<std::string> names;
  for (const SimAccount& a : m.accounts) {
    EXPECT_FALSE(a.full_name) << a.name;
    EXPECT_TRUE(a.local) << a.name;
    names.push_back(a.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Administrator", "DefaultAccount", "Guest",
                                             "WDAGUtilityAccount"}));
  EXPECT_EQ(m.system_ui_language, 0x0816);
  EXPECT_EQ(m.user_ui_language, 0x0816);
}

TEST(SimMachine, LogOnRules) {
  struct Case {
    const char* name;
    std::function<void(SimMachine&)> steps;
    std::vector<SimSession> expected;  // besides sessions 0 and 65536
  };
  const Case cases[] = {
      {"a local log-on opens a console session",
       [](SimMachine& m) { EXPECT_EQ(m.log_on("ana"), 1u); },
       {{1, "Console", kActive, "ana"}}},
      {"a remote log-on opens an RDP session",
       [](SimMachine& m) { EXPECT_EQ(m.log_on("rui", true), 1u); },
       {{1, "RDP-Tcp#1", kActive, "rui"}}},
      {"a second user at the console disconnects the first (fast user switching)",
       [](SimMachine& m) {
         m.log_on("ana");
         EXPECT_EQ(m.log_on("rui"), 2u);
       },
       {{1, "Console", kDisconnected, "ana"}, {2, "Console", kActive, "rui"}}},
      {"switching back reconnects the first session under its id",
       [](SimMachine& m) {
         m.log_on("ana");
         m.log_on("rui");
         EXPECT_EQ(m.log_on("ana"), 1u);
       },
       {{1, "Console", kActive, "ana"}, {2, "Console", kDisconnected, "rui"}}},
      {"a remote log-on leaves the console as it is",
       [](SimMachine& m) {
         m.log_on("ana");
         m.log_on("rui", true);
       },
       {{1, "Console", kActive, "ana"}, {2, "RDP-Tcp#2", kActive, "rui"}}},
      {"a disconnected user logging on remotely is reconnected over RDP",
       [](SimMachine& m) {
         m.log_on("ana");
         EXPECT_TRUE(m.disconnect(1));
         EXPECT_EQ(m.log_on("ana", true), 1u);
       },
       {{1, "RDP-Tcp#1", kActive, "ana"}}},
      {"logging on again at the console keeps the session",
       [](SimMachine& m) {
         m.log_on("ana");
         EXPECT_EQ(m.log_on("ana"), 1u);
       },
       {{1, "Console", kActive, "ana"}}},
      {"after a log-off the next log-on gets a new id",
       [](SimMachine& m) {
         m.log_on("ana");
         EXPECT_TRUE(m.log_off(1));
         EXPECT_EQ(m.log_on("ana"), 2u);
       },
       {{2, "Console", kActive, "ana"}}},
      {"disconnect keeps the user; reconnect at the console takes it",
       [](SimMachine& m) {
         m.log_on("ana");
         m.log_on("rui");
         EXPECT_TRUE(m.reconnect(1));
       },
       {{1, "Console", kActive, "ana"}, {2, "Console", kDisconnected, "rui"}}},
      {"a raw session moves the next id past it",
       [](SimMachine& m) {
         m.add_session(5, "Console", kActive, "");
         EXPECT_EQ(m.log_on("ana", true), 6u);
       },
       {{5, "Console", kActive, ""}, {6, "RDP-Tcp#6", kActive, "ana"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimMachine m;
    c.steps(m);
    std::vector<SimSession> expected{kServices};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    expected.push_back(kListener);
    EXPECT_EQ(m.sessions, expected);
  }
}

TEST(SimMachine, SessionControlsOnMissingOrSystemSessions) {
  SimMachine m;
  EXPECT_FALSE(m.log_off(7));
  EXPECT_FALSE(m.disconnect(7));
  EXPECT_FALSE(m.reconnect(7));
  EXPECT_TRUE(m.disconnect(65536)) << "a listener exists, but is not connected";
  EXPECT_EQ(m.sessions, (std::vector<SimSession>{kServices, kListener}));
  EXPECT_EQ(m.log_on("ana"), 1u) << "the services session is no one's to reconnect";
}

TEST(SimMachine, AccountControls) {
  SimMachine m;
  m.accounts.clear();
  m.add_account("ana", "Ana Silva");
  m.add_account("CORP\\rui", std::nullopt, false);
  m.add_account("ana", std::nullopt);  // replaces, in place
  m.add_account("bea");
  EXPECT_TRUE(m.set_full_name("bea", "Beatriz"));
  EXPECT_FALSE(m.set_full_name("nobody", "X"));
  EXPECT_TRUE(m.remove_account("CORP\\rui"));
  EXPECT_FALSE(m.remove_account("CORP\\rui"));
  EXPECT_EQ(m.accounts,
            (std::vector<SimAccount>{{"ana", std::nullopt, true}, {"bea", "Beatriz", true}}));
}

TEST(SimMachine, InjectedFailuresAreUsedUpOneCallAtATime) {
  SimMachine m;
  const SimFailure tsdiscon(SimOp::kToolExit, "tsdiscon");
  m.fail_next(SimOp::kQueryUserName, 2);
  m.fail_next(tsdiscon);
  EXPECT_TRUE(m.take_failure(SimOp::kQueryUserName));
  EXPECT_TRUE(m.take_failure(SimOp::kQueryUserName));
  EXPECT_FALSE(m.take_failure(SimOp::kQueryUserName));
  EXPECT_FALSE(m.take_failure(SimOp::kEnumerateSessions));
  EXPECT_FALSE(m.take_failure({SimOp::kToolStart, "tsdiscon"})) << "another operation";
  EXPECT_FALSE(m.take_failure({SimOp::kToolExit, "tasklist"})) << "another program";
  m.fail_next(tsdiscon, 0);
  EXPECT_FALSE(m.take_failure(tsdiscon)) << "a count of 0 clears the failure";
  EXPECT_TRUE(m.failures.empty());
}

TEST(SimMachine, EveryFailureRoundTripsThroughItsName) {
  for (const SimOpName& row : kSimOpNames) {
    const SimFailure failure = row.per_program ? SimFailure(row.op, "tsdiscon") : row.op;
    const std::string name = failure_name(failure);
    EXPECT_EQ(name, std::string(row.name) + (row.per_program ? ":tsdiscon" : "")) << row.name;
    EXPECT_EQ(failure_from_name(name), failure) << name;
  }
}

TEST(SimMachine, FailureOperationNames) {
  for (const char* name : {"enumerate_sessions", "send_message", "user_default_ui_language",
                           "fill_random", "set_thread_execution_state", "tool:tsdiscon",
                           "tool:tasklist", "tool_start:tsdiscon", "tool:my tool"}) {
    EXPECT_TRUE(failure_from_name(name)) << name;
  }
  for (const char* name :
       {"", "tool:", "enumerate", "Send_Message", "send_message:", "send_message:tsdiscon", "tool",
        "tool_start", "tool:TSDISCON", "tool:tsdiscon.exe", "tool:C:\\Windows\\tsdiscon",
        "tool:bin/tsdiscon", "fill_random ", "tools:tsdiscon"}) {
    EXPECT_FALSE(failure_from_name(name)) << name;
  }
}

TEST(SimMachine, FailuresNamingNoCallThatCanTakeThemAreRefused) {
  const std::function<SimFailure()> cases[] = {
      [] { return SimFailure(SimOp::kToolExit); },
      [] { return SimFailure(SimOp::kToolStart); },
      [] { return SimFailure(SimOp::kSendMessage, "tsdiscon"); },
      [] { return SimFailure(SimOp::kToolExit, ""); },
      [] { return SimFailure(SimOp::kToolExit, "TSDISCON"); },
      [] { return SimFailure(SimOp::kToolExit, "tsdiscon.exe"); },
      [] { return SimFailure(SimOp::kToolExit, "C:\\Windows\\tsdiscon"); },
  };
  for (const auto& make : cases) EXPECT_THROW(make(), std::invalid_argument);
}

TEST(SimMachine, ToolNameIsTheFileNameInLowerCaseWithoutExe) {
  struct Case {
    const char* path;
    const char* name;
  };
  for (const Case c : {Case{"tsdiscon", "tsdiscon"}, Case{"C:\\Windows\\TSDISCON.EXE", "tsdiscon"},
                       Case{"bin/TaskList.exe", "tasklist"}, Case{".exe", ".exe"},
                       Case{"x.exe.exe", "x.exe"}, Case{"C:\\Tools\\", ""}}) {
    EXPECT_EQ(tool_name(c.path), c.name) << c.path;
    EXPECT_EQ(is_tool_name(c.path), std::string(c.path) == c.name && *c.name != '\0') << c.path;
  }
}

TEST(SimMachine, JsonRoundTripKeepsEveryField) {
  SimMachine m;
  m.log_on("ana");
  m.log_on("rui", true);
  m.add_session(9, "", SessionState::kDown, "");
  m.add_account("ana", "Ana Sílvia");
  m.add_account("CORP\\rui", std::nullopt, false);
  m.system_ui_language = 0x0409;
  m.user_ui_language = std::nullopt;
  m.fail_next(SimOp::kSendMessage, 3);
  m.fail_next({SimOp::kToolStart, "tasklist"});
  m.clock = {1772463600.25, 1700000000.5, 60, -180};
  EXPECT_EQ(machine_from_json(machine_to_json(m)), m);
  EXPECT_EQ(nlohmann::json::parse(machine_to_json(m))["failures"],
            nlohmann::json::parse(R"({"send_message": 3, "tool_start:tasklist": 1})"))
      << "failures are kept by name";
  EXPECT_EQ(machine_from_json("{}"), SimMachine()) << "missing fields keep their defaults";
}

TEST(SimMachine, JsonThatIsNotAMachineIsRefused) {
  for (const char* text :
       {"", "not json", "[1, 2]", R"({"sessions": [{"id": 1}]})",
        R"({"sessions": [{"id": 1, "state": "Sleeping"}]})", R"({"failures": {"send_mesage": 1}})",
        R"({"failures": {"tool:": 1}})", R"({"failures": {"send_message": 0}})",
        R"({"failures": {"send_message": "1"}})", R"({"failures": {"send_message": 1.5}})",
        R"({"failures": ["send_message"]})"}) {
    EXPECT_THROW(machine_from_json(text), std::runtime_error) << text;
  }
}

}  // namespace
}  // namespace platform::sim
