// The simulated PC's facilities and their injected failures, through SimPc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>

#include "platform/sim/sim_pc.h"

namespace platform::sim {
namespace {

using Args = std::vector<std::string>;

// One row per SimOp: a new operation without a row fails the test below.
TEST(SimFacilities, InjectedFailuresFailTheNextCallsAndAreNotRecorded) {
  struct Case {
    SimFailure failure;
    std::function<bool(SimPc&)> call;  // true when the call succeeded
    bool recorded_when_failing;
  };
  const Case cases[] = {
      {SimOp::kEnumerateSessions,
       [](SimPc& pc) { return pc.sessions().enumerate_sessions().has_value(); }, false},
      {SimOp::kQueryUserName,
       [](SimPc& pc) { return pc.sessions().query_user_name(1).has_value(); }, false},
      {SimOp::kDisconnectSession,
       [](SimPc& pc) { return pc.sessions().disconnect_session(1, false); }, false},
      {SimOp::kSendMessage,
       [](SimPc& pc) { return pc.sessions().send_message(1, "t", 2, "m", 2, 0, 0, false); }, false},
      {SimOp::kInitializeCom, [](SimPc& pc) { return pc.accounts().initialize_com().is_ok(); },
       false},
      {SimOp::kQueryLocalUserAccounts,
       [](SimPc& pc) {
         std::vector<UserAccount> accounts{{"stale", std::nullopt}};
         const bool ok = pc.accounts().query_local_user_accounts(accounts).is_ok();
         EXPECT_EQ(accounts.empty(), !ok) << "a failed query leaves the list empty";
         return ok;
       },
       false},
      {SimOp::kSystemDefaultUiLanguage,
       [](SimPc& pc) { return pc.locale().system_default_ui_language().has_value(); }, false},
      {SimOp::kUserDefaultUiLanguage,
       [](SimPc& pc) { return pc.locale().user_default_ui_language().has_value(); }, false},
      {SimOp::kFillRandom,
       [](SimPc& pc) {
         std::uint8_t bytes[16] = {};
         const Status status = pc.computer().fill_random(bytes);
         EXPECT_EQ(status.is_ok(), status.message().empty());
         return status.is_ok();
       },
       false},
      {SimOp::kSetThreadExecutionState,
       [](SimPc& pc) { return pc.power().set_thread_execution_state(Power::kEsContinuous) != 0; },
       false},
      {{SimOp::kToolStart, "tsdiscon"},
       [](SimPc& pc) {
         const ToolRun run = pc.tools().run({"TsDiscon.exe", "1"});
         EXPECT_EQ(run.started, run.exit_code == 0);
         return run.started;
       },
       false},
      {{SimOp::kToolExit, "tsdiscon"},
       [](SimPc& pc) {
         const ToolRun run = pc.tools().run({"TsDiscon.exe", "1"});
         EXPECT_TRUE(run.started);
         return run.exit_code == 0;
       },
       true},
  };
  for (const SimOpName& op : kSimOpNames) {
    EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases),
                            [&op](const Case& c) { return c.failure.op() == op.op; }))
        << "no case for " << op.name;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(failure_name(c.failure));
    SimPc pc;
    pc.log_on("ana");
    pc.fail_next(c.failure, 2);
    EXPECT_FALSE(c.call(pc));
    EXPECT_FALSE(c.call(pc));
    EXPECT_EQ(pc.recorder().actions().size(), c.recorded_when_failing ? 2u : 0u);
    EXPECT_EQ(pc.sessions_snapshot()[1].state, SessionState::kActive)
        << "a failed call changes nothing";
    EXPECT_TRUE(c.call(pc)) << "the failures are used up";
  }
}

