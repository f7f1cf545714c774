// The simulated PC's facilities and their injected failures, through SimPc.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/sim/sim_pc.h"
#include "platform/sim/sim_shell.h"

namespace platform::sim {
namespace {

using Args = std::vector<std::string>;

// One row per SimOp: a new operation without a row fails the test below.
TEST(SimFacilities, InjectedFailuresFailTheNextCallsAndAreNotRecorded) {
  struct Case {
    SimFailure failure;
    std::function<bool(SimPc&)> call;   // true when the call succeeded
    std::size_t recorded_when_failing;  // actions each failing call records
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
      {SimOp::kOpenProcess,
       [](SimPc& pc) {
         return pc.processes().read_process_times(pc.start_process("ana", "a.exe")).has_value();
       },
       false},
      {SimOp::kQueryProcesses,
       [](SimPc& pc) {
         std::vector<ProcessInstance> instances{{7, std::nullopt, std::nullopt}};
         const bool ok = pc.processes().query_processes_named("explorer.exe", instances).is_ok();
         EXPECT_EQ(instances.size(), ok ? 1u : 0u);
         return ok;
       },
       false},
      {SimOp::kLoadVersionResource,
       [](SimPc& pc) {
         pc.set_version_resource("C:\\a.exe", SimVersionResource::with_description("A"));
         return pc.version_resources().load("C:\\a.exe") != nullptr;
       },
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
      {{SimOp::kToolHang, "tsdiscon"},
       [](SimPc& pc) {
         const ToolRun run = pc.tools().run({"TsDiscon.exe", "1"});
         EXPECT_TRUE(run.started);
         EXPECT_EQ(run.exit_code == kTimedOutExitCode, run.timed_out);
         return !run.timed_out && run.exit_code == 0;
       },
       2},
      {SimOp::kCreateRegistryKey,
       [](SimPc& pc) {
         std::unique_ptr<RegistryKey> key;
         const bool ok = pc.registry().create_key("SOFTWARE\\Policies", &key).is_ok();
         EXPECT_EQ(ok, key != nullptr);
         return ok;
       },
       false},
      {SimOp::kSetRegistryValue,
       [](SimPc& pc) {
         std::unique_ptr<RegistryKey> key;
         EXPECT_TRUE(pc.registry().create_key("SOFTWARE\\Policies", &key).is_ok());
         return key->set_dword("Locked", 1).is_ok();
       },
       false},
      {{SimOp::kCommandLineStart, "netsh"},
       [](SimPc& pc) {
         const ToolRun run = pc.tools().run_command_line(
             "%SystemRoot%\\System32\\netsh.exe advfirewall firewall add rule name=\"R\" dir=out "
             "action=block");
         EXPECT_EQ(run.error.empty(), run.started);
         return run.started;
       },
       false},
      {SimOp::kReadHostsFile,
       [](SimPc& pc) {
         std::optional<std::string> content;
         return pc.hosts_file().read(&content).is_ok();
       },
       false},
      {SimOp::kWriteHostsFile,
       [](SimPc& pc) { return pc.hosts_file().write("127.0.0.1 localhost\r\n").is_ok(); }, false},
      {SimOp::kReadAdapters,
       [](SimPc& pc) {
         std::vector<AdapterDns> adapters;
         return pc.network_adapters().up_adapters_dns(&adapters).is_ok();
       },
       false},
      {SimOp::kRegisterSessionNotification,
       [](SimPc& pc) {
         std::unique_ptr<SessionNotificationWindow> window;
         EXPECT_TRUE(pc.session_notifications().create_window({}, &window).is_ok());
         return window->register_for_all_sessions();
       },
       false},
      {SimOp::kCreateSessionWindow,
       [](SimPc& pc) {
         std::unique_ptr<SessionNotificationWindow> window;
         const Status status = pc.session_notifications().create_window({}, &window);
         EXPECT_EQ(window == nullptr, !status.is_ok());
         return status.is_ok();
       },
       false},
      {SimOp::kOpenClipboard, [](SimPc& pc) { return pc.clipboard().open().is_ok(); }, false},
      {SimOp::kEmptyClipboard,
       [](SimPc& pc) {
         EXPECT_TRUE(pc.clipboard().open().is_ok());
         const bool ok = pc.clipboard().empty().is_ok();
         EXPECT_TRUE(pc.clipboard().close().is_ok());
         return ok;
       },
       2},
      {SimOp::kSetClipboardData,
       [](SimPc& pc) {
         EXPECT_TRUE(pc.clipboard().open().is_ok());
         const bool ok = pc.clipboard().set_unicode_text("x").is_ok();
         EXPECT_TRUE(pc.clipboard().close().is_ok());
         return ok;
       },
       2},
      {SimOp::kCloseClipboard,
       [](SimPc& pc) {
         EXPECT_TRUE(pc.clipboard().open().is_ok());
         return pc.clipboard().close().is_ok();
       },
       1},
      {SimOp::kMessageBox,
       [](SimPc& pc) { return pc.message_boxes().show("m", "t", 0) == MessageBoxes::kIdOk; },
       false},
      {SimOp::kOpenAddress,
       [](SimPc& pc) {
         SimDesktopShell shell(pc.state(), pc.recorder());
         return shell.open_address("https://panel.example").is_ok();
       },
       false},
      {SimOp::kRunElevated,
       [](SimPc& pc) {
         SimDesktopShell shell(pc.state(), pc.recorder());
         return shell.run_elevated("monitor", {"--setup"}).is_ok();
       },
       false},
      {SimOp::kOpenLsaPolicy,
       [](SimPc& pc) {
         std::unique_ptr<RightsPolicy> policy;
         const bool ok = pc.account_rights().open_policy(&policy).is_ok();
         EXPECT_EQ(ok, policy != nullptr);
         return ok;
       },
       false},
      {SimOp::kRemoveAccountRights,
       [](SimPc& pc) {
         std::unique_ptr<RightsPolicy> policy;
         EXPECT_TRUE(pc.account_rights().open_policy(&policy).is_ok());
         const bool ok = policy->remove_account_right(kUsersSid, kTimeZoneRight).is_ok();
         EXPECT_EQ(pc.right_holders(std::string(kTimeZoneRight)).size(), ok ? 1u : 2u);
         return ok;
       },
       false},
      {SimOp::kListProcesses,
       [](SimPc& pc) {
         std::vector<ProcessEntry> processes{{7, 0, "", "stale.exe", std::nullopt}};
         const bool ok = pc.processes().list_processes(processes).is_ok();
         EXPECT_EQ(processes.empty(), !ok) << "a failed list is empty";
         return ok;
       },
       false},
      {SimOp::kTerminateProcess,
       [](SimPc& pc) {
         const std::uint32_t pid = pc.start_process("ana", "a.exe");
         const bool ended = pc.processes().terminate_process(pid);
         EXPECT_EQ(pc.state().run([&](SimMachine& m) { return m.find_process(pid) == nullptr; }),
                   ended);
         return ended;
       },
       false},
      {SimOp::kSuspend,
       [](SimPc& pc) {
         const int before = pc.state().run([](SimMachine& m) { return m.suspend_count; });
         const bool ok = pc.power().suspend().is_ok();
         EXPECT_EQ(pc.state().run([](SimMachine& m) { return m.suspend_count; }),
                   before + (ok ? 1 : 0));
         return ok;
       },
       false},
      {SimOp::kAddAccountRights,
       [](SimPc& pc) {
         std::unique_ptr<RightsPolicy> policy;
         EXPECT_TRUE(pc.account_rights().open_policy(&policy).is_ok());
         const bool ok = policy->add_account_right("S-1-5-32-546", kTimeZoneRight).is_ok();
         EXPECT_EQ(pc.right_holders(std::string(kTimeZoneRight)).size(), ok ? 3u : 2u);
         return ok;
       },
       false},
      {SimOp::kReadRegistry,
       [](SimPc& pc) {
         pc.state().run([](SimMachine& m) { m.network.registry["SOFTWARE\\X"]["v"] = 1u; });
         std::optional<RegistryValue> value;
         const bool ok = pc.registry().read_value("SOFTWARE\\X", "v", &value).is_ok();
         EXPECT_EQ(value.has_value(), ok);
         return ok;
       },
       false},
      {SimOp::kDeleteRegistry,
       [](SimPc& pc) {
         pc.state().run([](SimMachine& m) { m.network.registry["SOFTWARE\\X"]["v"] = 1u; });
         const bool ok = pc.registry().delete_value("SOFTWARE\\X", "v").is_ok();
         EXPECT_EQ(pc.state().run([](SimMachine& m) {
           return m.network.registry["SOFTWARE\\X"].contains("v");
         }),
                   !ok);
         return ok;
       },
       false},
      {SimOp::kSetAdapterDns,
       [](SimPc& pc) {
         const bool ok = pc.network_adapters().set_static_dns("Ethernet", {"9.9.9.9"}).is_ok();
         EXPECT_EQ(pc.state().run([](SimMachine& m) {
           return m.network.find_adapter("Ethernet")->static_dns.has_value();
         }),
                   ok);
         return ok;
       },
       false},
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
    EXPECT_EQ(pc.recorder().actions().size(), 2 * c.recorded_when_failing);
    EXPECT_EQ(pc.sessions_snapshot()[1].state, SessionState::kActive)
        << "a failed call changes nothing";
    EXPECT_TRUE(c.call(pc)) << "the failures are used up";
  }
}

TEST(SimFacilities, TheClipboardHoldsTheTextSetWhileItWasOpen) {
  SimPc pc;
  Clipboard& clipboard = pc.clipboard();
  pc.set_clipboard_text("before");
  EXPECT_EQ(clipboard.empty().message(),
            "EmptyClipboard: Thread does not have a clipboard open. (1418)");
  EXPECT_FALSE(clipboard.set_unicode_text("x").is_ok());
  EXPECT_FALSE(clipboard.close().is_ok());
  EXPECT_EQ(pc.clipboard_text(), "before") << "nothing changes on a closed clipboard";
  EXPECT_TRUE(pc.recorder().actions().empty());

  ASSERT_TRUE(clipboard.open().is_ok());
  EXPECT_TRUE(clipboard.empty().is_ok());
  EXPECT_EQ(pc.clipboard_text(), std::nullopt);
  EXPECT_TRUE(clipboard.set_unicode_text("Código — 1").is_ok());
  EXPECT_TRUE(clipboard.close().is_ok());
  EXPECT_EQ(pc.clipboard_text(), "Código — 1");
  EXPECT_FALSE(clipboard.empty().is_ok()) << "closed again";
  EXPECT_EQ(pc.recorder().args_of("set_clipboard_data"),
            (std::vector<Args>{{"CF_UNICODETEXT", "Código — 1"}}));

  pc.fail_next(SimOp::kOpenClipboard);
  EXPECT_EQ(clipboard.open().message(), "OpenClipboard: Access is denied. (5)");
  EXPECT_FALSE(clipboard.close().is_ok()) << "a failed open leaves it closed";
}

TEST(SimFacilities, AMessageBoxStaysOpenUntilClosedAndIsRecordedAsShown) {
  SimPc pc;
  pc.message_boxes().set_answer_at_once(false);
  std::atomic<int> answer = -1;
  std::thread shower([&] { answer = pc.message_boxes().show("Texto\n2", "Título", 4160); });
  std::vector<SimMessageBox> open;
  for (int i = 0; i < 500 && open.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    open = pc.message_boxes_snapshot();
  }
  ASSERT_EQ(open, (std::vector<SimMessageBox>{{1, "Título", "Texto\n2", 4160}}));
  EXPECT_EQ(answer, -1);
  EXPECT_FALSE(pc.close_message_box(2));
  EXPECT_TRUE(pc.close_message_box());
  shower.join();
  EXPECT_EQ(answer, MessageBoxes::kIdOk);
  EXPECT_EQ(pc.recorder().args_of("message_box"),
            (std::vector<Args>{{"1", "Título", "Texto\n2", "4160"}}));
  EXPECT_FALSE(pc.close_message_box()) << "no box is open any more";
}

TEST(SimFacilities, AToolFailureHitsOnlyItsProgram) {
  SimPc pc;
  pc.log_on("ana");
  pc.fail_next({SimOp::kToolStart, "tasklist"});
  pc.fail_next({SimOp::kToolExit, "tasklist"});
  EXPECT_EQ(pc.tools().run({"tsdiscon", "1"}).exit_code, 0);
  const std::size_t processes = pc.processes_snapshot().size();
  EXPECT_EQ(pc.sessions_snapshot()[1].state, SessionState::kDisconnected);
  const ToolRun not_started = pc.tools().run({"C:\\Windows\\System32\\TASKLIST.EXE"});
  EXPECT_FALSE(not_started.started);
  const ToolRun failed = pc.tools().run({"tasklist"});
  EXPECT_TRUE(failed.started);
  EXPECT_EQ(failed.exit_code, 1) << "the exit failure waits until the tool starts";
  EXPECT_EQ(failed.output, "");
  EXPECT_EQ(pc.tools().run({"tasklist"}).exit_code, 0);
  EXPECT_EQ(pc.processes_snapshot().size(), processes);
  EXPECT_EQ(pc.recorder().args_of("run_tool"),
            (std::vector<Args>{{"tsdiscon", "1"}, {"tasklist"}, {"tasklist"}}));
}

// A DNS line takes effect only when it names its program by its path in
// System32: a bare name would run whatever SYSTEM's search order finds.
TEST(SimFacilities, ADnsLineRunsOnlyTheProgramNamedByItsSystemPath) {
  const struct {
    const char* line;
    bool flushed;
  } cases[] = {
      {"%SystemRoot%\\System32\\ipconfig.exe /flushdns", true},
      {"%systemroot%\\system32\\IPCONFIG.EXE /flushdns", true},
      {"C:\\Windows\\System32\\ipconfig.exe /flushdns", true},
      {"ipconfig /flushdns", false},
      {"ipconfig.exe /flushdns", false},
      {"C:\\Users\\ana\\ipconfig.exe /flushdns", false},
  };
  for (const auto& c : cases) {
    SimPc pc;
    const ToolRun run = pc.tools().run_command_line(c.line);
    const int flushes = pc.state().run([](SimMachine& m) { return m.network.dns_cache_flushes; });
    EXPECT_EQ(flushes, c.flushed ? 1 : 0) << c.line;
    EXPECT_EQ(run.exit_code, c.flushed ? 0 : 1) << c.line;
    const std::string refusal =
        "is not recognized as an internal or external command,\r\noperable program or batch "
        "file.\r\n";
    EXPECT_EQ(run.output.ends_with(refusal), !c.flushed) << c.line;
  }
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
         const ToolRun run = pc.tools().run({"shutdown", "/s"});
         EXPECT_TRUE(run.started);
         EXPECT_EQ(run.exit_code, 0);
         EXPECT_EQ(run.output, "");
       },
       "run_tool", Args{"shutdown", "/s"}, SessionState::kActive},
      {"the shell opens an address",
       [](SimPc& pc) {
         SimDesktopShell shell(pc.state(), pc.recorder());
         EXPECT_TRUE(shell.open_address("https://panel.example").is_ok());
       },
       "open_address", Args{"https://panel.example"}, SessionState::kActive},
      {"the shell starts a program of its folder elevated",
       [](SimPc& pc) {
         SimDesktopShell shell(pc.state(), pc.recorder());
         EXPECT_TRUE(shell.run_elevated("monitor", {"--setup", "a b"}).is_ok());
       },
       "run_elevated", Args{"monitor", "--setup", "a b"}, SessionState::kActive},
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

TEST(SimFacilities, AnElevatedStartTakesOnlyABareProgramName) {
  const struct {
    const char* program;
    bool bare;
  } cases[] = {
      {"monitor", true},      {"Monitor_2-x", true}, {"", false},
      {"monitor.exe", false}, {"..\\evil", false},   {"C:\\Temp\\monitor", false},
      {"sub/monitor", false}, {"C:monitor", false},  {"2monitor", false},
      {"-monitor", false},    {"monitor ", false},   {"mónitor", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(is_bare_program_name(c.program), c.bare);
    SimPc pc;
    SimDesktopShell shell(pc.state(), pc.recorder());
    const Status started = shell.run_elevated(c.program, {});
    EXPECT_EQ(started.is_ok(), c.bare) << started.message();
    EXPECT_EQ(pc.recorder().actions().size(), c.bare ? 1u : 0u);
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

TEST(SimFacilities, ProcessTimesGrowWithTheClockAtEachProcesssRate) {
  SimPc pc;
  pc.log_on("ana");
  const std::uint32_t game = pc.start_process("ana", "game.exe", 0.5);
  const std::uint32_t editor = pc.start_process("ana", "editor.exe");
  const std::uint32_t guard = pc.start_process("ana", "guard.exe", 1, std::nullopt, std::nullopt,
                                               /*is_protected=*/true);
  const auto total = [&pc](std::uint32_t pid) -> std::optional<std::int64_t> {
    const auto times = pc.processes().read_process_times(pid);
    if (!times) return std::nullopt;
    EXPECT_EQ(times->kernel_100ns, (times->kernel_100ns + times->user_100ns) / 4)
        << "a quarter is kernel time";
    return times->kernel_100ns + times->user_100ns;
  };
  EXPECT_EQ(total(game), 0);
  pc.clock().advance(10);
  EXPECT_EQ(total(game), 50'000'000) << "0.5 s of processor time per simulated second";
  EXPECT_EQ(total(editor), 0) << "an idle process uses none";
  EXPECT_EQ(total(guard), std::nullopt) << "a protected process cannot be opened";
  EXPECT_EQ(total(9999), std::nullopt);

  EXPECT_TRUE(pc.set_process_busy(game, 0));
  EXPECT_TRUE(pc.set_process_busy(editor, 2));
  pc.clock().advance(4);
  EXPECT_EQ(total(game), 50'000'000) << "idle now, it keeps what it used";
  EXPECT_EQ(total(editor), 80'000'000);
  EXPECT_TRUE(pc.set_process_cpu(game, 4'999'999));
  EXPECT_EQ(total(game), 4'999'999);
  pc.clock().set_now(SimClock::kDefaultStart);
  EXPECT_EQ(total(editor), 0) << "the time follows the clock back to the rate's change, no further";

  EXPECT_TRUE(pc.end_process(game));
  EXPECT_EQ(total(game), std::nullopt) << "an ended process cannot be opened";
  EXPECT_FALSE(pc.end_process(game));
  EXPECT_FALSE(pc.set_process_busy(game, 1));
  EXPECT_TRUE(pc.recorder().actions().empty()) << "reads and controls are not recorded";
}

TEST(SimFacilities, TheProcessListHasEveryOwnerAndTerminationIsRecordedWithThePid) {
  SimPc pc;
  const std::uint32_t ana_session = pc.log_on("ana");
  const std::uint32_t rui_session = pc.log_on("rui", true);
  const std::uint32_t game = pc.start_process("ana", "Ação.exe", 0, "x", "C:\\Jogos\\Ação.exe");
  const std::uint32_t chat = pc.start_process("rui", "chat.exe");
  const std::uint32_t guard =
      pc.start_process("ana", "guard.exe", 0, std::nullopt, "C:\\g.exe", /*is_protected=*/true);
  std::vector<ProcessEntry> processes;
  ASSERT_TRUE(pc.processes().list_processes(processes).is_ok());
  const auto machine = pc.processes_snapshot();
  ASSERT_EQ(processes.size(), machine.size()) << "the system's processes too";
  EXPECT_EQ(processes[0].user_name, "SYSTEM");
  EXPECT_EQ(
      std::vector<ProcessEntry>(processes.end() - 3, processes.end()),
      (std::vector<ProcessEntry>{{game, ana_session, "ana", "Ação.exe", "C:\\Jogos\\Ação.exe"},
                                 {chat, rui_session, "rui", "chat.exe", std::nullopt},
                                 {guard, ana_session, "ana", "guard.exe", std::nullopt}}))
      << "in start order; a protected process has no path";

  EXPECT_TRUE(pc.processes().terminate_process(game));
  EXPECT_FALSE(pc.processes().terminate_process(game)) << "already ended";
  EXPECT_FALSE(pc.processes().terminate_process(guard)) << "protected";
  EXPECT_FALSE(pc.processes().terminate_process(0x7FFFFFFC));
  EXPECT_EQ(pc.recorder().args_of("terminate_process"),
            (std::vector<Args>{{std::to_string(game)}}));
  ASSERT_TRUE(pc.processes().list_processes(processes).is_ok());
  EXPECT_EQ(processes.size(), machine.size() - 1);
}

TEST(SimFacilities, WmiListsTheProcessesOfANameIgnoringCaseInStartOrder) {
  SimPc pc;
  pc.log_on("ana");
  pc.log_on("rui", true);
  const std::uint32_t a = pc.start_process("ana", "javaw.exe", 0, "javaw -jar Minecraft.jar",
                                           "C:\\Java\\bin\\javaw.exe");
  const std::uint32_t b = pc.start_process("rui", "JavaW.EXE");
  const std::uint32_t c = pc.start_process("ana", "javaw.exe", 0, "javaw x", "C:\\j.exe", true);
  pc.start_process("ana", "java.exe");
  std::vector<ProcessInstance> instances;
  ASSERT_TRUE(pc.processes().query_processes_named("JAVAW.exe", instances).is_ok());
  EXPECT_EQ(instances, (std::vector<ProcessInstance>{
                           {a, "javaw -jar Minecraft.jar", "C:\\Java\\bin\\javaw.exe"},
                           {b, std::nullopt, std::nullopt},
                           {c, std::nullopt, std::nullopt}}))
      << "every account's processes; a protected one shows no command line or path";
  ASSERT_TRUE(pc.processes().query_processes_named("javaw", instances).is_ok());
  EXPECT_TRUE(instances.empty()) << "the name is matched whole";
  ASSERT_TRUE(pc.processes().query_processes_named("*", instances).is_ok());
  EXPECT_TRUE(instances.empty()) << "a name is a value, not a pattern";
}

TEST(SimFacilities, VersionResourcesByPathIgnoringCase) {
  SimPc pc;
  SimVersionResource resource = SimVersionResource::with_description("  Jogo  ");
  resource.translations.push_back({0x0816, 0x04e4});
  resource.strings["\\StringFileInfo\\081604e4\\FileDescription"] = "Jogo (pt)";
  pc.set_version_resource("C:\\Games\\Game.exe", resource);
  pc.set_version_resource("C:\\Tools\\bare.exe", SimVersionResource{});

  auto loaded = pc.version_resources().load("c:\\games\\GAME.EXE");
  ASSERT_NE(loaded, nullptr);
  pc.remove_version_resource("C:\\GAMES\\game.exe");
  EXPECT_EQ(loaded->translations(),
            (std::vector<VersionTranslation>{{0x0409, 0x04b0}, {0x0816, 0x04e4}}))
      << "a loaded resource is a copy";
  EXPECT_EQ(loaded->query_string("\\StringFileInfo\\040904b0\\FileDescription"), "  Jogo  ");
  EXPECT_EQ(loaded->query_string("\\StringFileInfo\\040904B0\\filedescription"), "  Jogo  ");
  EXPECT_EQ(loaded->query_string("\\StringFileInfo\\081604e4\\FileDescription"), "Jogo (pt)");
  EXPECT_EQ(loaded->query_string("\\StringFileInfo\\040904b0\\ProductName"), std::nullopt);
  EXPECT_EQ(pc.version_resources().load("C:\\Games\\Game.exe"), nullptr) << "removed";

  const auto bare = pc.version_resources().load("C:\\Tools\\bare.exe");
  ASSERT_NE(bare, nullptr);
  EXPECT_TRUE(bare->translations().empty());
  EXPECT_EQ(pc.version_resources().load("C:\\Tools\\none.exe"), nullptr);
}

// What a window's procedure was handed, for a loop on a thread of its own.
class NoticeLog {
 public:
  SessionNotifications::Handler handler() {
    return [this](std::uint32_t event, std::uint32_t session) {
      std::lock_guard lock(mutex_);
      seen_.emplace_back(event, session);
    };
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Waits in real time until `count` notices arrived, at most 10 s.
  bool has(std::size_t count) {
    for (int i = 0; i < 10'000 && seen().size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return seen().size() >= count;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> seen_;
};

TEST(SimSessionNotifications, ARegisteredWindowReceivesWhatFollowsItsRegistrationInOrder) {
  SimPc pc;
  NoticeLog log;
  std::unique_ptr<SessionNotificationWindow> window;
  ASSERT_TRUE(pc.session_notifications().create_window(log.handler(), &window).is_ok());
  const std::uint32_t ana = pc.log_on("ana");  // before the registration: not sent
  ASSERT_TRUE(window->register_for_all_sessions());
  pc.lock(ana);  // after it, before the loop: waits in the queue
  std::optional<Status> ended;
  std::thread loop([&] { ended.emplace(window->run_message_loop()); });
  ASSERT_TRUE(log.has(1));
  pc.unlock(ana);
  pc.disconnect(ana);
  ASSERT_TRUE(log.has(3));
  window->end_message_loop();
  loop.join();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->is_ok());
  EXPECT_EQ(log.seen(),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{7, ana}, {8, ana}, {2, ana}}));
}

TEST(SimSessionNotifications, RegistrationFailsUntilTheSessionServicesStartAndTheWaitSeesThem) {
  SimPc pc;
  std::unique_ptr<SessionNotificationWindow> window;
  ASSERT_TRUE(pc.session_notifications().create_window({}, &window).is_ok());
  EXPECT_TRUE(window->wait_for_session_services(0)) << "a PC long started";
  pc.set_session_services_ready(false);
  EXPECT_FALSE(window->wait_for_session_services(0));
  EXPECT_FALSE(window->register_for_all_sessions());
  EXPECT_TRUE(window->pause(0));

  std::optional<bool> ready;
  std::thread waiter([&] { ready = window->wait_for_session_services(3600); });
  pc.set_session_services_ready(true);
  waiter.join();
  EXPECT_EQ(ready, true);
  EXPECT_TRUE(window->register_for_all_sessions());

  // An ended window's waits return false, whether they began before or after.
  pc.set_session_services_ready(false);
  std::optional<bool> paused;
  std::thread pauser([&] { paused = window->pause(3600); });
  window->end_message_loop();
  pauser.join();
  EXPECT_EQ(paused, false);
  EXPECT_FALSE(window->pause(3600));
  EXPECT_FALSE(window->wait_for_session_services(3600));
}

TEST(SimSessionNotifications, AnUnregisteredWindowReceivesNothingAndAnEndedLoopReturnsAtOnce) {
  SimPc pc;
  NoticeLog log;
  std::unique_ptr<SessionNotificationWindow> window;
  ASSERT_TRUE(pc.session_notifications().create_window(log.handler(), &window).is_ok());
  pc.fail_next(SimOp::kRegisterSessionNotification);
  EXPECT_FALSE(window->register_for_all_sessions());
  pc.log_on("ana");
  window->end_message_loop();
  EXPECT_TRUE(window->run_message_loop().is_ok());
  EXPECT_TRUE(log.seen().empty());

  pc.fail_next(SimOp::kCreateSessionWindow);
  const Status failed = pc.session_notifications().create_window(log.handler(), &window);
  EXPECT_EQ(failed.message(),
            "CreateWindowExW: Not enough memory resources are available to process this "
            "command. (8)");
  EXPECT_EQ(window, nullptr);
}

}  // namespace
}  // namespace platform::sim
