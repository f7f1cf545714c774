#include "platform/sim/sim_registry.h"

#include <utility>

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

Status SimNetworkAdapters::up_adapters_dns(std::vector<AdapterDns>* adapters) {
  adapters->clear();
  const std::optional<std::vector<AdapterDns>> up =
      state_.run([](SimMachine& m) -> std::optional<std::vector<AdapterDns>> {
        if (m.take_failure(SimOp::kReadAdapters)) return std::nullopt;
        std::vector<AdapterDns> found;
        for (const SimNetworkAdapter& adapter : m.network.adapters) {
          if (adapter.status == "Up") found.push_back({adapter.name, adapter.dns_servers()});
        }
        return found;
      });
  if (!up) {
    return Status::failure(
        "GetAdaptersAddresses: Not enough memory resources are available to process this command. "
        "(8)");
  }
  *adapters = *up;
  return Status::ok();
}

}  // namespace platform::sim
