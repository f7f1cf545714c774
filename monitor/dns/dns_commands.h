// The DNS part as the engine drives it: the hardening against bypass, applied
// at start-up and every 30th cycle, the one-time clean-ups, and the switch
// between the family-filtering service and the adapters' automatic DNS.
#pragma once

#include <string_view>

namespace dns {

// The family-filtering service's servers that the switch sets, as the
// adapters report them.
inline constexpr std::string_view kFamilyServers[] = {"1.1.1.3", "1.0.0.3", "2606:4700:4700::1113",
                                                      "2606:4700:4700::1003"};
inline constexpr std::string_view kSwitchLogLine =
    "Conta com Filtro Familiar ativa. A aplicar DNS Cloudflare Family...";

// Each operation reports its own failures and never throws.
class DnsHardening {
 public:
  virtual ~DnsHardening() = default;
  virtual void disable_secure_dns_policy() = 0;
  virtual void block_public_dns_resolvers() = 0;
  virtual void _remove_legacy_stubborn_ip_rule() = 0;
  virtual void cleanup_hosts_file_once() = 0;
};

// Each operation runs a system tool and waits for it; its output and result
// are not looked at.
class FamilyDns {
 public:
  virtual ~FamilyDns() = default;
  virtual void switch_to_family_dns() = 0;
  virtual void reset_dns_to_automatic() = 0;
  virtual void flush_dns_cache() = 0;
};

// What the program runs until the DNS commands are built: the PC's DNS
// settings are left as they are.
class NoDnsCommands final : public DnsHardening, public FamilyDns {
 public:
  void disable_secure_dns_policy() override {}
  void block_public_dns_resolvers() override {}
  void _remove_legacy_stubborn_ip_rule() override {}
  void cleanup_hosts_file_once() override {}
  void switch_to_family_dns() override {}
  void reset_dns_to_automatic() override {}
  void flush_dns_cache() override {}
};

}  // namespace dns
