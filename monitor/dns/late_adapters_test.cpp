#include "monitor/dns/late_adapters.h"

#include <gtest/gtest.h>

#include "common/testing/sim_context.h"
#include "monitor/dns/dns_hardening.h"

namespace dns {
namespace {

using platform::sim::SimFailure;
using platform::sim::SimNetwork;
using platform::sim::SimOp;

const std::vector<std::string> kFamily = {"1.1.1.3", "1.0.0.3", "2606:4700:4700::1113",
                                          "2606:4700:4700::1003"};
const char kSwitched[] =
    "[08:00:00] Conta com Filtro Familiar ativa. A aplicar DNS Cloudflare Family...\n";

class LateAdaptersTest : public ::testing::Test, protected common::testing::SimContext {
 protected:
  std::string console() { return pc.streams().console_text(platform::StdStream::kOutput); }
  std::size_t lines_run() { return pc.recorder().args_of("run_command_line").size(); }
  SimNetwork network() {
    return pc.state().run([](platform::sim::SimMachine& m) { return m.network; });
  }
  // Wi-Fi joins a network whose router hands out its own DNS.
  void wifi_comes_up(const char* router = "192.168.1.1") {
    pc.state().run([&](platform::sim::SimMachine& m) {
      auto* wifi = m.network.find_adapter("Wi-Fi");
      wifi->status = "Up";
      wifi->automatic_dns = {router};
    });
  }
  void check() { late.check(pc.platform().network_adapters, dns, log); }

  DnsCommands dns{pc.platform().registry, pc.platform().tools, pc.platform().hosts_file, log};
  LateAdapters late;
};

TEST(ResolvesElsewhere, AnyServerOutsideTheFamilySet) {
  const struct {
    std::vector<std::string> servers;
    bool elsewhere;
  } cases[] = {
      {kFamily, false},
      {{"1.1.1.3", "1.0.0.3"}, false},  // an adapter without IPv6
      {{}, false},
      {{"192.168.1.1"}, true},
      {{"1.1.1.3", "1.0.0.3", "fe80::1"}, true},
      {{"1.1.1.1"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolves_elsewhere({"Wi-Fi", c.servers}), c.elsewhere)
        << ::testing::PrintToString(c.servers);
  }
}

TEST_F(LateAdaptersTest, AnAdapterThatComesUpLaterIsSwitchedAtTheNextCheck) {
  dns.switch_to_family_dns();
  check();
  EXPECT_EQ(lines_run(), 1u) << "every adapter that is up is on family DNS already";

  wifi_comes_up();
  check();
  SimNetwork after = network();
  EXPECT_EQ(after.find_adapter("Wi-Fi")->dns_servers(), kFamily);
  EXPECT_EQ(after.find_adapter("Ethernet")->dns_servers(), kFamily);
  EXPECT_EQ(after.dns_cache_flushes, 1);
  EXPECT_EQ(lines_run(), 3u);
  EXPECT_EQ(console(), kSwitched);

  check();
  EXPECT_EQ(lines_run(), 3u);
  EXPECT_EQ(console(), kSwitched);
}

TEST_F(LateAdaptersTest, AnAdapterTheSwitchDoesNotReachIsTriedOnceUntilItChanges) {
  // An adapter that Get-NetAdapter does not show keeps its own servers.
  class Unreaching final : public FamilyDns {
   public:
    void switch_to_family_dns() override { ++switches; }
    void reset_dns_to_automatic() override {}
    void flush_dns_cache() override {}
    int switches = 0;
  } unreaching;
  wifi_comes_up();
  for (int i = 0; i < 3; ++i) late.check(pc.platform().network_adapters, unreaching, log);
  EXPECT_EQ(unreaching.switches, 1);
  wifi_comes_up("10.0.0.1");
  late.check(pc.platform().network_adapters, unreaching, log);
  EXPECT_EQ(unreaching.switches, 2);
}

TEST_F(LateAdaptersTest, FailuresWarnAndTheNextCheckTriesAgain) {
  wifi_comes_up();
  pc.fail_next(SimOp::kReadAdapters, 2);
  check();
  check();
  const std::string read_warning =
      "Aviso: não foi possível ler os servidores DNS dos adaptadores de rede: "
      "GetAdaptersAddresses: Not enough memory resources are available to process this "
      "command. (8)\n";
  EXPECT_EQ(console(), read_warning) << "warned once while it lasts";
  EXPECT_EQ(lines_run(), 0u);

  pc.fail_next(SimFailure(SimOp::kCommandLineStart, "powershell"));
  check();
  EXPECT_EQ(console(), read_warning + kSwitched +
                           "Aviso: não foi possível aplicar o DNS familiar aos adaptadores de "
                           "rede: CreateProcessW: The system cannot find the file specified. "
                           "(2)\n");
  check();
  EXPECT_EQ(network().find_adapter("Wi-Fi")->dns_servers(), kFamily);

  pc.fail_next(SimOp::kReadAdapters);
  check();
  EXPECT_EQ(console().substr(console().rfind("Aviso")), read_warning)
      << "warned again after a success";
}

}  // namespace
}  // namespace dns
