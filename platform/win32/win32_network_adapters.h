// The adapters that are up and their DNS servers, from GetAdaptersAddresses.
#pragma once

#include <string>
#include <vector>

#include "platform/network_adapters.h"

struct sockaddr;

namespace platform::win32 {

// A DNS server's address as text: dotted IPv4, or IPv6 in its shortest form
// without a zone; empty for any other family.
std::string dns_server_text(const sockaddr* address);

class Win32NetworkAdapters final : public NetworkAdapters {
 public:
  // Windows lists fec0:0:0:ffff::1, ::2 and ::3 on an adapter with no IPv6
  // DNS server of its own; they are left out.
  Status up_adapters_dns(std::vector<AdapterDns>* adapters) override;
};

}  // namespace platform::win32
