// The PC's network adapters that are up, with the DNS servers each resolves
// through now, read without starting a program.
//
// Implementations are safe to call from any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

struct AdapterDns {
  std::string name;                  // "Wi-Fi", as the network settings show it
  std::vector<std::string> servers;  // "192.168.1.1", IPv6 in its shortest form

  bool operator==(const AdapterDns&) const = default;
};

class NetworkAdapters {
 public:
  virtual ~NetworkAdapters() = default;
  // Sets `*adapters` to every physical or virtual adapter that is up, loopback
  // and tunnels left out; `*adapters` is empty on a failure.
  virtual Status up_adapters_dns(std::vector<AdapterDns>* adapters) = 0;
};

}  // namespace platform
