#include "monitor/uninstall/uninstall.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "monitor/dns/dns_commands.h"
#include "monitor/dns/dns_hardening.h"
#include "monitor/uninstall/replaced_values.h"
#include "platform/account_rights.h"

namespace uninstall {
namespace {

constexpr std::string_view kFlushDns = "%SystemRoot%\\System32\\ipconfig.exe /flushdns";

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += separator;
    text += item;
  }
  return text;
}

// Registry and adapter names compare ignoring ASCII case, as Windows
// compares them.
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

std::string run_failure(const platform::ToolRun& run) {
  if (run.timed_out) return "o comando não terminou a tempo";
  return run.error.empty() ? "o comando não pôde ser iniciado" : run.error;
}

bool is_family_server(std::string_view server) {
  return std::find(std::begin(dns::kFamilyServers), std::end(dns::kFamilyServers), server) !=
         std::end(dns::kFamilyServers);
}

bool on_family_dns(const platform::AdapterDns& adapter) {
  return std::any_of(adapter.servers.begin(), adapter.servers.end(), is_family_server);
}

class Undo {
 public:
  Undo(const platform::Platform& platform, platform::ToolRunner& tools, common::Log& log,
       std::optional<ReplacedValues> record)
      : platform_(platform), tools_(tools), log_(log), record_(std::move(record)) {}

  bool ok() const { return ok_; }

  void warn(const std::string& line) {
    log_.line("Aviso: " + line);
    ok_ = false;
  }

  void firewall_rules() {
    std::vector<std::string> removed;
    for (std::string_view name : dns::kFirewallRuleNames) {
      // The names are fixed texts of this program.
      const platform::ToolRun run = tools_.run_command_line(
          "%SystemRoot%\\System32\\netsh.exe advfirewall firewall delete rule name=\"" +
          std::string(name) + "\"");
      if (!run.started || run.timed_out) {
        return warn("não foi possível remover as regras de firewall do agente: " +
                    run_failure(run));
      }
      if (run.exit_code == 0) {
        removed.emplace_back(name);
        continue;
      }
      // netsh exits 1 both when no rule has the name and when the delete
      // failed; only a rule still listed tells the two apart, in any language.
      const platform::ToolRun shown = tools_.run_command_line(
          "%SystemRoot%\\System32\\netsh.exe advfirewall firewall show rule name=\"" +
          std::string(name) + "\"");
      if (!shown.started || shown.timed_out || shown.exit_code == 0) {
        return warn("não foi possível remover a regra de firewall " + std::string(name) + " (" +
                    (shown.started && !shown.timed_out ? "código " + std::to_string(run.exit_code)
                                                       : run_failure(shown)) +
                    ").");
      }
    }
    log_.line(removed.empty() ? "Firewall: nenhuma regra do agente a remover."
                              : "Firewall: removidas as regras " + joined(removed, ", ") + ".");
  }

  void browser_policies() {
    int restored = 0;
    int deleted = 0;
    std::string failure;
    for (const dns::PolicyValue& policy : dns::browser_policy_values()) {
      const std::optional<platform::RegistryValue>* before = recorded_policy(policy);
      platform::Status status = platform::Status::ok();
      if (before != nullptr && *before) {
        std::unique_ptr<platform::RegistryKey> key;
        status = platform_.registry.create_key(policy.key, &key);
        if (status.is_ok()) {
          if (const auto* text = std::get_if<std::string>(&**before)) {
            status = key->set_string(policy.name, *text);
          } else {
            status = key->set_dword(policy.name, std::get<std::uint32_t>(**before));
          }
        }
        if (status.is_ok()) ++restored;
      } else {
        std::optional<platform::RegistryValue> now;
        status = platform_.registry.read_value(policy.key, policy.name, &now);
        if (status.is_ok() && now) {
          status = platform_.registry.delete_value(policy.key, policy.name);
          if (status.is_ok()) ++deleted;
        }
      }
      if (!status.is_ok() && failure.empty()) {
        failure = std::string(policy.key) + "\\" + policy.name + ": " + status.message();
      }
    }
    for (const std::string& key : policy_keys()) {
      if (record_ && record_->keys_read &&
          std::find(record_->existing_keys.begin(), record_->existing_keys.end(), key) !=
              record_->existing_keys.end()) {
        continue;
      }
      bool removed = false;
      const platform::Status status = platform_.registry.delete_key_if_empty(key, &removed);
      if (!status.is_ok() && failure.empty()) failure = key + ": " + status.message();
    }
    if (!failure.empty()) {
      return warn("não foi possível repor as políticas dos navegadores (" + failure + ").");
    }
    log_.line("Políticas dos navegadores repostas: " + std::to_string(restored) +
              " valores como estavam antes do agente, " + std::to_string(deleted) + " apagados.");
  }

