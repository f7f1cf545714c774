#include "monitor/dns/late_adapters.h"

#include <algorithm>
#include <exception>

namespace dns {

bool resolves_elsewhere(const platform::AdapterDns& adapter) {
  return std::ranges::any_of(adapter.servers, [](const std::string& server) {
    return std::ranges::find(kFamilyServers, server) == std::end(kFamilyServers);
  });
}

void LateAdapters::check(platform::NetworkAdapters& adapters, FamilyDns& family_dns,
                         common::Log& log) {
  std::vector<platform::AdapterDns> up;
  if (const platform::Status read = adapters.up_adapters_dns(&up); !read.is_ok()) {
    if (!read_failed_) {
      log.line("Aviso: não foi possível ler os servidores DNS dos adaptadores de rede: " +
               read.message());
    }
    read_failed_ = true;
    return;
  }
  read_failed_ = false;
  std::erase_if(up,
                [](const platform::AdapterDns& adapter) { return !resolves_elsewhere(adapter); });
  if (up.empty() || up == last_switched_) {
    last_switched_ = std::move(up);
    return;
  }
  last_switched_ = std::move(up);
  log.timed(kSwitchLogLine);
  try {
    family_dns.switch_to_family_dns();
    family_dns.flush_dns_cache();
  } catch (...) {
    last_switched_.clear();
    log.line("Aviso: não foi possível aplicar o DNS familiar aos adaptadores de rede: " +
             common::failure_text(std::current_exception()));
  }
}

}  // namespace dns
