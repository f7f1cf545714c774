#include "tools/simctl/simctl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/sim/sim_pc.h"
#include "platform/testing/temp_folder.h"

namespace simctl {
namespace {

using platform::SessionState;
using platform::sim::SharedSimPc;
using platform::sim::SharedSimState;
using platform::sim::SimFailure;
using platform::sim::SimMachine;
using platform::sim::SimOp;
using Args = std::vector<std::string>;

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Simctl : public ::testing::Test {
 protected:
  Result run(const Args& args) {
    std::ostringstream out, err;
    const int code = simctl::run(args, temp_.path(), out, err);
    return {code, out.str(), err.str()};
  }
  // Runs a command that must succeed, and returns what it printed.
  std::string ok(const Args& args) {
    const Result r = run(args);
    EXPECT_EQ(r.code, kDone) << args[0] << ": " << r.err;
    return r.out;
  }
  SimMachine machine() {
    SharedSimState state(temp_.path());
    return state.run([](SimMachine& m) { return m; });
  }

  platform::testing::TempFolder temp_;
};

TEST_F(Simctl, UsageErrorsTouchNothing) {
  const Args cases[] = {
      {},
      {"bogus"},
      {"--sim"},
      {"logon"},
      {"logon", "ana", "bea"},
      {"logon", "ana", "--bogus"},
      {"logon", ""},
      {"disconnect", "one"},
      {"reconnect", "-1"},
      {"sessions", "extra"},
      {"add-account"},
      {"add-account", "ana", "--full-name"},
      {"set-full-name"},
      {"language", "--system", "0x10000"},
      {"language", "--user", "english"},
      {"clock", "set", "yesterday"},
      {"clock", "set", "2026-02-30 10:00:00"},
      {"clock", "advance", "ten"},
      {"clock", "rate", "-1"},
      {"clock", "stop", "now"},
      {"clock", "set"},
      {"fail", "no_such_call"},
      {"fail", "tool:"},
      {"fail", "send_message", "many"},
      {"fail", "send_message", "-2"},
      {"init", "--rate"},
      {"init", "--rate", "fast"},
      {"init", "--utc-offset", "5000"},
      {"init", "--start", "2026-03-02"},
      {"actions", "--kind"},
      {"run", "ana"},
      {"run", "ana", "a.exe", "extra"},
      {"run", "", "a.exe"},
      {"run", "ana", "a.exe", "--busy", "-1"},
      {"run", "ana", "a.exe", "--busy", "fast"},
      {"run", "ana", "a.exe", "--memory", "big"},
      {"run", "ana", "a.exe", "--no-path", "--description", "A"},
      {"run", "ana", "a.exe", "--cmdline"},
      {"end"},
      {"end", "four"},
      {"busy", "4"},
      {"busy", "4", "-0.5"},
      {"processes", "ana", "rui"},
      {"resource"},
      {"resource", "C:\\a.exe", "--translations", "0409"},
      {"resource", "C:\\a.exe", "--translations", "10409/04b0"},
      {"resource", "C:\\a.exe", "--translations", "0409/04b0,"},
      {"resource", "C:\\a.exe", "--string", "no-equals"},
      {"remove-resource"},
      {"time-zone"},
      {"time-zone", "east"},
      {"time-zone", "5000"},
      {"time-zone", "60", "--as"},
      {"time-zone", "60", "--by", "ana"},
      {"rights", "extra"},
  };
  for (const Args& args : cases) {
    const Result r = run(args);
    const std::string line = args.empty() ? "(none)" : args[0];
    EXPECT_EQ(r.code, kUsageError) << line;
    EXPECT_NE(r.err, "") << line;
    EXPECT_EQ(r.out, "") << line;
  }
  EXPECT_FALSE(std::filesystem::exists(temp_.file("machine.json")))
      << "words are checked before the PC is opened";
}

TEST_F(Simctl, CommandsThatFindNothingToChangeFail) {
  ok({"logon", "ana"});
  const Args cases[] = {
      {"disconnect", "7"},
      {"reconnect", "7"},
      {"logoff", "7"},
      {"logoff", "nobody"},
      {"remove-account", "x"},
      {"set-full-name", "nobody", "X"},
      {"set-full-name", "nobody"},
      {"end", "404"},
      {"busy", "404", "1"},
      {"run", "nobody", "a.exe"},
      {"remove-resource", "C:\\nothing.exe"},
  };
  for (const Args& args : cases) {
    const Result r = run(args);
    EXPECT_EQ(r.code, kFailed) << args[0] << " " << args[1];
    EXPECT_NE(r.err.find(args[1]), std::string::npos) << r.err;
  }
  std::ofstream(temp_.file("machine.json")) << "{ broken";
  const Result r = run({"sessions"});
  EXPECT_EQ(r.code, kFailed);
  EXPECT_NE(r.err.find("not a simulated machine"), std::string::npos) << r.err;
}

TEST_F(Simctl, SessionCommands) {
  EXPECT_EQ(ok({"logon", "ana"}), "1\n");
  EXPECT_EQ(ok({"logon", "rui", "--remote"}), "2\n");
  EXPECT_EQ(ok({"logon", "bea"}), "3\n");
  ok({"reconnect", "1"});
  ok({"disconnect", "2"});
  ok({"logoff", "bea"});
  EXPECT_EQ(ok({"sessions"}),
            "0\tServices\tDisconnected\t\n"
            "1\tConsole\tActive\tana\n"
            "2\tRDP-Tcp#2\tDisconnected\trui\n"
            "65536\tRDP-Tcp\tListen\t\n");
  ok({"logoff", "2"});
  EXPECT_EQ(machine().sessions.size(), 3u);

  ok({"lock", "1"});
  EXPECT_EQ(ok({"sessions"}),
            "0\tServices\tDisconnected\t\n"
            "1\tConsole\tActive\tana\tlocked\n"
            "65536\tRDP-Tcp\tListen\t\n");
  ok({"unlock", "1"});
  EXPECT_FALSE(machine().find_session(1)->locked);
  std::vector<std::uint32_t> events;
  for (const auto& notice : machine().session_notices) events.push_back(notice.event);
  // ana, rui and bea log on (bea takes the console from ana); ana is
  // reconnected (taking it back), rui disconnected; bea and rui log off; ana
  // locks and unlocks.
  EXPECT_EQ(events, (std::vector<std::uint32_t>{1, 5, 3, 5, 2, 1, 5, 2, 1, 4, 6, 6, 7, 8}));
  EXPECT_EQ(run({"lock", "9"}).code, kFailed);
  EXPECT_EQ(run({"unlock"}).code, kUsageError);
}

TEST_F(Simctl, ProcessCommandsActAsAChildAtThePc) {
  ok({"init", "--rate", "0"});
  ok({"logon", "ana"});
  ok({"logon", "rui", "--remote"});
  const std::string game = ok({"run", "ana", "Jogo.exe", "--busy", "0.5", "--cmdline",
                               "Jogo.exe --fullscreen", "--description", "  O Jogo  "});
  const std::string tool =
      ok({"run", "rui", "tool.exe", "--path", "D:\\t.exe", "--protected", "--memory", "512"});
  const std::string bare = ok({"run", "ana", "bare.exe", "--no-path"});
  const std::string service = ok({"run", "SYSTEM", "updater.exe"});
  ok({"clock", "advance", "10"});
  ok({"busy", tool.substr(0, tool.size() - 1), "2"});
  ok({"clock", "advance", "1"});
  const std::uint32_t game_pid = std::stoul(game);

  const SimMachine m = machine();
  const platform::sim::SimProcess& jogo = *m.find_process(game_pid);
  EXPECT_EQ(jogo.command_line, "Jogo.exe --fullscreen");
  EXPECT_EQ(jogo.executable_path, "C:\\Program Files\\Jogo\\Jogo.exe");
  const auto* resource = m.find_version_resource("c:\\program files\\jogo\\jogo.exe");
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(*resource, platform::sim::SimVersionResource::with_description("  O Jogo  "));
  const platform::sim::SimProcess& t = *m.find_process(std::stoul(tool));
  EXPECT_TRUE(t.is_protected);
  EXPECT_EQ(t.memory_kb, 512u);
  EXPECT_EQ(t.executable_path, "D:\\t.exe");
  EXPECT_EQ(m.find_process(std::stoul(bare))->executable_path, std::nullopt);

  EXPECT_EQ(ok({"processes", "ana"}), "44\tana\t1\texplorer.exe\t0.000\t0\n" + game.substr(0, 2) +
                                          "\tana\t1\tJogo.exe\t5.500\t0.5\n" + bare.substr(0, 2) +
                                          "\tana\t1\tbare.exe\t0.000\t0\n");
  EXPECT_NE(ok({"processes"}).find(tool.substr(0, 2) + "\trui\t2\ttool.exe\t2.000\t2\n"),
            std::string::npos);
  EXPECT_NE(ok({"processes"}).find("\tSYSTEM\t0\tupdater.exe\t"), std::string::npos);
  EXPECT_EQ(std::stoul(service) % 4, 0u);

  ok({"end", game.substr(0, game.size() - 1)});
  EXPECT_EQ(machine().find_process(game_pid), nullptr);
  ok({"logoff", "rui"});
  EXPECT_EQ(ok({"processes", "rui"}), "") << "logging off ends the session's processes";
}

TEST_F(Simctl, ResourceCommands) {
  using platform::sim::SimVersionResource;
  ok({"resource", "C:\\a.exe", "--description", "A"});
  ok({"resource", "C:\\b.exe", "--translations", "none"});
  ok({"resource", "C:\\c.exe", "--translations", "0816/04E4,0409/04b0", "--description", "C",
      "--string", "\\StringFileInfo\\040904b0\\FileDescription=C (en)", "--string",
      "\\StringFileInfo\\081604e4\\ProductName=Produto"});
  ok({"resource", "C:\\d.exe", "--translations", "none", "--description", "D"});
  const SimMachine m = machine();
  EXPECT_EQ(*m.find_version_resource("C:\\a.exe"), SimVersionResource::with_description("A"));
  EXPECT_EQ(*m.find_version_resource("C:\\b.exe"), SimVersionResource{});
  SimVersionResource c = SimVersionResource::with_description("C", {0x0816, 0x04e4});
  c.translations.push_back({0x0409, 0x04b0});
  c.strings["\\StringFileInfo\\040904b0\\FileDescription"] = "C (en)";
  c.strings["\\StringFileInfo\\081604e4\\ProductName"] = "Produto";
  EXPECT_EQ(*m.find_version_resource("C:\\c.exe"), c);
  SimVersionResource d = SimVersionResource::with_description("D");
  d.translations.clear();
  EXPECT_EQ(*m.find_version_resource("C:\\d.exe"), d);
  ok({"remove-resource", "c:\\A.EXE"});
  EXPECT_EQ(machine().find_version_resource("C:\\a.exe"), nullptr);
}

TEST_F(Simctl, AccountCommands) {
  ok({"add-account", "ana", "--full-name", "Ana Sílvia"});
  ok({"add-account", "--domain", "rui"});
  ok({"set-full-name", "Guest", "Convidado"});
  ok({"set-full-name", "ana"});
  ok({"remove-account", "DefaultAccount"});
  ok({"add-account", "pai", "--admin"});
  EXPECT_EQ(ok({"accounts"}),
            "Administrator\tlocal\tnull\tadmin\n"
            "Guest\tlocal\t\"Convidado\"\n"
            "WDAGUtilityAccount\tlocal\tnull\n"
            "ana\tlocal\tnull\n"
            "rui\tdomain\tnull\n"
            "pai\tlocal\tnull\tadmin\n");
}

TEST_F(Simctl, TimeZoneMovesLocalTimeOnlyForAHolderOfTheRight) {
  ok({"init", "--start", "2026-03-02 21:00:00", "--rate", "0"});
  ok({"add-account", "ana"});
  ok({"add-account", "pai", "--admin"});
  const std::string both =
      "SeTimeZonePrivilege\tS-1-5-32-544\tAdministrators\n"
      "SeTimeZonePrivilege\tS-1-5-32-545\tUsers\n";
  EXPECT_EQ(ok({"rights"}), both) << "Windows' default";
  const double utc = machine().clock.now_at(0);

  const auto take_the_users_right = [&] {
    SharedSimPc pc(temp_.path());
    std::unique_ptr<platform::RightsPolicy> policy;
    ASSERT_TRUE(pc.account_rights().open_policy(&policy).is_ok());
    ASSERT_TRUE(
        policy->remove_account_right(platform::kUsersSid, platform::kTimeZoneRight).is_ok());
  };
  struct Step {
    Args args;
    int code;
    const char* local;  // afterwards
    const char* error;  // a part of it
  };
  const Step steps[] = {
      {{"time-zone", "-180", "--as", "ana"}, kDone, "2026-03-02 18:00:00", ""},
      {{}, kDone, "2026-03-02 18:00:00", ""},  // the Users lose the right
      {{"time-zone", "840", "--as", "ana"},
       kFailed,
       "2026-03-02 18:00:00",
       "access denied: ana does not hold SeTimeZonePrivilege"},
      {{"time-zone", "840", "--as", "nobody"}, kFailed, "2026-03-02 18:00:00", "no account nobody"},
      {{"time-zone", "840", "--as", "PAI"}, kDone, "2026-03-03 11:00:00", ""},
      {{"time-zone", "0"}, kDone, "2026-03-02 21:00:00", ""},
  };
  for (const Step& step : steps) {
    if (step.args.empty()) {
      take_the_users_right();
      EXPECT_EQ(ok({"rights"}), "SeTimeZonePrivilege\tS-1-5-32-544\tAdministrators\n");
      continue;
    }
    SCOPED_TRACE(step.args[1] + " " + (step.args.size() > 2 ? step.args[3] : "(system)"));
    const Result r = run(step.args);
    EXPECT_EQ(r.code, step.code) << r.err;
    EXPECT_NE(r.err.find(step.error), std::string::npos) << r.err;
    EXPECT_EQ(ok({"clock"}).substr(0, 26), std::string("local ") + step.local + "\n");
    EXPECT_EQ(machine().clock.now_at(0), utc) << "UTC stands";
  }
}

TEST_F(Simctl, NetworkCommandsShowWhatTheProgramsChanged) {
  ok({"init"});
  ok({"hosts", "--text", "a\r\n\xff\n"});
  EXPECT_EQ(ok({"hosts"}), "a\r\n\xff\n") << "bytes that are not UTF-8 survive machine.json";
  ok({"adapter", "Wi-Fi", "--status", "Up", "--automatic-dns", "10.0.0.1,10.0.0.2"});
  {
    SharedSimPc pc(temp_.path());
    std::unique_ptr<platform::RegistryKey> key;
    ASSERT_TRUE(pc.registry().create_key("SOFTWARE\\Policies\\Google\\Chrome", &key).is_ok());
    ASSERT_TRUE(key->set_string("DnsOverHttpsMode", "off").is_ok());
    ASSERT_TRUE(key->set_dword("QuicAllowed", 0).is_ok());
    pc.tools().run_command_line(
        "%SystemRoot%\\System32\\netsh.exe advfirewall firewall add rule name=\"Block QUIC\" "
        "dir=out action=block");
    pc.tools().run_command_line(
        "%SystemRoot%\\System32\\WindowsPowerShell\\v1.0\\powershell.exe -Command \"Get-NetAdapter "
        "| Where-Object {$_.Status -eq 'Up'} | "
        "Set-DnsClientServerAddress -ServerAddresses ('1.1.1.3')\"");
    pc.tools().run_command_line("%SystemRoot%\\System32\\ipconfig.exe /flushdns");
  }
  EXPECT_EQ(ok({"registry", "software\\policies"}),
            "SOFTWARE\\Policies\\Google\\Chrome\tDnsOverHttpsMode\tREG_SZ\toff\n"
            "SOFTWARE\\Policies\\Google\\Chrome\tQuicAllowed\tREG_DWORD\t0\n");
  EXPECT_EQ(ok({"registry", "SOFTWARE\\Pol"}), "") << "a key is matched whole";
  EXPECT_EQ(ok({"firewall"}), "Block QUIC\taction=block\tdir=out\n");
  EXPECT_EQ(ok({"adapters"}),
            "Ethernet\tUp\t1.1.1.3\tstatic\n"
            "Wi-Fi\tUp\t1.1.1.3\tstatic\n");
  EXPECT_EQ(ok({"dns-flushes"}), "1\n");
  EXPECT_EQ(run({"adapter", "x", "--status", "up"}).code, kUsageError);
  ok({"hosts", "--remove"});
  EXPECT_EQ(run({"hosts"}).code, kFailed);
}

TEST_F(Simctl, LanguageCommand) {
  struct Case {
    Args args;
    std::optional<std::uint16_t> system, user;
    const char* printed;
  };
  const Case cases[] = {
      {{"language"}, 0x0816, 0x0816, "system 0x0816\nuser 0x0816\n"},
      {{"language", "--system", "0x0409"}, 0x0409, 0x0816, "system 0x0409\nuser 0x0816\n"},
      {{"language", "--user", "1031", "--system", "0X0C0A"},
       0x0c0a,
       1031,
       "system 0x0c0a\nuser 0x0407\n"},
      {{"language", "--user", "none"}, 0x0c0a, std::nullopt, "system 0x0c0a\nuser none\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ok(c.args), c.printed);
    const SimMachine m = machine();
    EXPECT_EQ(m.system_ui_language, c.system);
    EXPECT_EQ(m.user_ui_language, c.user);
  }
}

TEST_F(Simctl, ClockCommands) {
  // 15:00 local at UTC+1 is 14:00 UTC, six hours after 08:00 UTC.
  const double start = platform::sim::kDefaultStart + 6 * 3600;
  ok({"logon", "ana"});
  ok({"init", "--start", "2026-03-02 15:00:00", "--utc-offset", "60", "--rate", "0"});
  EXPECT_EQ(machine().sessions, SimMachine().sessions) << "init makes a new machine";
  EXPECT_EQ(ok({"clock"}),
            "local 2026-03-02 15:00:00\nepoch 1772460000.000\nrate 0\nutc-offset 60\n");

  ok({"clock", "set", "2026-03-02 16:30:00"});
  EXPECT_EQ(machine().clock.now_at(0), start + 5400);
  ok({"clock", "advance", "-90.5"});
  EXPECT_EQ(machine().clock.now_at(0), start + 5309.5);
  ok({"clock", "rate", "60"});
  EXPECT_EQ(machine().clock.rate, 60);

  ok({"init"});
  const auto clock = machine().clock;
  EXPECT_EQ(clock.rate, 1);
  EXPECT_EQ(clock.utc_offset_minutes, 0);
  EXPECT_LT(std::abs(clock.now_at(platform::sim::real_time_now()) - platform::sim::real_time_now()),
            5);
}

TEST_F(Simctl, PowerCommands) {
  ok({"init", "--start", "2026-03-02 10:00:00", "--rate", "0"});
  ok({"logon", "ana"});
  EXPECT_EQ(ok({"power"}), "state on\noff-since -\nboots 1\nsuspends 0\nscheduled none\n");
  {
    SharedSimPc monitor(temp_.path());
    EXPECT_EQ(monitor.tools().run({"shutdown", "/s", "/t", "60", "/c", "Até \"já\""}).exit_code, 0);
  }
  EXPECT_EQ(ok({"power"}),
            "state on\noff-since -\nboots 1\nsuspends 0\nscheduled shutdown 2026-03-02 10:01:00\n"
            "comment \"Até \\\"já\\\"\"\n");
  ok({"clock", "advance", "60"});
  EXPECT_EQ(ok({"power"}),
            "state off\noff-since 2026-03-02 10:01:00\nboots 1\nsuspends 0\nscheduled none\n");
  EXPECT_TRUE(machine().sessions.empty());
  EXPECT_EQ(run({"logon", "ana"}).code, kFailed) << "nobody logs on to an off PC";
  EXPECT_EQ(run({"power", "off"}).code, kFailed);

  ok({"power", "on"});
  EXPECT_EQ(ok({"power"}), "state on\noff-since -\nboots 2\nsuspends 0\nscheduled none\n");
  EXPECT_EQ(machine().sessions, SimMachine().sessions);
  EXPECT_EQ(run({"power", "on"}).code, kFailed);
  EXPECT_EQ(ok({"logon", "ana"}), "1\n");
  ok({"power", "off"});
  EXPECT_FALSE(machine().is_on());
  EXPECT_EQ(run({"power", "sideways"}).code, kUsageError);
  EXPECT_EQ(run({"power", "on", "now"}).code, kUsageError);
}

TEST_F(Simctl, SessionServicesStopAndStartAndAreKeptInTheMachine) {
  EXPECT_EQ(ok({"session-services"}), "ready\n");
  ok({"session-services", "starting"});
  EXPECT_EQ(ok({"session-services"}), "starting\n");
  const SimMachine m = machine();
  EXPECT_FALSE(m.session_services_ready);
  EXPECT_EQ(platform::sim::machine_from_json(ok({"show"})), m);
  ok({"session-services", "ready"});
  EXPECT_TRUE(machine().session_services_ready);
  EXPECT_EQ(run({"session-services", "up"}).code, kUsageError);
  EXPECT_EQ(run({"session-services", "ready", "now"}).code, kUsageError);
}

TEST_F(Simctl, FailAndShow) {
  ok({"fail", "tool:tsdiscon", "3"});
  ok({"fail", "send_message"});
  ok({"fail", "query_user_name", "2"});
  ok({"fail", "query_user_name", "0"});
  const SimMachine m = machine();
  EXPECT_EQ(m.failures, (std::map<SimFailure, int>{{SimOp::kSendMessage, 1},
                                                   {{SimOp::kToolExit, "tsdiscon"}, 3}}));
  EXPECT_EQ(platform::sim::machine_from_json(ok({"show"})), m);
}

TEST_F(Simctl, ClipboardAndBoxesShowWhatAProgramPutOnTheDesktopAndCloseBoxAnswersIt) {
  EXPECT_EQ(ok({"clipboard"}), "") << "a new machine's clipboard holds no text";
  EXPECT_EQ(ok({"boxes"}), "");
  EXPECT_EQ(run({"close-box"}).code, kFailed);
  EXPECT_EQ(run({"close-box", "x"}).code, kUsageError);

  SharedSimPc program(temp_.path());
  ASSERT_TRUE(program.clipboard().open().is_ok());
  ASSERT_TRUE(program.clipboard().set_unicode_text("0123abcd4567ef89").is_ok());
  ASSERT_TRUE(program.clipboard().close().is_ok());
  EXPECT_EQ(ok({"clipboard"}), "0123abcd4567ef89\n");

  std::atomic<int> answer = -1;
  std::thread shower(
      [&] { answer = program.message_boxes().show("Linha 1\n\n3", "Título", 4160); });
  std::string listed;
  for (int i = 0; i < 500 && listed.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    listed = ok({"boxes"});
  }
  EXPECT_EQ(nlohmann::json::parse(listed),
            nlohmann::json::parse(
                R"({"id": 1, "title": "Título", "text": "Linha 1\n\n3", "style": 4160})"));
  EXPECT_EQ(run({"close-box", "2"}).code, kFailed);
  EXPECT_EQ(answer, -1) << "the box waits while it is open";
  ok({"close-box", "1"});
  shower.join();
  EXPECT_EQ(answer, platform::MessageBoxes::kIdOk);
  EXPECT_EQ(ok({"boxes"}), "");
}

TEST_F(Simctl, FailAcceptsExactlyTheNamedFailures) {
  for (const platform::sim::SimOpName& row : platform::sim::kSimOpNames) {
    const SimFailure failure =
        row.per_program ? SimFailure(row.op, "tasklist") : SimFailure(row.op);
    const std::string name = platform::sim::failure_name(failure);
    ok({"fail", name, "2"});
    EXPECT_EQ(machine().failures.at(failure), 2) << name;
    EXPECT_NE(run({"help"}).out.find(std::string(row.name)), std::string::npos)
        << "the usage lists " << row.name;
  }
  EXPECT_EQ(machine().failures.size(), std::size(platform::sim::kSimOpNames));

  for (const char* name : {"send_mesage", "Fill_Random", "tool:TASKLIST", "tool:tasklist.exe",
                           "tool_start:", "tool", "fill_random:x"}) {
    const Result r = run({"fail", name});
    EXPECT_EQ(r.code, kUsageError) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_NE(r.err.find("unknown operation \"" + std::string(name) + "\""), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("set_thread_execution_state, open_process, query_processes, "
                         "load_version_resource, tool_start:PROGRAM"),
              std::string::npos)
        << "the refusal lists what is accepted: " << r.err;
  }
  EXPECT_EQ(machine().failures.size(), std::size(platform::sim::kSimOpNames))
      << "a refused name changes nothing";
}

TEST_F(Simctl, AnInjectedFailureReachesTheProgramsOnThePc) {
  ok({"fail", "fill_random"});
  SharedSimPc pc(temp_.path());
  std::uint8_t bytes[4];
  EXPECT_FALSE(pc.computer().fill_random(bytes).is_ok());
  EXPECT_TRUE(pc.computer().fill_random(bytes).is_ok());
}

TEST_F(Simctl, AMachineFileWithAnUnknownFailureIsRefused) {
  ok({"logon", "ana"});
  std::ofstream(temp_.file("machine.json")) << R"({"failures": {"send_mesage": 1}})";
  const Result r = run({"sessions"});
  EXPECT_EQ(r.code, kFailed);
  EXPECT_NE(r.err.find("not a simulated machine: unknown failure \"send_mesage\""),
            std::string::npos)
      << r.err;
}

TEST_F(Simctl, ActionsPrintsTheLogFilteredByKind) {
  SharedSimPc pc(temp_.path());
  pc.state().run([](SimMachine& m) { m.log_on("ana"); });
  pc.tools().run({"tsdiscon", "1"});
  pc.sessions().send_message(1, "t", 2, "m", 2, 0, 0, false);
  pc.tools().run({"tasklist"});
  const std::string all = ok({"actions"});
  EXPECT_EQ(all, read_file(temp_.file("actions.jsonl")));
  std::istringstream lines(ok({"actions", "--kind", "run_tool"}));
  std::vector<nlohmann::json> tools;
  for (std::string line; std::getline(lines, line);) tools.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0]["args"], nlohmann::json::array({"tsdiscon", "1"}));
  EXPECT_EQ(tools[1]["args"], nlohmann::json::array({"tasklist"}));
  EXPECT_EQ(ok({"actions", "--kind", "disconnect_session"}), "");
}

// The real binary, started through the shell as a person would.
class SimctlBinary : public ::testing::Test {
 protected:
  static std::string quoted(const std::string& word) {
    std::string text = "'";
    for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
  }
  // The shell command that runs simctl with `args` on this test's PC, after
  // the words `runner`.
  std::string command(const Args& args, const std::string& runner = "") {
    std::string line =
        "PARENTAL_SIM_DIR=" + quoted(temp_.file("pc")) + " " + runner + SIMCTL_BINARY;
    for (const std::string& arg : args) line += " " + quoted(arg);
    return line;
  }
  Result run(const Args& args) {
    const std::string shell = command(args) + " >" + quoted(temp_.file("out")) + " 2>" +
                              quoted(temp_.file("err")) + "; echo $? >" +
                              quoted(temp_.file("code"));
    EXPECT_EQ(std::system(shell.c_str()), 0);
    return {std::stoi(read_file(temp_.file("code"))), read_file(temp_.file("out")),
            read_file(temp_.file("err"))};
  }
  std::string ok(const Args& args) {
    const Result r = run(args);
    EXPECT_EQ(r.code, kDone) << args[0] << ": " << r.err;
    return r.out;
  }

