// What the agent replaces on the PC, as it was before the agent's first
// start: the browser policy values, which of their keys existed, and each
// adapter's static DNS servers. Kept in a file of the data folder, which
// only SYSTEM and the Administrators may open, so that `monitor
// --uninstall` can put it back; written once and never replaced.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/data_paths.h"
#include "common/log.h"
#include "monitor/dns/dns_commands.h"
#include "platform/file_system.h"
#include "platform/network_adapters.h"
#include "platform/registry.h"

namespace uninstall {

inline constexpr const char* kReplacedValuesFileName = "replaced_values.json";

struct ReplacedPolicy {
  std::string key;
  std::string name;
  std::optional<platform::RegistryValue> before;  // nullopt: there was none

  bool operator==(const ReplacedPolicy&) const = default;
};

struct ReplacedValues {
  // One entry for each policy value that could be read.
  std::vector<ReplacedPolicy> policies;
  // Of policy_keys(), those that existed; meaningful when keys_read.
  std::vector<std::string> existing_keys;
  bool keys_read = false;
  // Every adapter with its static servers (none: automatic DNS);
  // meaningful when adapters_read.
  std::vector<platform::AdapterDns> adapters;
  bool adapters_read = false;
  // Put back by a `monitor --uninstall` that undid every change: the PC is
  // its own again, and the next start records it anew.
  bool restored = false;

  bool operator==(const ReplacedValues&) const = default;
};

// The keys the browser policies are written into and their parents below
// SOFTWARE\Policies, each after its subkeys, so that deleting empty ones in
// this order can take a whole chain the agent created.
std::vector<std::string> policy_keys();

// What the registry and the adapters hold now. A start after the agent has
// already run (`agent_ran_before`) may find the agent's own values: a
// policy value equal to the one the agent writes is then taken as none, and
// family servers as automatic DNS. What cannot be read is left out, each
// failure logged as an "Aviso:" line.
ReplacedValues read_replaced_values(platform::Registry& registry,
                                    platform::NetworkAdapters& adapters, bool agent_ran_before,
                                    common::Log& log);

std::string replaced_values_to_json(const ReplacedValues& values);
// nullopt for a text that is not such a record.
std::optional<ReplacedValues> replaced_values_from_json(std::string_view text);

// At a start with the data folder in use and no record in it, or one marked
// restored: reads what is there now and writes the record, before the agent
// changes anything. Any other record, even a damaged one, is left as it is.
// A failure to write is logged as an "Aviso:" line.
void record_replaced_values_once(platform::FileSystem& files, const common::DataPaths& paths,
                                 platform::Registry& registry, platform::NetworkAdapters& adapters,
                                 common::Log& log);

// Writes `values` as the data folder's record, whole or not at all.
platform::Status save_replaced_values(platform::FileSystem& files, const common::DataPaths& paths,
                                      const ReplacedValues& values);

// The record of the data folder; nullopt, with `*problem` set, when the
// folder is not in use, there is no record, or it cannot be read.
std::optional<ReplacedValues> load_replaced_values(platform::FileSystem& files,
                                                   const common::DataPaths& paths,
                                                   std::string* problem);

// The family-DNS switch that first adds to the record each adapter the
// record does not know yet (one that came up after the first start), with
// its static servers, so that --uninstall puts those back too. An adapter
// already on the family servers is not added. Nothing is added without a
// record, or to one marked restored.
class RecordingFamilyDns final : public dns::FamilyDns {
 public:
  RecordingFamilyDns(dns::FamilyDns& family_dns, platform::FileSystem& files,
                     const common::DataPaths& paths, platform::NetworkAdapters& adapters,
                     common::Log& log)
      : family_dns_(family_dns), files_(files), paths_(paths), adapters_(adapters), log_(log) {}

  void switch_to_family_dns() override;
  void reset_dns_to_automatic() override { family_dns_.reset_dns_to_automatic(); }
  void flush_dns_cache() override { family_dns_.flush_dns_cache(); }

 private:
  void record_new_adapters();

  dns::FamilyDns& family_dns_;
  platform::FileSystem& files_;
  const common::DataPaths& paths_;
  platform::NetworkAdapters& adapters_;
  common::Log& log_;
};

}  // namespace uninstall
