#include "platform/sim/sim_registry.h"

#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::sim {
namespace {

class SimRegistryKeyHandle final : public RegistryKey {
 public:
  SimRegistryKeyHandle(SimState& state, SimRecorder& recorder, std::string path)
      : state_(state), recorder_(recorder), path_(std::move(path)) {}

  Status set_string(const std::string& name, const std::string& data) override {
    return set(name, data, {path_, name, "REG_SZ", data});
  }
  Status set_dword(const std::string& name, std::uint32_t data) override {
    return set(name, data, {path_, name, "REG_DWORD", std::to_string(data)});
  }

 private:
  Status set(const std::string& name, SimRegistryValue value, std::vector<std::string> record) {
    const bool done = state_.run([&](SimMachine& m) {
      if (m.take_failure(SimOp::kSetRegistryValue)) return false;
      SimRegistryKey& key = m.network.registry[path_];
      key.erase(name);
      key.emplace(name, std::move(value));
      return true;
    });
    if (!done) return Status::failure("RegSetValueExW: Access is denied. (5)");
    recorder_.record("set_registry_value", std::move(record));
    return Status::ok();
  }

  SimState& state_;
  SimRecorder& recorder_;
  std::string path_;
};

}  // namespace

Status SimRegistry::create_key(const std::string& path, std::unique_ptr<RegistryKey>* key) {
  key->reset();
  if (path.empty() || path.front() == '\\' || path.back() == '\\') {
    return Status::failure("RegCreateKeyExW: The parameter is incorrect. (87)");
  }
  const bool done = state_.run([&](SimMachine& m) {
    if (m.take_failure(SimOp::kCreateRegistryKey)) return false;
    for (auto slash = path.find('\\'); slash != std::string::npos;
         slash = path.find('\\', slash + 1)) {
      m.network.registry[path.substr(0, slash)];
    }
    m.network.registry[path];
    return true;
  });
  if (!done) return Status::failure("RegCreateKeyExW: Access is denied. (5)");
  *key = std::make_unique<SimRegistryKeyHandle>(state_, recorder_, path);
  return Status::ok();
}

Status SimRegistry::key_exists(const std::string& path, bool* exists) {
  *exists = false;
  const std::optional<bool> found = state_.run([&](SimMachine& m) -> std::optional<bool> {
    if (m.take_failure(SimOp::kReadRegistry)) return std::nullopt;
    return m.network.registry.contains(path);
  });
  if (!found) return Status::failure("RegOpenKeyExW: Access is denied. (5)");
  *exists = *found;
  return Status::ok();
}

Status SimRegistry::read_value(const std::string& path, const std::string& name,
                               std::optional<RegistryValue>* value) {
  value->reset();
  const std::optional<std::optional<RegistryValue>> found =
      state_.run([&](SimMachine& m) -> std::optional<std::optional<RegistryValue>> {
        if (m.take_failure(SimOp::kReadRegistry)) return std::nullopt;
        const auto key = m.network.registry.find(path);
        if (key == m.network.registry.end()) return std::optional<RegistryValue>();
        const auto entry = key->second.find(name);
        if (entry == key->second.end()) return std::optional<RegistryValue>();
        return std::optional<RegistryValue>(entry->second);
      });
  if (!found) return Status::failure("RegOpenKeyExW: Access is denied. (5)");
  *value = *found;
  return Status::ok();
}

Status SimRegistry::delete_value(const std::string& path, const std::string& name) {
  const std::optional<bool> erased = state_.run([&](SimMachine& m) -> std::optional<bool> {
    if (m.take_failure(SimOp::kDeleteRegistry)) return std::nullopt;
    const auto key = m.network.registry.find(path);
    return key != m.network.registry.end() && key->second.erase(name) > 0;
  });
  if (!erased) return Status::failure("RegDeleteValueW: Access is denied. (5)");
  if (*erased) recorder_.record("delete_registry_value", {path, name});
  return Status::ok();
}

