#include "monitor/uninstall/replaced_values.h"

#include <algorithm>
#include <exception>
#include <set>
#include <variant>

#include <nlohmann/json.hpp>

#include "monitor/dns/dns_commands.h"
#include "monitor/dns/dns_hardening.h"

namespace uninstall {
namespace {

using nlohmann::json;

constexpr std::string_view kPoliciesRoot = "SOFTWARE\\Policies";
constexpr int kRecordVersion = 1;

bool is_agents_value(const dns::PolicyValue& policy, const platform::RegistryValue& value) {
  if (const auto* text = std::get_if<const char*>(&policy.data)) {
    const auto* found = std::get_if<std::string>(&value);
    return found != nullptr && *found == *text;
  }
  const auto* found = std::get_if<std::uint32_t>(&value);
  return found != nullptr && *found == std::get<std::uint32_t>(policy.data);
}

bool is_family_server(std::string_view server) {
  return std::find(std::begin(dns::kFamilyServers), std::end(dns::kFamilyServers), server) !=
         std::end(dns::kFamilyServers);
}

}  // namespace

std::vector<std::string> policy_keys() {
  std::set<std::string> keys;
  for (const dns::PolicyValue& policy : dns::browser_policy_values()) {
    std::string key = policy.key;
    while (key.size() > kPoliciesRoot.size() && key.starts_with(kPoliciesRoot)) {
      keys.insert(key);
      key.erase(key.rfind('\\'));
    }
  }
  std::vector<std::string> ordered(keys.begin(), keys.end());
  // Longer paths first: every subkey before its parent.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return ordered;
}

ReplacedValues read_replaced_values(platform::Registry& registry,
                                    platform::NetworkAdapters& adapters, bool agent_ran_before,
                                    common::Log& log) {
  ReplacedValues values;
  std::string first_failure;
  for (const dns::PolicyValue& policy : dns::browser_policy_values()) {
    std::optional<platform::RegistryValue> before;
    if (const platform::Status read = registry.read_value(policy.key, policy.name, &before);
        !read.is_ok()) {
      if (first_failure.empty()) first_failure = read.message();
      continue;
    }
    if (agent_ran_before && before && is_agents_value(policy, *before)) before.reset();
    values.policies.push_back({policy.key, policy.name, std::move(before)});
  }
  if (!first_failure.empty()) {
    log.line("Aviso: não foi possível ler as políticas dos navegadores que o agente substitui: " +
             first_failure);
  }
  values.keys_read = true;
  for (const std::string& key : policy_keys()) {
    bool exists = false;
    if (const platform::Status read = registry.key_exists(key, &exists); !read.is_ok()) {
      values.keys_read = false;
      values.existing_keys.clear();
      break;
    }
    if (exists) values.existing_keys.push_back(key);
  }
  if (const platform::Status read = adapters.static_dns(&values.adapters); !read.is_ok()) {
    log.line("Aviso: não foi possível ler os servidores DNS dos adaptadores: " + read.message());
  } else {
    values.adapters_read = true;
    if (agent_ran_before) {
      for (platform::AdapterDns& adapter : values.adapters) {
        if (std::any_of(adapter.servers.begin(), adapter.servers.end(), is_family_server)) {
          adapter.servers.clear();
        }
      }
    }
  }
  return values;
}

std::string replaced_values_to_json(const ReplacedValues& values) {
  json policies = json::array();
  for (const ReplacedPolicy& policy : values.policies) {
    json entry = {{"key", policy.key}, {"name", policy.name}};
    if (!policy.before) {
      entry["type"] = nullptr;
    } else if (const auto* text = std::get_if<std::string>(&*policy.before)) {
      entry["type"] = "REG_SZ";
      entry["data"] = *text;
    } else {
      entry["type"] = "REG_DWORD";
      entry["data"] = std::get<std::uint32_t>(*policy.before);
    }
    policies.push_back(std::move(entry));
  }
  json document = {{"version", kRecordVersion},
                   {"restored", values.restored},
                   {"policies", std::move(policies)}};
  document["existing_keys"] = values.keys_read ? json(values.existing_keys) : json(nullptr);
  if (values.adapters_read) {
    json adapters = json::array();
    for (const platform::AdapterDns& adapter : values.adapters) {
      adapters.push_back({{"name", adapter.name}, {"static_dns", adapter.servers}});
    }
    document["adapters"] = std::move(adapters);
  } else {
    document["adapters"] = nullptr;
  }
  return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<ReplacedValues> replaced_values_from_json(std::string_view text) {
  try {
    const json document = json::parse(text);
    if (!document.is_object() || document.value("version", 0) != kRecordVersion) {
      return std::nullopt;
    }
    ReplacedValues values;
    values.restored = document.value("restored", false);
    for (const json& entry : document.at("policies")) {
      ReplacedPolicy policy{entry.at("key").get<std::string>(), entry.at("name").get<std::string>(),
                            std::nullopt};
      const json& type = entry.at("type");
      if (type == "REG_SZ") {
        policy.before = entry.at("data").get<std::string>();
      } else if (type == "REG_DWORD") {
        policy.before = entry.at("data").get<std::uint32_t>();
      } else if (!type.is_null()) {
        return std::nullopt;
      }
      values.policies.push_back(std::move(policy));
    }
    if (const json& keys = document.at("existing_keys"); !keys.is_null()) {
      values.existing_keys = keys.get<std::vector<std::string>>();
      values.keys_read = true;
    }
    if (const json& adapters = document.at("adapters"); !adapters.is_null()) {
      for (const json& adapter : adapters) {
        values.adapters.push_back({adapter.at("name").get<std::string>(),
                                   adapter.at("static_dns").get<std::vector<std::string>>()});
      }
      values.adapters_read = true;
    }
    return values;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

platform::Status save_replaced_values(platform::FileSystem& files, const common::DataPaths& paths,
                                      const ReplacedValues& values) {
  const std::string path = files.join(paths.folder, kReplacedValuesFileName);
  (void)files.create_directories(paths.folder);
  // Written whole under another name first: a record cut short is never
  // taken for one.
  const std::string partial = path + ".tmp";
  platform::Status written = files.write_file(partial, replaced_values_to_json(values));
  if (written.is_ok()) written = files.move_replacing(partial, path);
  return written;
}

void record_replaced_values_once(platform::FileSystem& files, const common::DataPaths& paths,
                                 platform::Registry& registry, platform::NetworkAdapters& adapters,
                                 common::Log& log) {
  if (!paths.folder_in_use()) return;
  const std::string path = files.join(paths.folder, kReplacedValuesFileName);
  // The database is made at the agent's first start: with it there, the
  // agent has already changed the PC, and its own values are not recorded.
  // A record marked restored says the PC is its own again.
  bool agent_ran_before = files.exists(paths.db_path);
  if (files.exists(path)) {
    std::string problem;
    const std::optional<ReplacedValues> kept = load_replaced_values(files, paths, &problem);
    if (!kept || !kept->restored) return;
    agent_ran_before = false;
  }
  const ReplacedValues values = read_replaced_values(registry, adapters, agent_ran_before, log);
  if (const platform::Status written = save_replaced_values(files, paths, values);
      !written.is_ok()) {
    log.line("Aviso: não foi possível guardar em " + path +
             " os valores que o agente substitui: " + written.message());
  }
}

std::optional<ReplacedValues> load_replaced_values(platform::FileSystem& files,
                                                   const common::DataPaths& paths,
                                                   std::string* problem) {
  if (!paths.folder_in_use()) {
    *problem = "a pasta de dados não está em uso";
    return std::nullopt;
  }
  const std::string path = files.join(paths.folder, kReplacedValuesFileName);
  if (!files.exists(path)) {
    *problem = "não há registo em " + path;
    return std::nullopt;
  }
  std::string text;
  if (const platform::Status read = files.read_file(path, &text); !read.is_ok()) {
    *problem = "não foi possível ler " + path + ": " + read.message();
    return std::nullopt;
  }
  std::optional<ReplacedValues> values = replaced_values_from_json(text);
  if (!values) *problem = path + " está danificado";
  return values;
}

void RecordingFamilyDns::switch_to_family_dns() {
  record_new_adapters();
  family_dns_.switch_to_family_dns();
}

void RecordingFamilyDns::record_new_adapters() {
  if (!paths_.folder_in_use()) return;
  std::string problem;
  std::optional<ReplacedValues> record = load_replaced_values(files_, paths_, &problem);
  if (!record || record->restored || !record->adapters_read) return;
  std::vector<platform::AdapterDns> now;
  if (!adapters_.static_dns(&now).is_ok()) return;  // the switch itself reports the adapters
  bool added = false;
  for (platform::AdapterDns& adapter : now) {
    const bool known =
        std::any_of(record->adapters.begin(), record->adapters.end(),
                    [&](const platform::AdapterDns& entry) { return entry.name == adapter.name; });
    if (known || std::any_of(adapter.servers.begin(), adapter.servers.end(), is_family_server)) {
      continue;
    }
    record->adapters.push_back(std::move(adapter));
    added = true;
  }
  if (!added) return;
  if (const platform::Status saved = save_replaced_values(files_, paths_, *record);
      !saved.is_ok()) {
    log_.line("Aviso: não foi possível guardar os servidores DNS de um adaptador novo: " +
              saved.message());
  }
}

}  // namespace uninstall
