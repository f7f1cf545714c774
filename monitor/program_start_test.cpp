// The start of `monitor` on the simulated PC: its order, the log files of a
// process without standard streams, and the dispatch on "--setup".
#include "monitor/program_start.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "common/agent_database.h"
#include "monitor/store/schema.h"
#include "platform/sim/sim_pc.h"

namespace monitor {
namespace {

using platform::StdStream;
using platform::sim::SimPc;

constexpr const char* kDbPath = "C:\\ProgramData\\Parental\\parental_control.db";
constexpr const char* kLegacyDbPath = "C:\\ProgramData\\Parental\\data\\parental_control.db";

const std::string kEngineStart =
    "Motor de Controlo iniciado...\n"
    "Base de dados: C:\\ProgramData\\Parental\\parental_control.db\n";
const std::string kSchemaLines =
    "Tabelas SQL verificadas e preparadas com sucesso.\nMigrações da BD verificadas.\n";

const std::string kRightTaken =
    "Direito de mudar o fuso horário retirado aos Utilizadores (só administradores o podem "
    "mudar).\n";

const std::string kWatcherStart =
    "Vigilante de sessões ativo — reage a logins/desbloqueios quase de imediato.\n";

// The console after the two lines that tell the PC code, which the start
// logs first, without the session watcher's start line, which its thread
// logs at a moment of its own; fails the test when the PC code is not first
// or the watcher did not start once.
std::string console_after_pc_code(SimPc& pc) {
  std::string console = pc.streams().console_text(StdStream::kOutput);
  const auto watcher = console.find(kWatcherStart);
  if (watcher != std::string::npos) console.erase(watcher, kWatcherStart.size());
  if (console.find("Motor de Controlo iniciado...") != std::string::npos &&
      (watcher == std::string::npos || console.find(kWatcherStart) != std::string::npos)) {
    ADD_FAILURE() << "the session watcher did not start once:\n" << console;
  }
  const std::string first = "[CloudSync] Código de instalação deste PC";
  const std::string second = "[CloudSync] (fica também guardado em ";
  const auto end_of_first = console.find('\n');
  const auto end_of_second = console.find('\n', end_of_first + 1);
  if (console.rfind(first, 0) != 0 || end_of_first == std::string::npos ||
      console.compare(end_of_first + 1, second.size(), second) != 0 ||
      end_of_second == std::string::npos) {
    ADD_FAILURE() << "the start does not begin with the PC code:\n" << console;
    return console;
  }
  return console.substr(end_of_second + 1);
}

int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// How many times `line` came by the log in `text`: once for each line that
// is `line`, N for each that is `line` with " (repetido N vezes)"; `written`
// gets the number of lines that told it.
int times_logged(const std::string& text, const std::string& line, int* written = nullptr) {
  int times = 0;
  int lines = 0;
  std::istringstream in(text);
  for (std::string got; std::getline(in, got);) {
    if (got == line) {
      ++times;
    } else if (got.rfind(line + " (repetido ", 0) == 0) {
      times += std::stoi(got.substr(line.size() + 11));
    } else {
      continue;
    }
    ++lines;
  }
  if (written) *written = lines;
  return times;
}

// With the cloud out of reach every cycle logs the same lines: an hour of
// cycles writes each a few times, and the counts add up to every time.
TEST(ProgramStart, EngineChecksTheSchemaInEveryCycleAndItsRepeatedLinesAreCountedOnceAnHour) {
  SimPc pc;
  const double start = pc.clock().now();
  EXPECT_EQ(run_monitor(pc.platform(), {}, {.max_cycles = 361}), 0);
  const std::string console = console_after_pc_code(pc);
  EXPECT_EQ(console.rfind(kRightTaken + kEngineStart + kSchemaLines, 0), 0u) << console;
  const std::string sync_error =
      "[CloudSync] Erro crítico no loop de sync: issue_device_token "
      "(https://us-central1-parental-control-dev.cloudfunctions.net/issue_device_token): o PC "
      "simulado não tem rede";
  const std::string report_end =
      "  issue_device_token "
      "(https://us-central1-parental-control-dev.cloudfunctions.net/issue_device_token): o PC "
      "simulado não tem rede";
  const std::string errors = pc.streams().console_text(StdStream::kError);
  struct Case {
    const std::string& text;
    std::string line;
    int times;  // the check at the start, then one in each cycle
  };
  const Case cases[] = {{console, "Tabelas SQL verificadas e preparadas com sucesso.", 362},
                        {console, "Migrações da BD verificadas.", 362},
                        {console, sync_error, 361},
                        {errors, report_end, 361}};
  for (const Case& c : cases) {
    int written = 0;
    EXPECT_EQ(times_logged(c.text, c.line, &written), c.times) << c.line << "\n" << c.text;
    EXPECT_LE(written, 8) << c.line << "\n" << c.text;
  }
  EXPECT_EQ(pc.clock().now() - start, 3610.0);
  EXPECT_TRUE(pc.files().exists(kDbPath));
}

TEST(ProgramStart, AWatcherThatCannotRegisterAtFirstIsReportedOnceAndTheCycleKeepsItsTenSeconds) {
  SimPc pc;
  pc.fail_next(platform::sim::SimOp::kRegisterSessionNotification);
  const double start = pc.clock().now();
  EXPECT_EQ(run_monitor(pc.platform(), {}, {.max_cycles = 3}), 0);
  const std::string console = pc.streams().console_text(StdStream::kOutput);
  EXPECT_EQ(occurrences(console,
                        "Aviso: não foi possível registar notificações de sessão "
                        "(bloqueio continua a funcionar, só reage até 10s mais "
                        "devagar).\n"),
            1)
      << console;
  EXPECT_EQ(occurrences(console, kWatcherStart), 0);
  // The watcher's thread may log between the two lines of a schema check.
  EXPECT_EQ(times_logged(console, "Migrações da BD verificadas."), 4);
  EXPECT_EQ(pc.clock().now() - start, 30.0);
}

TEST(ProgramStart, LegacyMoveComesFirstAndSetupEndsWithoutTheEngine) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--setup"}, std::vector<std::string>{"--other", "--setup"}}) {
    SimPc pc;
    pc.files().put_file(kLegacyDbPath, "legacy");
    EXPECT_EQ(run_monitor(pc.platform(), args, {.max_cycles = 1}), 0);
    EXPECT_EQ(console_after_pc_code(pc),
              std::string("[Migração] Base de dados movida de volta para ") + kDbPath + "\n" +
                  kRightTaken);
    EXPECT_EQ(pc.files().file_content(kDbPath), "legacy");
  }
}

