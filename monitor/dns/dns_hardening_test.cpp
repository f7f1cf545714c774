#include "monitor/dns/dns_hardening.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/testing/sim_context.h"

namespace dns {
namespace {

using platform::sim::SimFailure;
using platform::sim::SimOp;
using platform::sim::SimRegistryKey;
using Lines = std::vector<std::vector<std::string>>;

const std::string kStart(kMarkerStart);
const std::string kEnd(kMarkerEnd);

constexpr const char* kResolverRule = "ParentalControl_BlockPublicDNS";
constexpr const char* kQuicRule = "ParentalControl_BlockQUIC";
constexpr const char* kResolvers =
    "1.1.1.1,1.0.0.1,8.8.8.8,8.8.4.4,9.9.9.9,149.112.112.112,208.67.222.222,208.67.220.220,"
    "94.140.14.14,94.140.15.15";
constexpr const char* kResolverRule6 = "ParentalControl_BlockPublicDNS6";
constexpr const char* kResolvers6 =
    "2606:4700:4700::1111,2606:4700:4700::1001,2001:4860:4860::8888,2001:4860:4860::8844,"
    "2620:fe::fe,2620:fe::9,2620:119:35::35,2620:119:53::53,2a10:50c0::ad1:ff,2a10:50c0::ad2:ff";

const std::vector<std::string> kFirewallLines = {
    "%SystemRoot%\\System32\\netsh.exe advfirewall firewall delete rule "
    "name=\"ParentalControl_BlockPublicDNS\"",
    std::string("%SystemRoot%\\System32\\netsh.exe advfirewall firewall add rule "
                "name=\"ParentalControl_BlockPublicDNS\" "
                "dir=out action=block protocol=TCP remoteip=") +
        kResolvers + " remoteport=53,443,853 enable=yes",
    std::string("%SystemRoot%\\System32\\netsh.exe advfirewall firewall add rule "
                "name=\"ParentalControl_BlockPublicDNS\" "
                "dir=out action=block protocol=UDP remoteip=") +
        kResolvers + " remoteport=53,443,853 enable=yes",
    "%SystemRoot%\\System32\\netsh.exe advfirewall firewall delete rule "
    "name=\"ParentalControl_BlockPublicDNS6\"",
    std::string("%SystemRoot%\\System32\\netsh.exe advfirewall firewall add rule "
                "name=\"ParentalControl_BlockPublicDNS6\" "
                "dir=out action=block protocol=TCP remoteip=") +
        kResolvers6 + " remoteport=53,443,853 enable=yes",
    std::string("%SystemRoot%\\System32\\netsh.exe advfirewall firewall add rule "
                "name=\"ParentalControl_BlockPublicDNS6\" "
                "dir=out action=block protocol=UDP remoteip=") +
        kResolvers6 + " remoteport=53,443,853 enable=yes",
    "%SystemRoot%\\System32\\netsh.exe advfirewall firewall delete rule "
    "name=\"ParentalControl_BlockQUIC\"",
    "%SystemRoot%\\System32\\netsh.exe advfirewall firewall add rule "
    "name=\"ParentalControl_BlockQUIC\" dir=out "
    "action=block protocol=UDP remoteport=443 enable=yes",
};
const char kSwitchLine[] =
    "%SystemRoot%\\System32\\WindowsPowerShell\\v1.0\\powershell.exe -Command \"Get-NetAdapter | "
    "Where-Object {$_.Status -eq 'Up'} | "
    "Set-DnsClientServerAddress -ServerAddresses "
    "('1.1.1.3','1.0.0.3','2606:4700:4700::1113','2606:4700:4700::1003')\"";
const char kResetLine[] =
    "%SystemRoot%\\System32\\WindowsPowerShell\\v1.0\\powershell.exe -Command \"Get-NetAdapter | "
    "Where-Object {$_.Status -eq 'Up'} | "
    "Set-DnsClientServerAddress -ResetServerAddresses\"";
const char kFirewallDone[] =
    "[08:00:00] Firewall: bloqueado acesso direto a resolvers DNS públicos conhecidos.\n";
const char kQuicDone[] =
    "[08:00:00] Firewall: bloqueado o QUIC (HTTP/3 por UDP, porta 443) para todos os "
    "programas.\n";
const char kHostsDone[] =
    "[08:00:00] Ficheiro hosts limpo (bloqueio de sites passou a ser feito pela ligação de "
    "rede).\n";
const char kHostsWarning[] =
    "Aviso: não foi possível limpar o ficheiro hosts (executar como Administrador?): ";

class DnsTest : public ::testing::Test, protected common::testing::SimContext {
 protected:
  std::string console() { return pc.streams().console_text(platform::StdStream::kOutput); }
  Lines lines_run() { return pc.recorder().args_of("run_command_line"); }
  platform::sim::SimNetwork network() {
    return pc.state().run([](platform::sim::SimMachine& m) { return m.network; });
  }
  template <typename F>
  void change_network(F&& fn) {
    pc.state().run([&](platform::sim::SimMachine& m) { fn(m.network); });
  }
  void set_hosts(std::optional<std::string> content) {
    change_network([&](platform::sim::SimNetwork& n) { n.hosts_file = std::move(content); });
  }