  void family_dns() {
    std::vector<platform::AdapterDns> adapters;
    if (const platform::Status read = platform_.network_adapters.static_dns(&adapters);
        !read.is_ok()) {
      return warn("não foi possível ler os servidores DNS dos adaptadores: " + read.message());
    }
    std::vector<std::string> done;
    std::string failure;
    for (const platform::AdapterDns& adapter : adapters) {
      std::vector<std::string> servers = recorded_servers(adapter.name);
      if (std::any_of(servers.begin(), servers.end(), is_family_server)) servers.clear();
      // The engine puts adapters back to automatic whenever no account asks
      // for family DNS, so an automatic adapter may still owe its own servers.
      const bool owed = adapter.servers.empty() && !servers.empty();
      if (!on_family_dns(adapter) && !owed) continue;
      if (const platform::Status set =
              platform_.network_adapters.set_static_dns(adapter.name, servers);
          !set.is_ok()) {
        if (failure.empty()) failure = adapter.name + ": " + set.message();
        continue;
      }
      done.push_back(adapter.name + " (" +
                     (servers.empty() ? std::string("automático") : joined(servers, ", ")) + ")");
      changed_dns_ = true;
    }
    if (!failure.empty()) {
      return warn("não foi possível tirar o DNS familiar dos adaptadores (" + failure + ").");
    }
    log_.line(done.empty() ? "DNS familiar: nenhum adaptador o usa."
                           : "DNS familiar retirado dos adaptadores: " + joined(done, "; ") + ".");
  }

  void time_zone_right() {
    std::unique_ptr<platform::RightsPolicy> policy;
    platform::Status status = platform_.account_rights.open_policy(&policy);
    if (status.is_ok()) {
      status = policy->add_account_right(platform::kUsersSid, platform::kTimeZoneRight);
    }
    if (!status.is_ok()) {
      return warn("não foi possível devolver aos Utilizadores o direito de mudar o fuso horário: " +
                  status.message());
    }
    log_.line("Direito de mudar o fuso horário devolvido aos Utilizadores.");
  }

  void hosts_block() {
    std::optional<std::string> content;
    if (const platform::Status read = platform_.hosts_file.read(&content); !read.is_ok()) {
      return warn("não foi possível ler o ficheiro hosts: " + read.message());
    }
    const std::optional<std::string> cleaned =
        content ? dns::hosts_without_blocks(*content) : std::nullopt;
    if (!cleaned) {
      log_.line("Ficheiro hosts: sem bloco do agente.");
      return;
    }
    if (const platform::Status written = platform_.hosts_file.write(*cleaned); !written.is_ok()) {
      return warn("não foi possível limpar o ficheiro hosts: " + written.message());
    }
    changed_dns_ = true;
    log_.line("Ficheiro hosts: removido o bloco do agente.");
  }

  void flush_dns_cache() {
    if (!changed_dns_) return;
    const platform::ToolRun run = tools_.run_command_line(std::string(kFlushDns));
    if (!run.started || run.timed_out) {
      warn("não foi possível limpar a cache de DNS: " + run_failure(run));
    }
  }

 private:
  // The recorded value of `policy`, or null when the record has none.
  const std::optional<platform::RegistryValue>* recorded_policy(const dns::PolicyValue& policy) {
    if (!record_) return nullptr;
    for (const ReplacedPolicy& entry : record_->policies) {
      if (same_name(entry.key, policy.key) && same_name(entry.name, policy.name)) {
        return &entry.before;
      }
    }
    return nullptr;
  }

  // The static servers the record holds for the adapter; none (automatic)
  // when it does not know the adapter.
  std::vector<std::string> recorded_servers(const std::string& name) {
    if (!record_ || !record_->adapters_read) return {};
    for (const platform::AdapterDns& adapter : record_->adapters) {
      if (same_name(adapter.name, name)) return adapter.servers;
    }
    return {};
  }

  const platform::Platform& platform_;
  platform::ToolRunner& tools_;
  common::Log& log_;
  std::optional<ReplacedValues> record_;
  bool ok_ = true;
  bool changed_dns_ = false;
};

}  // namespace

bool undo_agent_changes(const platform::Platform& platform, platform::ToolRunner& tools,
                        const common::DataPaths& paths, common::Log& log) {
  std::string problem;
  std::optional<ReplacedValues> record = load_replaced_values(platform.files, paths, &problem);
  if (!record) {
    log.line("Aviso: sem registo dos valores anteriores ao agente (" + problem +
             "): as políticas são apagadas e os adaptadores voltam ao DNS automático.");
  }
  Undo undo(platform, tools, log, record);
  undo.firewall_rules();
  undo.browser_policies();
  undo.family_dns();
  undo.time_zone_right();
  undo.hosts_block();
  undo.flush_dns_cache();
  if (undo.ok() && record && !record->restored) {
    // A later install then records the PC anew; this record still serves
    // another --uninstall.
    record->restored = true;
    if (const platform::Status saved = save_replaced_values(platform.files, paths, *record);
        !saved.is_ok()) {
      log.line("Aviso: não foi possível marcar como repostos os valores guardados: " +
               saved.message());
    }
  }
  return undo.ok();
}

}  // namespace uninstall