TEST(SimFacilities, AToolFailureHitsOnlyItsProgram) {
  SimPc pc;
  pc.log_on("ana");
  pc.fail_next({SimOp::kToolStart, "tasklist"});
  pc.fail_next({SimOp::kToolExit, "tasklist"});
  EXPECT_EQ(pc.tools().run({"tsdiscon", "1"}).exit_code, 0);
  EXPECT_EQ(pc.sessions_snapshot()[1].state, SessionState::kDisconnected);
  const ToolRun not_started = pc.tools().run({"C:\\Windows\\System32\\TASKLIST.EXE"});
  EXPECT_FALSE(not_started.started);
  const ToolRun failed = pc.tools().run({"tasklist"});
  EXPECT_TRUE(failed.started);
  EXPECT_EQ(failed.exit_code, 1) << "the exit failure waits until the tool starts";
  EXPECT_EQ(pc.tools().run({"tasklist"}).exit_code, 0);
  EXPECT_EQ(pc.recorder().args_of("run_tool"),
            (std::vector<Args>{{"tsdiscon", "1"}, {"tasklist"}, {"tasklist"}}));
}

// Every documented failure of FileSystem, injected on the simulated disk.
TEST(SimFacilities, InjectedDiskFailuresFailTheNextCallOnly) {
  const std::string folder = "C:\\ProgramData\\Parental";
  const std::string file = folder + "\\x.txt";
  struct Case {
    SimFileOp op;
    std::function<Status(SimFileSystem&)> call;
  };
  const auto exists = [file](SimFileSystem& files) {
    return files.exists(file) ? Status::ok() : Status::failure("injected");
  };
  const Case cases[] = {
      {SimFileOp::kExists, exists},
      {SimFileOp::kCreateDirectories,
       [folder](SimFileSystem& files) { return files.create_directories(folder + "\\new"); }},
      {SimFileOp::kListFiles,
       [folder](SimFileSystem& files) {
         std::vector<std::string> names;
         return files.list_files(folder, &names);
       }},
      {SimFileOp::kMove, [file](SimFileSystem& files) { return files.move_replacing(file, file); }},
      {SimFileOp::kGetAttributes,
       [file](SimFileSystem& files) {
         FileAttributes attributes;
         return files.get_attributes(file, &attributes);
       }},
      {SimFileOp::kSetAttributes,
       [file](SimFileSystem& files) { return files.set_attributes(file, FileAttributes{}); }},
      {SimFileOp::kGetIdentity,
       [file](SimFileSystem& files) {
         FileIdentity identity;
         return files.get_identity(file, &identity);
       }},
      {SimFileOp::kRead,
       [file](SimFileSystem& files) {
         std::string content;
         return files.read_file(file, &content);
       }},
      {SimFileOp::kWrite, [file](SimFileSystem& files) { return files.write_file(file, "y"); }},
      {SimFileOp::kDelete, [file](SimFileSystem& files) { return files.delete_file(file); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    SimPc pc;
    pc.files().put_file(file, "x");
    pc.files().fail_next(c.op, "injected");
    EXPECT_EQ(c.call(pc.files()).message(), "injected");
    EXPECT_EQ(pc.files().file_content(file), "x") << "a failed call changes nothing";
    EXPECT_TRUE(pc.recorder().actions().empty());
    EXPECT_TRUE(c.call(pc.files()).is_ok()) << "the failure is used up";
  }
}

TEST(SimFacilities, CallsThatTakeEffectAreRecorded) {
  struct Case {
    const char* name;
    std::function<void(SimPc&)> call;
    const char* kind;
    Args args;
    SessionState ana_after;
  };
  const Case cases[] = {
      {"disconnect", [](SimPc& pc) { EXPECT_TRUE(pc.sessions().disconnect_session(1, true)); },
       "disconnect_session", Args{"1", "true"}, SessionState::kDisconnected},
      {"message box",
       [](SimPc& pc) {
         EXPECT_TRUE(pc.sessions().send_message(
             1, "Aviso", 10, "Faltam 5 minutos", 32,
             Sessions::kMbIconInformation | Sessions::kMbSetForeground, 30, false));
       },
       "send_message", Args{"1", "Aviso", "10", "Faltam 5 minutos", "32", "65600", "30", "false"},
       SessionState::kActive},
      {"tsdiscon by full path, in capitals",
       [](SimPc& pc) {
         const ToolRun run = pc.tools().run({"C:\\Windows\\System32\\TSDISCON.EXE", "1"});
         EXPECT_EQ(run.exit_code, 0);
       },
       "run_tool", Args{"C:\\Windows\\System32\\TSDISCON.EXE", "1"}, SessionState::kDisconnected},
      {"tsdiscon of a missing session",
       [](SimPc& pc) {
         EXPECT_EQ(pc.tools().run({"tsdiscon", "9"}).exit_code, 1);
       },
       "run_tool", Args{"tsdiscon", "9"}, SessionState::kActive},
      {"another tool",
       [](SimPc& pc) {
         const ToolRun run = pc.tools().run({"tasklist", "/fo", "csv"});
         EXPECT_TRUE(run.started);
         EXPECT_EQ(run.exit_code, 0);
         EXPECT_EQ(run.output, "");
       },
       "run_tool", Args{"tasklist", "/fo", "csv"}, SessionState::kActive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimPc pc;
    pc.log_on("ana");
    pc.clock().advance(5);
    c.call(pc);
    EXPECT_EQ(pc.recorder().actions(),
              (std::vector<SimAction>{{SimClock::kDefaultStart + 5, c.kind, c.args}}));
    EXPECT_EQ(pc.sessions_snapshot()[1].state, c.ana_after);
  }
}

TEST(SimFacilities, CallsOnMissingSessionsFailUnrecorded) {
  SimPc pc;
  EXPECT_FALSE(pc.sessions().query_user_name(7));
  EXPECT_FALSE(pc.sessions().disconnect_session(7, false));
  EXPECT_FALSE(pc.sessions().send_message(7, "t", 2, "m", 2, 0, 0, true));
  EXPECT_FALSE(pc.tools().run({}).started);
  EXPECT_TRUE(pc.recorder().actions().empty());
}

TEST(SimFacilities, SessionsAsWindowsReportsThem) {
  SimPc pc;
  pc.log_on("ana");
  pc.log_on("rui");
  pc.add_session(3, "Console", SessionState::kActive, "");
  EXPECT_EQ(pc.sessions().enumerate_sessions(),
            (std::vector<SessionRecord>{{0, "Services", 4},
                                        {1, "Console", 4},
                                        {2, "Console", 0},
                                        {3, "Console", 0},
                                        {65536, "RDP-Tcp", 6}}));
  EXPECT_EQ(pc.sessions().query_user_name(1), "ana") << "a disconnected user stays logged on";
  EXPECT_EQ(pc.sessions().query_user_name(3), "");
  EXPECT_EQ(pc.sessions().query_user_name(0), "");
}

TEST(SimFacilities, AccountsAndLanguagesComeFromTheMachine) {
  SimPc pc;
  pc.add_account("ana", "Ana Sílvia");
  pc.add_account("rui", std::nullopt, /*local=*/false);
  pc.remove_account("DefaultAccount");
  std::vector<UserAccount> accounts;
  ASSERT_TRUE(pc.accounts().query_local_user_accounts(accounts).is_ok());
  EXPECT_EQ(accounts, (std::vector<UserAccount>{{"Administrator", std::nullopt},
                                                {"Guest", std::nullopt},
                                                {"WDAGUtilityAccount", std::nullopt},
                                                {"ana", "Ana Sílvia"}}));

  EXPECT_EQ(pc.locale().system_default_ui_language(), 0x0816);
  pc.set_system_ui_language(0x0409);
  pc.set_user_ui_language(std::nullopt);
  EXPECT_EQ(pc.locale().system_default_ui_language(), 0x0409);
  EXPECT_EQ(pc.locale().user_default_ui_language(), std::nullopt);
}

}  // namespace
}  // namespace platform::sim