// Every start, the engine's or the setup's, takes the time-zone right from
// the Users again; a policy that cannot be changed is a warning, and the
// start goes on.
TEST(ProgramStart, EveryStartTakesTheTimeZoneRightFromTheUsersOrWarns) {
  using platform::sim::SimOp;
  using Holders = std::vector<std::string>;
  const std::string right(platform::kTimeZoneRight);
  const std::string administrators(platform::kAdministratorsSid);
  struct Case {
    std::vector<std::string> args;
    std::optional<SimOp> failure;
    std::string line;
    Holders holders;
  };
  const Case cases[] = {
      {{}, std::nullopt, kRightTaken, {administrators}},
      {{"--setup"}, std::nullopt, kRightTaken, {administrators}},
      {{},
       SimOp::kOpenLsaPolicy,
       "Aviso: Não foi possível retirar aos Utilizadores o direito de mudar o fuso horário: "
       "LsaOpenPolicy: Access is denied. (5)\n",
       {administrators, std::string(platform::kUsersSid)}},
      {{"--setup"},
       SimOp::kRemoveAccountRights,
       "Aviso: Não foi possível retirar aos Utilizadores o direito de mudar o fuso horário: "
       "LsaRemoveAccountRights: Access is denied. (5)\n",
       {administrators, std::string(platform::kUsersSid)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SimPc pc;
    if (c.failure) pc.fail_next(*c.failure);
    EXPECT_EQ(run_monitor(pc.platform(), c.args, {.max_cycles = 1}), 0);
    EXPECT_EQ(pc.right_holders(right), c.holders);
    const std::string console = console_after_pc_code(pc);
    EXPECT_EQ(console.rfind(c.line, 0), 0u) << console;
    EXPECT_EQ(occurrences(console, "Motor de Controlo iniciado..."), c.args.empty() ? 1 : 0);

    // The next start finds the right gone, or removes it now.
    EXPECT_EQ(run_monitor(pc.platform(), c.args, {.max_cycles = 1}), 0);
    EXPECT_EQ(pc.right_holders(right), Holders{administrators});
    EXPECT_EQ(occurrences(pc.streams().console_text(StdStream::kOutput), kRightTaken),
              c.failure ? 1 : 2);
  }
}

// The data folder's DACL is made right at every start, before the start
// writes anything into the folder: a folder found with another DACL gets it
// again, a missing one is created with it.
TEST(ProgramStart, EveryStartProtectsTheDataFolderBeforeWritingIntoIt) {
  const std::string folder = "C:\\ProgramData\\Parental";
  using Args = std::vector<std::string>;
  const Args protection{folder, std::string(platform::kDataFolderSddl)};
  SimPc pc;
  pc.streams().set_present(StdStream::kOutput, false);
  const auto first_action = [&pc](std::size_t from) {
    const auto actions = pc.recorder().actions();
    return actions.size() > from ? actions[from] : platform::sim::SimAction{};
  };

  ASSERT_EQ(run_monitor(pc.platform(), {"--setup"}), 0);
  EXPECT_EQ(first_action(0).kind, "set_folder_dacl") << "the new PC's folder inherited its DACL";
  EXPECT_EQ(first_action(0).args, protection);
  ASSERT_EQ(run_monitor(pc.platform(), {"--setup"}), 0);
  EXPECT_EQ(pc.recorder().args_of("set_folder_dacl").size(), 1u) << "found right, left alone";

  pc.files().reset_folder_dacl(folder);
  ASSERT_EQ(run_monitor(pc.platform(), {"--setup"}), 0);
  EXPECT_EQ(pc.recorder().args_of("set_folder_dacl"), (std::vector<Args>{protection, protection}));

  pc.files().remove_folder(folder);
  const std::size_t before = pc.recorder().actions().size();
  ASSERT_EQ(run_monitor(pc.platform(), {"--setup"}), 0);
  EXPECT_EQ(first_action(before).kind, "create_folder_with_dacl");
  EXPECT_EQ(first_action(before).args, protection);
  EXPECT_TRUE(pc.files().exists(folder + "\\monitor_stdout.log"));
}

TEST(ProgramStart, EveryStartPutsTheProcessInTheNormalPriorityClass) {
  SimPc pc;
  ASSERT_EQ(run_monitor(pc.platform(), {"--setup"}), 0);
  EXPECT_EQ(pc.recorder().args_of("set_priority_class"),
            (std::vector<std::vector<std::string>>{{"NORMAL_PRIORITY_CLASS"}}));
}

constexpr const char* kFolder = "C:\\ProgramData\\Parental";
constexpr const char* kChildFolder = "C:\\Users\\filha\\pasta";
// The name an untrusted folder found at 2026-03-02 10:00:00 is given.
constexpr const char* kAside = "C:\\ProgramData\\Parental.untrusted-20260302-100000";

void set_start_time(SimPc& pc) {
  pc.clock().set_now(pc.clock().local_to_epoch(2026, 3, 2, 10, 0, 0));
}

// The paths of the recorded actions that name a path inside `folder`.
std::vector<std::string> actions_inside(SimPc& pc, const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& action : pc.recorder().actions()) {
    for (const std::string& arg : action.args) {
      if (arg.rfind(folder + "\\", 0) == 0 || arg == folder)
        found.push_back(action.kind + " " + arg);
    }
  }
  return found;
}

// A junction made before the install, into a folder the child controls: the
// link is renamed aside with its target left as it was, and a new folder with
// the agent's DACL holds every file the start and the engine write.
TEST(ProgramStart, DataFolderThatIsALinkIsRenamedAsideAndMadeAnew) {
  SimPc pc;
  set_start_time(pc);
  pc.files().remove_folder(kFolder);
  pc.files().put_file(std::string(kChildFolder) + "\\dela.txt", "dela");
  pc.files().make_link(kFolder, kChildFolder, "filha");
  pc.streams().set_present(StdStream::kOutput, false);

  ASSERT_EQ(run_monitor(pc.platform(), {}, {.max_cycles = 1}), 0);

  EXPECT_TRUE(pc.files().is_link(kAside));
  EXPECT_FALSE(pc.files().is_link(kFolder));
  std::vector<std::string> target;
  ASSERT_TRUE(pc.files().list_files(kChildFolder, &target).is_ok());
  EXPECT_EQ(target, std::vector<std::string>{"dela.txt"});
  EXPECT_EQ(pc.files().file_content(std::string(kChildFolder) + "\\dela.txt"), "dela");
  std::string dacl;
  ASSERT_TRUE(pc.files().get_folder_dacl(kFolder, &dacl).is_ok());
  EXPECT_EQ(dacl, platform::kDataFolderSddl);
  for (const char* name : {"parental_control.db", "install_id.txt", "monitor_stdout.log"}) {
    EXPECT_TRUE(pc.files().exists(std::string(kFolder) + "\\" + name)) << name;
  }
  const std::string log =
      pc.files().file_content(std::string(kFolder) + "\\monitor_stdout.log").value_or("");
  EXPECT_EQ(log.rfind(std::string("Aviso: a pasta de dados ") + kFolder +
                          " é uma ligação para outro local: foi renomeada para " + kAside +
                          " e criada de novo.\n",
                      0),
            0u)
      << log;
}

// A folder the child made and owns, with her own database and PC code in
// it: renamed aside, and nothing of hers is read or found in the new one.
TEST(ProgramStart, DataFolderOfAnotherOwnerIsRenamedAsideWithWhatWasPlantedInIt) {
  SimPc pc;
  set_start_time(pc);
  const std::string planted_db = std::string(kFolder) + "\\parental_control.db";
  const std::string planted_code = std::string(kFolder) + "\\install_id.txt";
  pc.files().put_file(planted_db, "not the agent's database");
  pc.files().put_file(planted_code, "codigodafilha");
  ASSERT_TRUE(pc.files().set_owner(kFolder, "filha"));

  ASSERT_EQ(run_monitor(pc.platform(), {}, {.max_cycles = 1}), 0);

  EXPECT_EQ(pc.files().file_content(std::string(kAside) + "\\parental_control.db"),
            "not the agent's database");
  EXPECT_EQ(pc.files().file_content(std::string(kAside) + "\\install_id.txt"), "codigodafilha");
  std::string owner;
  ASSERT_TRUE(pc.files().get_owner(kFolder, &owner).is_ok());
  EXPECT_EQ(owner, "SYSTEM");
  EXPECT_NE(pc.files().file_content(planted_db).value_or("not the agent's database"),
            "not the agent's database");
  EXPECT_NE(pc.files().file_content(planted_code).value_or("codigodafilha"), "codigodafilha");
  const std::string console = pc.streams().console_text(StdStream::kOutput);
  EXPECT_EQ(console.rfind(std::string("Aviso: a pasta de dados ") + kFolder +
                              " não pertence ao sistema nem aos administradores: foi renomeada "
                              "para " +
                              kAside + " e criada de novo.\n",
                          0),
            0u)
      << console;
  EXPECT_EQ(console.find("codigodafilha"), std::string::npos);
  EXPECT_EQ(console.find("[Reparação]"), std::string::npos) << "the planted file was opened";
}

// A folder that cannot be made the agent's own is never written into: the
// start says why, and the engine runs from a database in memory.
TEST(ProgramStart, DataFolderThatCannotBeMadeTheAgentsOwnIsNeverWrittenInto) {
  using platform::sim::SimFileOp;
  const std::string denied = "[WinError 5] Access is denied";
  const std::string unused = std::string("Aviso: a pasta de dados ") + kFolder +
                             " não é usada e o monitor trabalha com a base de dados em memória: ";
  struct Case {
    SimFileOp fails;
    bool child_owned;
    std::string reason;
  };
  for (const Case& c : {
           Case{SimFileOp::kMove, true,
                "não pertence ao sistema nem aos administradores e não foi possível mudar-lhe o "
                "nome: " +
                    denied},
           Case{SimFileOp::kSetSecurity, false, "não foi possível protegê-la: " + denied},
           Case{SimFileOp::kGetSecurity, false, "não foi possível verificá-la: " + denied},
       }) {
    SCOPED_TRACE(c.reason);
    SimPc pc;
    pc.files().put_file(std::string(kFolder) + "\\install_id.txt", "codigoantigo");
    if (c.child_owned) {
      ASSERT_TRUE(pc.files().set_owner(kFolder, "filha"));
    }
    pc.files().fail_next(c.fails, denied);
    pc.streams().set_present(StdStream::kError, false);

    ASSERT_EQ(run_monitor(pc.platform(), {}, {.max_cycles = 2}), 0);

    const std::string console = pc.streams().console_text(StdStream::kOutput);
    EXPECT_EQ(console.rfind(unused + c.reason + "\n" +
                                "[CloudSync] Aviso: não foi possível persistir o install_id (a "
                                "pasta de dados não é usada); a gerar um temporário.\n",
                            0),
              0u)
        << console;
    EXPECT_NE(console.find(std::string("Base de dados: ") + common::kMemoryDbUri + "\n"),
              std::string::npos);
    EXPECT_EQ(console.find("codigoantigo"), std::string::npos);
    EXPECT_EQ(actions_inside(pc, kFolder), std::vector<std::string>{});
    std::vector<std::string> names;
    ASSERT_TRUE(pc.files().list_files(kFolder, &names).is_ok());
    EXPECT_EQ(names, std::vector<std::string>{"install_id.txt"}) << "no database, no log file";
  }
}

// Without its folder the engine still enforces, from memory: a child at her
// limit is disconnected, and an hour later the reason is logged again.
TEST(ProgramStart, EngineWithoutItsFolderStillDisconnectsAndRemindsEveryHour) {
  SimPc pc;
  set_start_time(pc);
  ASSERT_TRUE(pc.files().set_owner(kFolder, "filha"));
  pc.files().fail_next(platform::sim::SimFileOp::kMove, "[WinError 5] Access is denied");
  // What the cloud would have written: the child, monitored, at her limit.
  common::Connection memory = common::Connection::open(common::kMemoryDbUri, "");
  {
    const common::DataPaths paths = common::DataPaths::without_folder(pc.files(), "x");
    common::Log quiet(pc.streams(), pc.clock());
    (void)store::_ensure_schema({pc.platform(), paths, quiet});
    memory.execute(
        "INSERT INTO users (username, is_monitored, dns_filtering, limit_0) VALUES ('filha', 1, "
        "0, 30)");
    memory.execute(
        "INSERT INTO daily_usage (user_id, usage_date, used_minutes) "
        "SELECT id, '2026-03-02', 30 FROM users WHERE username = 'filha'");
    memory.execute(
        "INSERT INTO global_settings (key, value) VALUES ('last_reset_date', '2026-03-02')");
    memory.commit();
  }
  const std::uint32_t session = pc.log_on("filha");
  const std::size_t start = pc.streams().console_text(StdStream::kOutput).size();

  ASSERT_EQ(run_monitor(pc.platform(), {}, {.max_cycles = 361}), 0);

  int disconnected = 0;
  for (const auto& args : pc.recorder().args_of("disconnect_session")) {
    disconnected += args.at(0) == std::to_string(session);
  }
  EXPECT_EQ(disconnected, 1);
  const std::string console = pc.streams().console_text(StdStream::kOutput).substr(start);
  EXPECT_EQ(occurrences(console, "não é usada e o monitor trabalha com a base de dados em memória"),
            2)
      << console.substr(0, 2000);
  EXPECT_EQ(actions_inside(pc, kFolder), std::vector<std::string>{});
}

// A PC that an older version left with the Users' read on every file: the
// start takes it away from what inherited it and mends what had it set on
// itself or was a child's own, one line for each of those; afterwards a
// child's account may open none of the agent's files and may read the names
// file alone.
TEST(ProgramStart, AfterAStartAChildMayOpenNoneOfTheAgentsFilesButTheNamesFile) {
  using platform::sim::SimAccess;
  using platform::sim::SimPrincipal;
  const std::string folder = "C:\\ProgramData\\Parental";
  const std::string install_id = folder + "\\install_id.txt";
  const std::string stdout_log = folder + "\\monitor_stdout.log";
  const std::string stderr_log = folder + "\\monitor_stderr.log";
  const std::string older_log = folder + "\\monitor_stderr.3.log";
  const std::string names = folder + "\\monitored_accounts.txt";
  SimPc pc;
  pc.files().put_file(kDbPath, "");
  pc.files().put_file(install_id, "0123456789abcdef");
  ASSERT_TRUE(pc.files().set_file_dacl(install_id, "D:PAI(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)"));
  pc.files().put_file(stdout_log, "");
  ASSERT_TRUE(pc.files().set_owner(stdout_log, "ana"));
  pc.files().put_file(older_log, "");
  ASSERT_TRUE(pc.files().set_file_dacl(older_log, "D:PAI(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)"));
  pc.streams().set_present(StdStream::kOutput, false);
  pc.streams().set_present(StdStream::kError, false);
  const SimPrincipal child{"ana", {"BU"}};
  ASSERT_TRUE(pc.files().may_open(kDbPath, child, SimAccess::kRead));

  ASSERT_EQ(run_monitor(pc.platform(), {}, {.max_cycles = 1}), 0);
  {
    auto db = common::open_agent_database(pc.files(), kDbPath);
    db.execute("INSERT INTO users (username, is_monitored) VALUES ('ana', 1), ('pai', 0)");
    db.commit();
  }
  ASSERT_EQ(run_monitor(pc.platform(), {}, {.max_cycles = 1}), 0);

  const std::string log = pc.files().file_content(stdout_log).value_or("");
  EXPECT_EQ(occurrences(log, "Aviso: o acesso a "), 3) << log;
  EXPECT_EQ(occurrences(log, "Aviso: o acesso a " + older_log +
                                 " foi restringido ao SYSTEM e aos Administradores (uma entrada "
                                 "dá acesso a S-1-5-32-545).\n"),
            1)
      << log;
  EXPECT_EQ(occurrences(log, "Aviso: o acesso a " + install_id +
                                 " foi restringido ao SYSTEM e aos Administradores (uma entrada "
                                 "dá acesso a S-1-5-32-545).\n"),
            1)
      << log;
  EXPECT_EQ(occurrences(log, "Aviso: o acesso a " + stdout_log +
                                 " foi restringido ao SYSTEM e aos Administradores (o dono é "
                                 "ana).\n"),
            1)
      << log;
  for (const std::string& path :
       {std::string(kDbPath), install_id, stdout_log, stderr_log, older_log}) {
    ASSERT_TRUE(pc.files().exists(path)) << path;
    EXPECT_FALSE(pc.files().may_open(path, child, SimAccess::kRead)) << path;
    EXPECT_FALSE(pc.files().may_open(path, child, SimAccess::kWrite)) << path;
  }
  EXPECT_EQ(pc.files().file_content(names), "ana\n");
  EXPECT_TRUE(pc.files().may_open(names, child, SimAccess::kRead));
  EXPECT_FALSE(pc.files().may_open(names, child, SimAccess::kWrite));
}

TEST(ProgramStart, ProcessWithoutStreamsLogsToFilesInTheDataFolder) {
  const std::string folder = "C:\\ProgramData\\Parental";
  const std::string stdout_log = folder + "\\monitor_stdout.log";
  const std::string stderr_log = folder + "\\monitor_stderr.log";
  struct Case {
    bool has_output;
    bool has_error;
    bool folder_exists;
  };
  for (const Case c : {Case{false, false, true}, Case{false, false, false}, Case{true, false, true},
                       Case{false, true, true}}) {
    SCOPED_TRACE(testing::Message() << "output " << c.has_output << ", error " << c.has_error
                                    << ", folder " << c.folder_exists);
    SimPc pc;
    std::string earlier;
    if (c.folder_exists) {
      earlier = "earlier run\n";
      pc.files().put_file(stdout_log, earlier);
    } else {
      pc.files().remove_folder(folder);
    }
    pc.streams().set_present(StdStream::kOutput, c.has_output);
    pc.streams().set_present(StdStream::kError, c.has_error);

    redirect_missing_std_streams(pc.streams(), pc.files(), common::DataPaths(pc.files()));
    pc.platform().streams.write(StdStream::kOutput, "out\n");
    pc.platform().streams.write(StdStream::kError, "err\n");

    EXPECT_EQ(pc.files().file_content(stdout_log).value_or(""),
              c.has_output ? earlier : earlier + "out\n")
        << "the log is appended to, never truncated";
    EXPECT_EQ(pc.files().file_content(stderr_log).value_or(""), c.has_error ? "" : "err\n");
    EXPECT_EQ(pc.streams().console_text(StdStream::kOutput), c.has_output ? "out\n" : "");
  }
}

// Each log file rotates before a write would take it past 5 MiB, keeping
// three older files, which keep the data folder's access list.
TEST(ProgramStart, LogFilesRotateAtFiveMebibytesKeepingThreeOlderFilesOfTheAgentsOwn) {
  const std::string folder = "C:\\ProgramData\\Parental";
  const std::string log = folder + "\\monitor_stdout.log";
  const auto older = [&](int n) {
    return folder + "\\monitor_stdout." + std::to_string(n) + ".log";
  };
  constexpr std::size_t kMiB = 1024 * 1024;
  SimPc pc;
  auto protection = platform::FolderProtection::kAlreadyRight;
  ASSERT_TRUE(pc.platform().folder_security.protect_data_folder(folder, &protection).is_ok());
  pc.files().put_file(log, "earlier run\n");
  pc.streams().set_present(StdStream::kOutput, false);
  redirect_missing_std_streams(pc.streams(), pc.files(), common::DataPaths(pc.files()));

  const auto chunk = [&](int n) {
    std::string text = "chunk " + std::to_string(n) + " ";
    text.resize(kMiB - 1, 'x');
    return text + "\n";
  };
  for (int n = 0; n < 25; ++n) pc.platform().streams.write(StdStream::kOutput, chunk(n));

  // Files of chunks: earlier run and 0-3, 4-8, 9-13, 14-18, 19-23, 24.
  const auto chunks = [&](int first, int last) {
    std::string text;
    for (int n = first; n <= last; ++n) text += chunk(n);
    return text;
  };
  EXPECT_TRUE(pc.files().file_content(log) == chunks(24, 24));
  EXPECT_TRUE(pc.files().file_content(older(1)) == chunks(19, 23)) << "5 MiB exactly fits";
  EXPECT_TRUE(pc.files().file_content(older(2)) == chunks(14, 18));
  EXPECT_TRUE(pc.files().file_content(older(3)) == chunks(9, 13));
  EXPECT_FALSE(pc.files().exists(older(4)));
  const platform::sim::SimPrincipal child{"ana", {"BU"}};
  for (const std::string& path : {log, older(1), older(2), older(3)}) {
    platform::FileRestriction restriction;
    ASSERT_TRUE(pc.platform().folder_security.restrict_agent_file(path, &restriction).is_ok());
    EXPECT_FALSE(restriction.mended) << path;
    EXPECT_FALSE(pc.files().may_open(path, child, platform::sim::SimAccess::kRead)) << path;
  }
}

TEST(ProgramStart, LogFileThatCannotBeOpenedLeavesTheStreamAbsent) {
  SimPc pc;
  pc.files().remove_folder("C:\\ProgramData\\Parental");
  pc.streams().set_present(StdStream::kOutput, false);
  pc.files().fail_next(platform::sim::SimFileOp::kCreateDirectories,
                       "[WinError 5] Access is denied");
  redirect_missing_std_streams(pc.streams(), pc.files(), common::DataPaths(pc.files()));
  EXPECT_FALSE(pc.streams().is_present(StdStream::kOutput));
  EXPECT_FALSE(pc.files().exists("C:\\ProgramData\\Parental"));
}

}  // namespace
}  // namespace monitor
