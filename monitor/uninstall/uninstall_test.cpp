// `monitor --uninstall` on the simulated PC: after the agent ran, the
// registry, firewall, adapters, hosts file and rights are the PC's own again.
#include "monitor/uninstall/uninstall.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/log.h"
#include "monitor/dns/dns_hardening.h"
#include "monitor/program_start.h"
#include "monitor/uninstall/replaced_values.h"
#include "platform/sim/sim_pc.h"

namespace uninstall {
namespace {

using platform::StdStream;
using platform::sim::SimMachine;
using platform::sim::SimNetwork;
using platform::sim::SimOp;
using platform::sim::SimPc;

constexpr const char* kRecordPath = "C:\\ProgramData\\Parental\\replaced_values.json";
constexpr const char* kChrome = "SOFTWARE\\Policies\\Google\\Chrome";
constexpr const char* kEdge = "SOFTWARE\\Policies\\Microsoft\\Edge";

// A PC that a school set up before the agent came: a Chrome policy of its
// own and Edge's QUIC allowed by policy, a static DNS server on the cable,
// and a firewall rule of another program.
void set_up_pc_of_its_own(SimPc& pc) {
  pc.state().run([](SimMachine& m) {
    SimNetwork& n = m.network;
    n.registry["SOFTWARE"];
    n.registry["SOFTWARE\\Policies"];
    n.registry["SOFTWARE\\Policies\\Google"];
    n.registry[kChrome]["DnsOverHttpsMode"] = std::string("secure");
    n.registry[kChrome]["HomepageLocation"] = std::string("https://escola.pt");
    n.registry["SOFTWARE\\Policies\\Microsoft"];
    n.registry[kEdge]["QuicAllowed"] = 1u;
    n.adapters[0].static_dns = std::vector<std::string>{"192.168.1.53", "fd00::53"};
    n.adapters[1].status = "Up";
    n.firewall_rules.push_back({"Steam", {{"dir", "in"}, {"action", "allow"}}});
  });
}

SimNetwork network(SimPc& pc) {
  SimNetwork n = pc.state().run([](SimMachine& m) { return m.network; });
  n.dns_cache_flushes = 0;  // a count, not a setting
  return n;
}

// The agent's first start, then family DNS switched on, as the cycle does
// for a child with the family filter.
void run_agent(SimPc& pc) {
  ASSERT_EQ(monitor::run_monitor(pc.platform(), {}, {.max_cycles = 1}), 0);
  common::Log log(pc.streams(), pc.clock());
  dns::DnsCommands(pc.registry(), pc.tools(), pc.hosts_file(), log).switch_to_family_dns();
}

std::string run_uninstall(SimPc& pc, int expected_exit) {
  const std::size_t before = pc.streams().console_text(StdStream::kOutput).size();
  EXPECT_EQ(monitor::run_monitor(pc.platform(), {"--uninstall"}), expected_exit);
  return pc.streams().console_text(StdStream::kOutput).substr(before);
}

const std::string kRulesRemoved =
    "Firewall: removidas as regras ParentalControl_BlockPublicDNS, "
    "ParentalControl_BlockPublicDNS6, ParentalControl_BlockQUIC.\n";
const std::string kRightGiven = "Direito de mudar o fuso horário devolvido aos Utilizadores.\n";
const std::string kNoHostsBlock = "Ficheiro hosts: sem bloco do agente.\n";

TEST(Uninstall, PutsThePcBackAsItWasBeforeTheFirstStartAndASecondRunChangesNothing) {
  SimPc pc;
  set_up_pc_of_its_own(pc);
  const SimNetwork own = network(pc);
  const auto own_rights = pc.right_holders(std::string(platform::kTimeZoneRight));
  run_agent(pc);
  ASSERT_NE(network(pc), own) << "the agent changed the PC";

  EXPECT_EQ(run_uninstall(pc, 0),
            kRulesRemoved +
                "Políticas dos navegadores repostas: 2 valores como estavam antes do agente, "
                "12 apagados.\n"
                "DNS familiar retirado dos adaptadores: Ethernet (192.168.1.53, fd00::53); "
                "Wi-Fi (automático).\n" +
                kRightGiven + kNoHostsBlock);
  EXPECT_EQ(network(pc), own);
  EXPECT_EQ(pc.right_holders(std::string(platform::kTimeZoneRight)), own_rights);
  EXPECT_EQ(pc.state().run([](SimMachine& m) { return m.network.dns_cache_flushes; }), 1)
      << "the adapters changed: the uninstall flushes";

  EXPECT_EQ(run_uninstall(pc, 0),
            "Firewall: nenhuma regra do agente a remover.\n"
            "Políticas dos navegadores repostas: 2 valores como estavam antes do agente, "
            "0 apagados.\n"
            "DNS familiar: nenhum adaptador o usa.\n" +
                kRightGiven + kNoHostsBlock);
  EXPECT_EQ(network(pc), own);
}

// The engine puts every adapter back to automatic once no account asks for
// family DNS, as when the parent uninstalls with no child logged on: the
// cable still gets its own servers back.
TEST(Uninstall, AnAdapterTheEngineMadeAutomaticGetsItsOwnServersBack) {
  SimPc pc;
  set_up_pc_of_its_own(pc);
  const SimNetwork own = network(pc);
  run_agent(pc);
  common::Log log(pc.streams(), pc.clock());
  dns::DnsCommands(pc.registry(), pc.tools(), pc.hosts_file(), log).reset_dns_to_automatic();
  ASSERT_FALSE(network(pc).adapters[0].static_dns);

  EXPECT_NE(run_uninstall(pc, 0).find(
                "DNS familiar retirado dos adaptadores: Ethernet (192.168.1.53, fd00::53).\n"),
            std::string::npos);
  EXPECT_EQ(network(pc), own);
}

// The record is the PC's state before the first start; later starts leave
// it as it is, whatever the PC holds by then.
TEST(Uninstall, LaterStartsNeverReplaceTheRecord) {
  SimPc pc;
  set_up_pc_of_its_own(pc);
  run_agent(pc);
  const std::optional<std::string> first = pc.files().file_content(kRecordPath);
  ASSERT_TRUE(first);
  ASSERT_EQ(monitor::run_monitor(pc.platform(), {}, {.max_cycles = 1}), 0);
  ASSERT_EQ(monitor::run_monitor(pc.platform(), {"--setup"}), 0);
  EXPECT_EQ(pc.files().file_content(kRecordPath), first);
}

// A phone tethered after the first start, with a server set on it by hand:
// the switch records it first, and --uninstall gives it its server back.
TEST(Uninstall, AnAdapterFirstSeenAtALaterSwitchIsRecordedThenAndPutBack) {
  SimPc pc;
  set_up_pc_of_its_own(pc);
  SimNetwork own = network(pc);
  ASSERT_EQ(monitor::run_monitor(pc.platform(), {}, {.max_cycles = 1}), 0);
  const platform::sim::SimNetworkAdapter phone{
      "USB", "Up", {"192.168.42.129"}, std::vector<std::string>{"10.0.0.1"}};
  pc.state().run([&](SimMachine& m) { m.network.adapters.push_back(phone); });
  own.adapters.push_back(phone);

  common::Log log(pc.streams(), pc.clock());
  dns::DnsCommands commands(pc.registry(), pc.tools(), pc.hosts_file(), log);
  const common::DataPaths paths(pc.files());
  RecordingFamilyDns family_dns(commands, pc.files(), paths, pc.network_adapters(), log);
  family_dns.switch_to_family_dns();
  const std::optional<std::string> record = pc.files().file_content(kRecordPath);
  family_dns.switch_to_family_dns();
  EXPECT_EQ(pc.files().file_content(kRecordPath), record) << "every adapter known: no change";
  ASSERT_EQ(
      network(pc).adapters.back().static_dns,
      (std::vector<std::string>(std::begin(dns::kFamilyServers), std::end(dns::kFamilyServers))));

  EXPECT_NE(run_uninstall(pc, 0).find("USB (10.0.0.1)"), std::string::npos);
  EXPECT_EQ(network(pc), own);
}

// After an uninstall that kept the data folder, the parent changes the
// cable's DNS server by hand, and installs the agent again: its start
// records the PC anew, and the next uninstall puts back the parent's server.
TEST(Uninstall, AStartAfterAnUninstallRecordsThePcAnew) {
  SimPc pc;
  set_up_pc_of_its_own(pc);
  run_agent(pc);
  run_uninstall(pc, 0);
  pc.state().run([](SimMachine& m) {
    m.network.adapters[0].static_dns = std::vector<std::string>{"9.9.9.9"};
  });
  const SimNetwork own = network(pc);
  run_agent(pc);
  EXPECT_NE(run_uninstall(pc, 0).find("Ethernet (9.9.9.9)"), std::string::npos);
  EXPECT_EQ(network(pc), own);
}

// A PC where a version without the record already ran: its policy values
// and family servers are the agent's own, never recorded as the PC's.
TEST(Uninstall, ARecordTakenAfterTheAgentRanLeavesOutTheAgentsOwnValues) {
  SimPc pc;
  set_up_pc_of_its_own(pc);
  run_agent(pc);
  ASSERT_TRUE(pc.files().delete_file(kRecordPath).is_ok());
  ASSERT_EQ(monitor::run_monitor(pc.platform(), {}, {.max_cycles = 1}), 0);
  const std::optional<ReplacedValues> record =
      replaced_values_from_json(pc.files().file_content(kRecordPath).value_or(""));
  ASSERT_TRUE(record);
  for (const ReplacedPolicy& policy : record->policies) {
    EXPECT_FALSE(policy.before) << policy.key << "\\" << policy.name;
  }
  ASSERT_TRUE(record->adapters_read);
  for (const platform::AdapterDns& adapter : record->adapters) {
    EXPECT_TRUE(adapter.servers.empty()) << adapter.name;
  }
  const std::string lines = run_uninstall(pc, 0);
  EXPECT_NE(lines.find("DNS familiar retirado dos adaptadores: Ethernet (automático); Wi-Fi "
                       "(automático).\n"),
            std::string::npos)
      << lines;
  EXPECT_TRUE(network(pc).registry.at(kEdge).empty()) << "the agent's own QuicAllowed is gone";
}

TEST(Uninstall, IsRefusedToAStandardUserAndChangesNothing) {
  SimPc pc;
  set_up_pc_of_its_own(pc);
  run_agent(pc);
  const SimNetwork changed = network(pc);
  const std::size_t actions = pc.recorder().actions().size();
  pc.state().run([](SimMachine& m) { m.programs_admin = false; });

  EXPECT_EQ(run_uninstall(pc, kRefusedExitCode), "");
  EXPECT_NE(pc.streams().console_text(StdStream::kError).find(std::string(kRefusedLine) + "\n"),
            std::string::npos);
  EXPECT_EQ(network(pc), changed);
  EXPECT_EQ(pc.recorder().actions().size(), actions);
}

// Without its data folder the agent keeps no record: --uninstall deletes
// the policy values and puts the family adapters back to automatic DNS.
TEST(Uninstall, WithoutTheDataFolderPoliciesAreDeletedAndAdaptersMadeAutomatic) {
  using platform::sim::SimFileOp;
  SimPc pc;
  set_up_pc_of_its_own(pc);
  pc.files().fail_next(SimFileOp::kGetSecurity, "[WinError 5] Access is denied");
  run_agent(pc);
  EXPECT_FALSE(pc.files().exists(kRecordPath));

  pc.files().fail_next(SimFileOp::kGetSecurity, "[WinError 5] Access is denied");
  const std::string lines = run_uninstall(pc, 0);
  EXPECT_NE(lines.find("Aviso: sem registo dos valores anteriores ao agente (a pasta de dados não "
                       "está em uso): as políticas são apagadas e os adaptadores voltam ao DNS "
                       "automático.\n" +
                       kRulesRemoved +
                       "Políticas dos navegadores repostas: 0 valores como estavam antes do "
                       "agente, 14 apagados.\n"
                       "DNS familiar retirado dos adaptadores: Ethernet (automático); Wi-Fi "
                       "(automático).\n" +
                       kRightGiven + kNoHostsBlock),
            std::string::npos)
      << lines;
  const SimNetwork after = network(pc);
  EXPECT_FALSE(after.adapters[0].static_dns);
  EXPECT_EQ(after.registry.at(kChrome).size(), 1u) << "the school's own homepage stays";
  EXPECT_FALSE(after.registry.contains(kEdge)) << "an empty policy key goes";
}

// A step that fails says why and makes the exit code 1; the others are
// still done.
TEST(Uninstall, AStepThatFailsIsReportedAndTheOthersAreStillDone) {
  struct Case {
    platform::sim::SimFailure failure;
    std::string warning;
  };
  const Case cases[] = {
      {{SimOp::kCommandLineStart, "netsh"},
       "Aviso: não foi possível remover as regras de firewall do agente: "},
      {{SimOp::kToolHang, "netsh"},
       "Aviso: não foi possível remover as regras de firewall do agente: o comando não terminou "
       "a tempo\n"},
      {{SimOp::kToolExit, "netsh"},
       "Aviso: não foi possível remover a regra de firewall ParentalControl_BlockPublicDNS "
       "(código 1).\n"},
      {{SimOp::kDeleteRegistry}, "Aviso: não foi possível repor as políticas dos navegadores ("},
      {{SimOp::kReadAdapters}, "Aviso: não foi possível ler os servidores DNS dos adaptadores: "},
      {{SimOp::kSetAdapterDns}, "Aviso: não foi possível tirar o DNS familiar dos adaptadores ("},
      {{SimOp::kAddAccountRights},
       "Aviso: não foi possível devolver aos Utilizadores o direito de mudar o fuso horário: "},
      {{SimOp::kReadHostsFile}, "Aviso: não foi possível ler o ficheiro hosts: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    SimPc pc;
    set_up_pc_of_its_own(pc);
    run_agent(pc);
    pc.fail_next(c.failure);
    const std::string lines = run_uninstall(pc, 1);
    EXPECT_NE(lines.find(c.warning), std::string::npos) << lines;
    EXPECT_EQ(lines.find("Ficheiro hosts:") != std::string::npos,
              c.failure.op() != SimOp::kReadHostsFile)
        << "the last step is still done: " << lines;
    // Once the failure is gone, a second run undoes the rest.
    EXPECT_EQ(run_uninstall(pc, 0).find("Aviso:"), std::string::npos);
  }
}

TEST(Uninstall, TheHostsBlockOfEarlierVersionsIsRemoved) {
  SimPc pc;
  run_agent(pc);
  const std::string own = "127.0.0.1 localhost\r\n";
  pc.state().run([&](SimMachine& m) {
    m.network.hosts_file = own + std::string(dns::kMarkerStart) + "\r\n0.0.0.0 jogo.pt\r\n" +
                           std::string(dns::kMarkerEnd) + "\r\n";
  });
  const std::string lines = run_uninstall(pc, 0);
  EXPECT_NE(lines.find("Ficheiro hosts: removido o bloco do agente.\n"), std::string::npos)
      << lines;
  EXPECT_EQ(pc.state().run([](SimMachine& m) { return *m.network.hosts_file; }), own + "\r\n");
}

}  // namespace
}  // namespace uninstall
