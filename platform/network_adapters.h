// The PC's network adapters: those that are up with the DNS servers each
// resolves through now, and every adapter with the servers set on it by
// hand (static), which can be set and put back to automatic; all without
// starting a program.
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
  // Sets `*adapters` to every physical or virtual adapter, whatever its
  // status, loopback and tunnels left out, each with its static servers,
  // IPv4 ones first: none for an adapter on automatic DNS. `*adapters` is
  // empty on a failure.
  virtual Status static_dns(std::vector<AdapterDns>* adapters) = 0;
  // Sets the static servers of the adapter named `name` (compared as the
  // network settings compare names) to `servers`, IPv4 and IPv6 addresses
  // together, or puts it back to automatic DNS when `servers` is empty.
  // Fails, changing nothing, for an adapter that does not exist.
  virtual Status set_static_dns(const std::string& name,
                                const std::vector<std::string>& servers) = 0;
};

}  // namespace platform