  platform::testing::TempFolder temp_;
};

TEST_F(SimctlBinary, DrivesThePcThatAnotherProcessUses) {
  ok({"init", "--start", "2026-03-02 15:00:00", "--rate", "0"});
  EXPECT_EQ(ok({"logon", "ana"}), "1\n");
  EXPECT_EQ(ok({"sessions"}),
            "0\tServices\tDisconnected\t\n1\tConsole\tActive\tana\n65536\tRDP-Tcp\tListen\t\n");

  SharedSimPc pc(temp_.file("pc"));
  EXPECT_EQ(pc.sessions().query_user_name(1), "ana");
  const std::string pid = ok({"run", "ana", "game.exe", "--busy", "1"});
  const platform::ToolRun listed =
      pc.tools().run({"tasklist", "/FI", "USERNAME eq ana", "/FO", "CSV", "/NH"});
  EXPECT_NE(listed.output.find("\"game.exe\",\"" + pid.substr(0, pid.size() - 1) + "\""),
            std::string::npos)
      << listed.output;
  EXPECT_EQ(pc.tools().run({"taskkill", "/F", "/IM", "game.exe"}).exit_code, 0);
  EXPECT_EQ(ok({"processes", "ana"}), "44\tana\t1\texplorer.exe\t0.000\t0\n");
  EXPECT_EQ(pc.clock().local_time(pc.clock().now()).hour, 15);
  ok({"clock", "set", "2026-03-02 18:00:00"});
  ok({"clock", "advance", "30"});
  EXPECT_EQ(pc.clock().now(), platform::sim::kDefaultStart + 10 * 3600 + 30);
  EXPECT_EQ(ok({"clock"}),
            "local 2026-03-02 18:00:30\nepoch 1772474430.000\nrate 0\nutc-offset 0\n");

  EXPECT_TRUE(pc.sessions().disconnect_session(1, true));
  EXPECT_EQ(ok({"actions", "--kind", "disconnect_session"}),
            R"({"args":["1","true"],"kind":"disconnect_session","local":"2026-03-02 18:00:30",)"
            R"("time":1772474430.0})"
            "\n");
  EXPECT_EQ(ok({"sessions"}),
            "0\tServices\tDisconnected\t\n1\tConsole\tDisconnected\tana\n"
            "65536\tRDP-Tcp\tListen\t\n");

  const Result usage = run({"logon"});
  EXPECT_EQ(usage.code, kUsageError);
  EXPECT_EQ(usage.out, "");
  EXPECT_EQ(run({"reconnect", "9"}).code, kFailed);
}

TEST_F(SimctlBinary, FollowPrintsActionsAsTheyAreRecorded) {
  ok({"init", "--rate", "0"});
  SharedSimPc pc(temp_.file("pc"));
  pc.tools().run({"tasklist"});
  const std::string out = temp_.file("follow");
  std::thread follower([&] {
    const std::string shell =
        command({"actions", "--follow"}, "timeout 3 ") + " >" + quoted(out) + " 2>/dev/null";
    (void)std::system(shell.c_str());
  });
  const auto lines = [&out] {
    const std::string text = read_file(out);
    return std::count(text.begin(), text.end(), '\n');
  };
  for (int i = 0; i < 250 && lines() < 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(lines(), 1) << "the action recorded before it started";
  pc.tools().run({"tsdiscon", "1"});
  follower.join();
  const std::string text = read_file(out);
  EXPECT_EQ(lines(), 2) << text;
  EXPECT_NE(text.find(R"("args":["tsdiscon","1"])"), std::string::npos) << text;
}

}  // namespace
}  // namespace simctl