Status SimRegistry::delete_key_if_empty(const std::string& path, bool* deleted) {
  *deleted = false;
  const std::optional<bool> erased = state_.run([&](SimMachine& m) -> std::optional<bool> {
    if (m.take_failure(SimOp::kDeleteRegistry)) return std::nullopt;
    auto& keys = m.network.registry;
    const auto key = keys.find(path);
    if (key == keys.end() || !key->second.empty()) return false;
    const std::string prefix = path + "\\";
    for (auto next = std::next(key); next != keys.end(); ++next) {
      if (next->first.size() > prefix.size() &&
          names_equal(std::string_view(next->first).substr(0, prefix.size()), prefix)) {
        return false;
      }
    }
    keys.erase(key);
    return true;
  });
  if (!erased) return Status::failure("RegDeleteKeyExW: Access is denied. (5)");
  if (*erased) recorder_.record("delete_registry_key", {path});
  *deleted = *erased;
  return Status::ok();
}

Status SimHostsFile::read(std::optional<std::string>* content) {
  const std::optional<std::optional<std::string>> read =
      state_.run([](SimMachine& m) -> std::optional<std::optional<std::string>> {
        if (m.take_failure(SimOp::kReadHostsFile)) return std::nullopt;
        return m.network.hosts_file;
      });
  if (!read) return Status::failure("CreateFileW: Access is denied. (5)");
  *content = *read;
  return Status::ok();
}

Status SimHostsFile::write(const std::string& content) {
  const bool done = state_.run([&](SimMachine& m) {
    if (m.take_failure(SimOp::kWriteHostsFile)) return false;
    m.network.hosts_file = content;
    return true;
  });
  if (!done) return Status::failure("CreateFileW: Access is denied. (5)");
  recorder_.record("write_hosts_file", {content});
  return Status::ok();
}

Status SimNetworkAdapters::read_adapters(
    std::vector<AdapterDns>* adapters,
    const std::function<std::optional<AdapterDns>(const SimNetworkAdapter&)>& pick) {
  adapters->clear();
  const std::optional<std::vector<AdapterDns>> found =
      state_.run([&](SimMachine& m) -> std::optional<std::vector<AdapterDns>> {
        if (m.take_failure(SimOp::kReadAdapters)) return std::nullopt;
        std::vector<AdapterDns> picked;
        for (const SimNetworkAdapter& adapter : m.network.adapters) {
          if (std::optional<AdapterDns> entry = pick(adapter)) picked.push_back(std::move(*entry));
        }
        return picked;
      });
  if (!found) {
    return Status::failure(
        "GetAdaptersAddresses: Not enough memory resources are available to process this command. "
        "(8)");
  }
  *adapters = *found;
  return Status::ok();
}

Status SimNetworkAdapters::up_adapters_dns(std::vector<AdapterDns>* adapters) {
  return read_adapters(adapters, [](const SimNetworkAdapter& adapter) -> std::optional<AdapterDns> {
    if (adapter.status != "Up") return std::nullopt;
    return AdapterDns{adapter.name, adapter.dns_servers()};
  });
}

Status SimNetworkAdapters::static_dns(std::vector<AdapterDns>* adapters) {
  return read_adapters(adapters, [](const SimNetworkAdapter& adapter) {
    return std::optional<AdapterDns>(
        AdapterDns{adapter.name, adapter.static_dns.value_or(std::vector<std::string>{})});
  });
}

Status SimNetworkAdapters::set_static_dns(const std::string& name,
                                          const std::vector<std::string>& servers) {
  enum class Outcome { kDone, kDenied, kMissing };
  const Outcome outcome = state_.run([&](SimMachine& m) {
    if (m.take_failure(SimOp::kSetAdapterDns)) return Outcome::kDenied;
    SimNetworkAdapter* adapter = m.network.find_adapter(name);
    if (adapter == nullptr) return Outcome::kMissing;
    if (servers.empty()) {
      adapter->static_dns.reset();
    } else {
      adapter->static_dns = servers;
    }
    return Outcome::kDone;
  });
  if (outcome == Outcome::kDenied) {
    return Status::failure("SetInterfaceDnsSettings: Access is denied. (5)");
  }
  if (outcome == Outcome::kMissing) {
    return Status::failure("GetAdaptersAddresses: Element not found. (1168)");
  }
  std::vector<std::string> record{name};
  record.insert(record.end(), servers.begin(), servers.end());
  recorder_.record("set_adapter_dns", std::move(record));
  return Status::ok();
}

}  // namespace platform::sim
