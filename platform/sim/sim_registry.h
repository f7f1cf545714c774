// The simulated PC's registry, hosts file and adapters' DNS servers, kept in
// its machine's network model (sim_network.h).
//
//   create_key   the key and its missing parents exist afterwards;
//                SimOp::kCreateRegistryKey fails it with access denied
//   set_string,  the value, replaced whatever its type was; recorded as
//   set_dword    "set_registry_value" [key, name, "REG_SZ"|"REG_DWORD",
//                data]; SimOp::kSetRegistryValue fails it
//   key_exists,  the key or value as the model holds it; SimOp::kReadRegistry
//   read_value   fails them with access denied
//   delete_value the value gone; recorded as "delete_registry_value" [key,
//                name] when there was one; SimOp::kDeleteRegistry fails it
//   delete_key_  the key gone when it has no values and no subkeys;
//   if_empty     recorded as "delete_registry_key" [key] when deleted;
//                SimOp::kDeleteRegistry fails it
//   hosts read   the bytes, nullopt when the machine has none;
//                SimOp::kReadHostsFile fails it
//   hosts write  recorded as "write_hosts_file" [bytes];
//                SimOp::kWriteHostsFile fails it, the file unchanged
//   adapters     those whose status is "Up", with the servers they resolve
//                through now; not recorded; SimOp::kReadAdapters fails it
//                as GetAdaptersAddresses fails for want of memory
//   static_dns   every adapter with its static servers; not recorded;
//                SimOp::kReadAdapters fails it as above
//   set_static_  the adapter's static servers, or automatic for none;
//   dns          recorded as "set_adapter_dns" [name, servers...]; an
//                adapter not found (ERROR_NOT_FOUND) or SimOp::kSetAdapterDns
//                (access denied) fails it, unchanged
//
// The failure texts are Windows' own for the calls behind them.
#pragma once

#include <functional>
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
  Status key_exists(const std::string& path, bool* exists) override;
  Status read_value(const std::string& path, const std::string& name,
                    std::optional<RegistryValue>* value) override;
  Status delete_value(const std::string& path, const std::string& name) override;
  Status delete_key_if_empty(const std::string& path, bool* deleted) override;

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
  SimNetworkAdapters(SimState& state, SimRecorder& recorder) : state_(state), recorder_(recorder) {}

  Status up_adapters_dns(std::vector<AdapterDns>* adapters) override;
  Status static_dns(std::vector<AdapterDns>* adapters) override;
  Status set_static_dns(const std::string& name, const std::vector<std::string>& servers) override;

 private:
  // The adapters that `pick` keeps, as it gives them; the injected failure
  // of a read, kReadAdapters, for either list.
  Status read_adapters(
      std::vector<AdapterDns>* adapters,
      const std::function<std::optional<AdapterDns>(const SimNetworkAdapter&)>& pick);

  SimState& state_;
  SimRecorder& recorder_;
};

}  // namespace platform::sim
