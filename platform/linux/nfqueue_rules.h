// The iptables and ip6tables rules that send what the diverter selects to its
// queue, written and removed through the tools' save and restore commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/nfqueue_diverter.h"
#include "platform/status.h"

namespace platform::linux_backend {

// The rules of one address family, in a chain of their own in the mangle
// table's OUTPUT, which runs before the filter table and before destination
// NAT, so the queue sees what the program sent.
class FamilyRules {
 public:
  FamilyRules(const NfqueueOptions& options, bool ipv6);

  // Replaces whatever an earlier run left, in one transaction: TCP segments
  // with payload to `ports` go to the queue, those with the reinjection mark
  // pass.
  Status install(const std::vector<std::uint16_t>& ports);

  // Removes what install() put in place, if anything; safe to call twice.
  Status remove();

 private:
  // Lines deleting every jump to the chain and the chain itself, if present.
  Status leftovers(std::string& script);
  Status restore(const std::string& lines);

  std::string tool_prefix_;
  std::string chain_;
  NfqueueOptions options_;
  bool ipv6_;
  bool installed_ = false;
};

}  // namespace platform::linux_backend
