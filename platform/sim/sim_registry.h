// The simulated PC's registry, hosts file and adapters' DNS servers, kept in
// its machine's network model (sim_network.h).
//
//   create_key   the key and its missing parents exist afterwards;
//                SimOp::kCreateRegistryKey fails it with access denied
//   set_string,  the value, replaced whatever its type was; recorded as
//   set_dword    "set_registry_value" [key, name, "REG_SZ"|"REG_DWORD",
//                data]; SimOp::kSetRegistryValue fails it
//   hosts read   the bytes, nullopt when the machine has none;
//                SimOp::kReadHostsFile fails it
//   hosts write  recorded as "write_hosts_file" [bytes];
//                SimOp::kWriteHostsFile fails it, the file unchanged
//   adapters     those whose status is "Up", with the servers they resolve
//                through now; not recorded; SimOp::kReadAdapters fails it
//                as GetAdaptersAddresses fails for want of memory
//
// The failure texts are Windows' own for the calls behind them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/hosts_file.h"
#include "platform/network_adapters.h"
#include "platform/registry.h"
#include "platform/sim/sim_recorder.h"
#include "platform/sim/sim_state.h"

namespace platform::sim {

class SimRegistry final : public Registry {
 public:
  SimRegistry(SimState& state, SimRecorder& recorder) : state_(state), recorder_(recorder) {}

  Status create_key(const std::string& path, std::unique_ptr<RegistryKey>* key) override;

 private:
  SimState& state_;
  SimRecorder& recorder_;
};

class SimHostsFile final : public HostsFile {
 public:
  SimHostsFile(SimState& state, SimRecorder& recorder) : state_(state), recorder_(recorder) {}

  Status read(std::optional<std::string>* content) override;
  Status write(const std::string& content) override;

 private:
  SimState& state_;
  SimRecorder& recorder_;
};

class SimNetworkAdapters final : public NetworkAdapters {
 public:
  explicit SimNetworkAdapters(SimState& state) : state_(state) {}

  Status up_adapters_dns(std::vector<AdapterDns>* adapters) override;

 private:
  SimState& state_;
};

}  // namespace platform::sim
