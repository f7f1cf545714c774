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
  // The NameServer values of the adapter's TCP/IP and TCP/IPv6 interface
  // keys, which hold the servers set by hand and are empty otherwise.
  Status static_dns(std::vector<AdapterDns>* adapters) override;
  // SetInterfaceDnsSettings, once for IPv4 and once for IPv6 (Windows 10
  // 2004 and later; on an older system a failure that says so).
  Status set_static_dns(const std::string& name, const std::vector<std::string>& servers) override;
};

// The servers of a NameServer value: addresses separated by commas or
// spaces.
std::vector<std::string> name_server_list(const std::string& value);

}  // namespace platform::win32
