// The DNS part over the PC's registry, command interpreter and hosts file:
// browser policies that keep name resolution on the system's resolver and
// every browser on TCP, the firewall rules against public resolvers and
// QUIC, the removal of what earlier versions left, and the family-DNS
// switch. Every command line run here is a fixed text of this file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "common/log.h"
#include "monitor/dns/dns_commands.h"
#include "platform/hosts_file.h"
#include "platform/registry.h"
#include "platform/tool_runner.h"

namespace dns {

// The block earlier versions wrote into the hosts file.
inline constexpr std::string_view kMarkerStart = "# --- PARENTAL CONTROL BLOCKED SITES ---";
inline constexpr std::string_view kMarkerEnd = "# --- END PARENTAL CONTROL ---";

// A browser policy value the hardening writes under HKEY_LOCAL_MACHINE.
struct PolicyValue {
  const char* key;
  const char* name;
  std::variant<const char*, std::uint32_t> data;  // REG_SZ or REG_DWORD
};

// Every policy value disable_secure_dns_policy() writes, in its order.
std::span<const PolicyValue> browser_policy_values();

// The firewall rules the hardening adds, and the one earlier versions added.
inline constexpr std::string_view kFirewallRuleNames[] = {
    "ParentalControl_BlockPublicDNS", "ParentalControl_BlockPublicDNS6",
    "ParentalControl_BlockQUIC", "ParentalControl_BlockStubbornSiteIPs"};

// The hosts file `text` without every marked block (both marker lines
// included; a block without its end runs to the end of the file), trailing
// blank lines dropped, every line ended by CR LF and one more CR LF after the
// last when any line is left. nullopt when no line holds kMarkerStart: the
// file is then left alone.
std::optional<std::string> hosts_without_blocks(std::string_view text);

class DnsCommands final : public DnsHardening, public FamilyDns {
 public:
  DnsCommands(platform::Registry& registry, platform::ToolRunner& tools,
              platform::HostsFile& hosts_file, common::Log& log)
      : registry_(registry), tools_(tools), hosts_file_(hosts_file), log_(log) {}

  void disable_secure_dns_policy() override;
  // The public-resolver rules (IPv4, then IPv6), then the QUIC rule, each
  // deleted and added again so repeated runs never pile rules up.
  void block_public_dns_resolvers() override;
  void _remove_legacy_stubborn_ip_rule() override;
  void cleanup_hosts_file_once() override;

  // Each throws std::runtime_error when its command cannot be started.
  void switch_to_family_dns() override;
  void reset_dns_to_automatic() override;
  void flush_dns_cache() override;

 private:
  // Runs one line; false, with `*error` set, when it could not be started.
  bool run(std::string_view line, std::string* error);
  void run_or_throw(std::string_view line);

  platform::Registry& registry_;
  platform::ToolRunner& tools_;
  platform::HostsFile& hosts_file_;
  common::Log& log_;
};

}  // namespace dns
