// Family DNS kept on adapters that come up after the switch (Wi-Fi joined
// after logon, a phone tethered over USB): while family DNS is on, each cycle
// compares the up adapters' servers with the family servers.
#pragma once

#include <vector>

#include "common/log.h"
#include "monitor/dns/dns_commands.h"
#include "platform/network_adapters.h"

namespace dns {

// True when `adapter` resolves through a server that is not a family server;
// an adapter without servers resolves through none.
bool resolves_elsewhere(const platform::AdapterDns& adapter);

class LateAdapters {
 public:
  // Runs the switch, with its log line and a flush, when an up adapter
  // resolves elsewhere; never throws. Adapters seen resolving elsewhere just
  // as the last switch for them left them are not switched again, so one the
  // switch cannot reach does not start it every cycle.
  void check(platform::NetworkAdapters& adapters, FamilyDns& family_dns, common::Log& log);

 private:
  std::vector<platform::AdapterDns> last_switched_;
  bool read_failed_ = false;  // warned about; warned again only after a success
};

}  // namespace dns