  DnsCommands dns{pc.platform().registry, pc.platform().tools, pc.platform().hosts_file, log};
};

TEST(HostsWithoutBlocks, ByteForByte) {
  const struct {
    const char* name;
    std::string text;
    std::optional<std::string> cleaned;
  } cases[] = {
      {"no start marker: left alone", "127.0.0.1 localhost\n" + kEnd + "\n", std::nullopt},
      {"empty file: left alone", "", std::nullopt},
      {"block after an entry and a blank line",
       "127.0.0.1 localhost\n\n" + kStart + "\n127.0.0.1 a.com\n127.0.0.1 b.com\n" + kEnd + "\n",
       "127.0.0.1 localhost\r\n\r\n"},
      {"no end marker: removed to the end",
       "# top\r\n" + kStart + "\r\n127.0.0.1 a.com\r\n10.0.0.1 kept-looking\r\n", "# top\r\n\r\n"},
      {"only the block and blank lines: empty", "\n \t\n" + kStart + "\nx\n" + kEnd + "\n\n\n", ""},
      {"lines after the block stay, the last without a line end",
       kStart + "\nx\n" + kEnd + "\n10.0.0.2 nas", "10.0.0.2 nas\r\n\r\n"},
      {"LF, lone CR and CR LF all end lines", "a\rb\n" + kStart + "\r\nx\r" + kEnd + "\rc",
       "a\r\nb\r\nc\r\n\r\n"},
      {"two blocks, an end marker outside any block dropped",
       "a\n" + kEnd + "\n" + kStart + "\nx\n" + kEnd + "\nb\n" + kStart + "\ny\n" + kEnd + "\nc\n",
       "a\r\nb\r\nc\r\n\r\n"},
      {"markers found anywhere in a line", "a\n  " + kStart + " (old)\nx\n#" + kEnd + "#\nb\n",
       "a\r\nb\r\n\r\n"},
      {"trailing white space lines dropped, inner blank lines kept",
       "a\n\nb\n" + kStart + "\n" + kEnd + "\n  \n\t\n", "a\r\n\r\nb\r\n\r\n"},
      {"UTF-8 text kept as it is", "# café\n" + kStart + "\n" + kEnd + "\n", "# café\r\n\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hosts_without_blocks(c.text), c.cleaned) << c.name;
  }
}

TEST_F(DnsTest, PoliciesAfterOneRunAndAfterTwo) {
  const std::map<std::string, SimRegistryKey, platform::sim::NameCaseLess> expected_keys = {
      {"SOFTWARE\\Policies\\Microsoft\\Edge",
       {{"DnsOverHttpsMode", std::string("off")},
        {"BuiltInDnsClientEnabled", 0u},
        {"QuicAllowed", 0u},
        {"EncryptedClientHelloEnabled", 0u}}},
      {"SOFTWARE\\Policies\\Google\\Chrome",
       {{"DnsOverHttpsMode", std::string("off")},
        {"QuicAllowed", 0u},
        {"EncryptedClientHelloEnabled", 0u},
        {"BuiltInDnsClientEnabled", 0u}}},
      {"SOFTWARE\\Policies\\BraveSoftware\\Brave",
       {{"DnsOverHttpsMode", std::string("off")},
        {"BuiltInDnsClientEnabled", 0u},
        {"QuicAllowed", 0u},
        {"EncryptedClientHelloEnabled", 0u}}},
      {"SOFTWARE\\Policies\\Mozilla\\Firefox\\DNSOverHTTPS", {{"Enabled", 0u}, {"Locked", 1u}}},
  };
  const auto policy_keys = [&] {
    std::map<std::string, SimRegistryKey, platform::sim::NameCaseLess> keys;
    for (const auto& [path, values] : network().registry) {
      if (!values.empty()) keys.emplace(path, values);
    }
    return keys;
  };
  dns.disable_secure_dns_policy();
  EXPECT_EQ(policy_keys(), expected_keys);
  const Lines first_writes = pc.recorder().args_of("set_registry_value");
  EXPECT_EQ(first_writes.front(), (std::vector<std::string>{"SOFTWARE\\Policies\\Microsoft\\Edge",
                                                            "DnsOverHttpsMode", "REG_SZ", "off"}));
  EXPECT_EQ(first_writes.at(4),
            (std::vector<std::string>{"SOFTWARE\\Policies\\Mozilla\\Firefox\\DNSOverHTTPS",
                                      "Locked", "REG_DWORD", "1"}));
  EXPECT_EQ(first_writes.size(), 14u);

  // A value changed by hand is written back; nothing else piles up.
  change_network([](platform::sim::SimNetwork& n) {
    n.registry["SOFTWARE\\Policies\\Google\\Chrome"]["DnsOverHttpsMode"] = std::string("secure");
    n.registry["SOFTWARE\\Policies\\Microsoft\\Edge"]["QuicAllowed"] = 1u;
    n.registry["SOFTWARE\\Policies\\BraveSoftware\\Brave"]["DnsOverHttpsMode"] =
        std::string("automatic");
  });
  dns.disable_secure_dns_policy();
  EXPECT_EQ(policy_keys(), expected_keys);
  EXPECT_EQ(pc.recorder().args_of("set_registry_value").size(), 28u);
  EXPECT_EQ(console(), "");
}

TEST_F(DnsTest, APolicyThatCannotBeWrittenWarnsAndTheOthersAreWritten) {
  pc.fail_next(SimOp::kCreateRegistryKey);
  dns.disable_secure_dns_policy();
  pc.fail_next(SimOp::kSetRegistryValue);
  dns.disable_secure_dns_policy();
  EXPECT_EQ(console(),
            "Aviso: não foi possível aplicar política de Secure DNS em "
            "'SOFTWARE\\Policies\\Microsoft\\Edge': RegCreateKeyExW: Access is denied. (5)\n"
            "Aviso: não foi possível aplicar política de Secure DNS em "
            "'SOFTWARE\\Policies\\Microsoft\\Edge': RegSetValueExW: Access is denied. (5)\n");
  EXPECT_EQ(pc.recorder().args_of("set_registry_value").size(), 26u);
}

TEST_F(DnsTest, FirewallRulesAfterOneRunAndAfterTwo) {
  // The first deletes find no rule and netsh exits 1: unnoticed, as the
  // lines logged show.
  dns.block_public_dns_resolvers();
  Lines expected_lines;
  for (const std::string& line : kFirewallLines) expected_lines.push_back({line});
  EXPECT_EQ(lines_run(), expected_lines);
  dns.block_public_dns_resolvers();
  EXPECT_EQ(lines_run().size(), 2 * kFirewallLines.size());

  for (const auto& [name, addresses] :
       {std::pair(kResolverRule, kResolvers), std::pair(kResolverRule6, kResolvers6)}) {
    const auto resolver_rules = network().rules_named(name);
    ASSERT_EQ(resolver_rules.size(), 2u) << name << " deleted before being added again";
    for (const auto& [rule, protocol] :
         {std::pair(resolver_rules[0], "TCP"), std::pair(resolver_rules[1], "UDP")}) {
      EXPECT_EQ(rule.settings, (std::map<std::string, std::string>{{"dir", "out"},
                                                                   {"action", "block"},
                                                                   {"protocol", protocol},
                                                                   {"remoteip", addresses},
                                                                   {"remoteport", "53,443,853"},
                                                                   {"enable", "yes"}}));
    }
  }
  const auto quic_rules = network().rules_named(kQuicRule);
  ASSERT_EQ(quic_rules.size(), 1u);
  EXPECT_EQ(quic_rules[0].settings, (std::map<std::string, std::string>{{"dir", "out"},
                                                                        {"action", "block"},
                                                                        {"protocol", "UDP"},
                                                                        {"remoteport", "443"},
                                                                        {"enable", "yes"}}));
  EXPECT_EQ(network().firewall_rules.size(), 5u);
  EXPECT_EQ(console(), std::string(kFirewallDone) + kQuicDone + kFirewallDone + kQuicDone);
}

TEST_F(DnsTest, AFirewallCommandThatCannotStartStopsItsRule) {
  // The resolver rule's delete cannot start: nothing more of that rule runs,
  // and the QUIC rule is still put in place.
  pc.fail_next(SimFailure(SimOp::kCommandLineStart, "netsh"));
  dns.block_public_dns_resolvers();
  EXPECT_EQ(lines_run(), (Lines{{kFirewallLines[6]}, {kFirewallLines[7]}}));
  EXPECT_EQ(console(),
            "Aviso: não foi possível aplicar regras de firewall para DNS públicos: "
            "CreateProcessW: The system cannot find the file specified. (2)\n" +
                std::string(kQuicDone));

  pc.fail_next(SimFailure(SimOp::kCommandLineStart, "netsh"), 2);
  dns.block_public_dns_resolvers();
  EXPECT_EQ(lines_run().size(), 2u);
  EXPECT_EQ(console().substr(console().rfind("Aviso")),
            "Aviso: não foi possível aplicar a regra de firewall contra o QUIC: "
            "CreateProcessW: The system cannot find the file specified. (2)\n");
}

TEST_F(DnsTest, LegacyRuleIsRemovedSilently) {
  change_network([](platform::sim::SimNetwork& n) {
    n.firewall_rules.push_back({"ParentalControl_BlockStubbornSiteIPs", {{"dir", "out"}}});
    n.firewall_rules.push_back({"Other", {{"dir", "in"}}});
  });
  dns._remove_legacy_stubborn_ip_rule();
  EXPECT_EQ(lines_run(),
            (Lines{{"%SystemRoot%\\System32\\netsh.exe advfirewall firewall delete rule "
                    "name=\"ParentalControl_BlockStubbornSiteIPs\""}}));
  ASSERT_EQ(network().firewall_rules.size(), 1u);
  EXPECT_EQ(network().firewall_rules[0].name, "Other");

  dns._remove_legacy_stubborn_ip_rule();  // no such rule: netsh exits 1, unnoticed
  pc.fail_next(SimFailure(SimOp::kCommandLineStart, "netsh"));
  dns._remove_legacy_stubborn_ip_rule();
  EXPECT_EQ(lines_run().size(), 2u);
  EXPECT_EQ(console(), "");
}

TEST_F(DnsTest, HostsFileCleanedOnceAndFlushed) {
  set_hosts("127.0.0.1 localhost\n\n" + kStart + "\n127.0.0.1 a.com\n127.0.0.1 b.com\n" + kEnd +
            "\n");
  dns.cleanup_hosts_file_once();
  EXPECT_EQ(network().hosts_file, "127.0.0.1 localhost\r\n\r\n");
  EXPECT_EQ(lines_run(), (Lines{{"%SystemRoot%\\System32\\ipconfig.exe /flushdns"}}));
  EXPECT_EQ(network().dns_cache_flushes, 1);
  EXPECT_EQ(console(), kHostsDone);

  // The clean file has no block left: not rewritten, not flushed, not logged.
  dns.cleanup_hosts_file_once();
  EXPECT_EQ(pc.recorder().args_of("write_hosts_file").size(), 1u);
  EXPECT_EQ(lines_run().size(), 1u);
  EXPECT_EQ(console(), kHostsDone);
}

TEST_F(DnsTest, HostsFileLeftAloneWithoutABlockOrAFile) {
  const std::string untouched = "# mine\n127.0.0.1 nas\r\n\n\n";
  set_hosts(untouched);
  dns.cleanup_hosts_file_once();
  EXPECT_EQ(network().hosts_file, untouched);
  set_hosts(std::nullopt);
  dns.cleanup_hosts_file_once();
  EXPECT_EQ(network().hosts_file, std::nullopt);
  EXPECT_TRUE(pc.recorder().args_of("write_hosts_file").empty());
  EXPECT_TRUE(lines_run().empty());
  EXPECT_EQ(console(), "");
}

TEST_F(DnsTest, HostsFileFailuresWarnAndEndTheCleanUp) {
  const std::string blocked = "a\n" + kStart + "\nx\n" + kEnd + "\n";
  set_hosts(blocked);
  pc.fail_next(SimOp::kReadHostsFile);
  dns.cleanup_hosts_file_once();
  pc.fail_next(SimOp::kWriteHostsFile);
  dns.cleanup_hosts_file_once();
  EXPECT_EQ(network().hosts_file, blocked);

  const std::string not_utf8 = "a\xff\n" + kStart + "\n";
  set_hosts(not_utf8);
  dns.cleanup_hosts_file_once();
  EXPECT_EQ(network().hosts_file, not_utf8);
  EXPECT_TRUE(lines_run().empty());

  // The flush cannot start: the file is already clean, the warning says so.
  set_hosts(blocked);
  pc.fail_next(SimFailure(SimOp::kCommandLineStart, "ipconfig"));
  dns.cleanup_hosts_file_once();
  EXPECT_EQ(network().hosts_file, "a\r\n\r\n");
  EXPECT_EQ(console(), std::string(kHostsWarning) + "CreateFileW: Access is denied. (5)\n" +
                           kHostsWarning + "CreateFileW: Access is denied. (5)\n" + kHostsWarning +
                           "o ficheiro não é texto UTF-8 válido (byte 0xff na posição 1)\n" +
                           kHostsWarning +
                           "CreateProcessW: The system cannot find the file specified. (2)\n");
}

TEST_F(DnsTest, FamilyDnsSwitchAndResetOnTheAdaptersThatAreUp) {
  const std::vector<std::string> family = {"1.1.1.3", "1.0.0.3", "2606:4700:4700::1113",
                                           "2606:4700:4700::1003"};
  const std::vector<std::string> router = {"192.168.1.1"};
  change_network([](platform::sim::SimNetwork& n) {
    n.adapters.push_back({"VPN", "Disabled", {"10.8.0.1"}, std::vector<std::string>{"10.8.0.53"}});
  });
  dns.switch_to_family_dns();
  dns.flush_dns_cache();
  auto now = network();
  EXPECT_EQ(now.find_adapter("Ethernet")->dns_servers(), family);
  EXPECT_EQ(now.find_adapter("Wi-Fi")->static_dns, std::nullopt) << "Disconnected: untouched";
  EXPECT_EQ(now.find_adapter("VPN")->dns_servers(), std::vector<std::string>{"10.8.0.53"});
  EXPECT_EQ(now.dns_cache_flushes, 1);

  // An adapter that comes up after the switch keeps its own servers.
  change_network([](platform::sim::SimNetwork& n) { n.find_adapter("Wi-Fi")->status = "Up"; });
  EXPECT_EQ(network().find_adapter("Wi-Fi")->dns_servers(), router);

  dns.reset_dns_to_automatic();
  now = network();
  EXPECT_EQ(now.find_adapter("Ethernet")->static_dns, std::nullopt);
  EXPECT_EQ(now.find_adapter("Ethernet")->dns_servers(), router);
  EXPECT_EQ(now.find_adapter("VPN")->dns_servers(), std::vector<std::string>{"10.8.0.53"})
      << "a Disabled adapter is touched by neither";
  EXPECT_EQ(
      lines_run(),
      (Lines{{kSwitchLine}, {"%SystemRoot%\\System32\\ipconfig.exe /flushdns"}, {kResetLine}}));
  EXPECT_EQ(console(), "");
}

TEST_F(DnsTest, FamilyDnsCommandsThatCannotStartReachTheCaller) {
  const struct {
    const char* program;
    void (DnsCommands::*command)();
  } cases[] = {{"powershell", &DnsCommands::switch_to_family_dns},
               {"powershell", &DnsCommands::reset_dns_to_automatic},
               {"ipconfig", &DnsCommands::flush_dns_cache}};
  for (const auto& c : cases) {
    pc.fail_next(SimFailure(SimOp::kCommandLineStart, c.program));
    try {
      (dns.*c.command)();
      ADD_FAILURE() << c.program << " did not throw";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "CreateProcessW: The system cannot find the file specified. (2)");
    }
  }
  EXPECT_TRUE(lines_run().empty());
  EXPECT_EQ(network().find_adapter("Ethernet")->static_dns, std::nullopt);
}

}  // namespace
}  // namespace dns
