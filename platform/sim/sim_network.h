// The parts of the simulated PC's machine that the DNS hardening changes:
// its registry (HKEY_LOCAL_MACHINE, 64-bit view), the Windows Firewall's
// rules, the network adapters with their DNS servers, the hosts file and the
// DNS cache, and the command lines that cmd.exe runs against them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform::sim {

// Names compared ignoring ASCII letter case, as the registry and the
// firewall compare key, value and rule names.
struct NameCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
bool names_equal(std::string_view a, std::string_view b);

// A REG_SZ (text) or REG_DWORD (number) value.
using SimRegistryValue = std::variant<std::string, std::uint32_t>;

// By value name, compared ignoring ASCII case as the registry does.
using SimRegistryKey = std::map<std::string, SimRegistryValue, NameCaseLess>;

// One rule as netsh added it: its name and its other settings by keyword
// in lower case ("dir", "action", "protocol", ...), values as written.
struct SimFirewallRule {
  std::string name;
  std::map<std::string, std::string> settings;

  bool operator==(const SimFirewallRule&) const = default;
};

struct SimNetworkAdapter {
  std::string name;           // "Ethernet"
  std::string status = "Up";  // as Get-NetAdapter reports it: "Up", "Disconnected", "Disabled"
  std::vector<std::string> automatic_dns;  // what the adapter's own configuration supplies
  std::optional<std::vector<std::string>> static_dns;  // set on it; nullopt: automatic

  // The servers the adapter resolves through now.
  const std::vector<std::string>& dns_servers() const {
    return static_dns ? *static_dns : automatic_dns;
  }

  bool operator==(const SimNetworkAdapter&) const = default;
};

struct SimNetwork {
  // An Ethernet adapter that is Up and a Wi-Fi adapter that is not, both on
  // the router's DNS; a hosts file as Windows installs it.
  SimNetwork();

  // By key path below HKEY_LOCAL_MACHINE, compared ignoring ASCII case.
  std::map<std::string, SimRegistryKey, NameCaseLess> registry;
  std::vector<SimFirewallRule> firewall_rules;  // in the order they were added
  std::vector<SimNetworkAdapter> adapters;
  std::optional<std::string> hosts_file;  // its bytes; nullopt: there is none
  int dns_cache_flushes = 0;

  SimNetworkAdapter* find_adapter(std::string_view name);
  // The rules of that name (compared ignoring ASCII case, as netsh does).
  std::vector<SimFirewallRule> rules_named(std::string_view name) const;

  bool operator==(const SimNetwork&) const = default;
};

// The hosts file of a new Windows installation: comments only, CR LF.
extern const char kDefaultHostsFile[];

struct SimCommandResult {
  int exit_code = 0;
  std::string output;
};

// Runs one cmd.exe command line against the model, as Windows would. The
// line names its program by system_program_path(), "%SystemRoot%" standing
// for C:\Windows if it likes; a program named otherwise (a bare "netsh")
// is what SYSTEM's search order would find, so the model does not run it:
// cmd.exe's "is not recognized" text and exit 1. Programs, by their names:
//   netsh advfirewall firewall add rule name=NAME KEY=VALUE...
//   netsh advfirewall firewall delete rule name=NAME   (every rule of that
//       name; exit 1, "No rules match the specified criteria.", when none)
//   netsh advfirewall firewall show rule name=NAME     (exit 0 when a rule
//       has that name, 1 as above when none)
//   powershell -Command "Get-NetAdapter | Where-Object {$_.Status -eq 'Up'}
//       | Set-DnsClientServerAddress -ServerAddresses ('A','B',...)"
//       (or -ResetServerAddresses): every adapter that is Up then
//   ipconfig /flushdns
// Any other line exits 0 with no output and changes nothing.
SimCommandResult run_sim_command_line(SimNetwork& network, std::string_view line);

// Where the machine keeps the program of the DNS lines called `program`
// ("netsh", "ipconfig", "powershell"): "C:\Windows\System32\netsh.exe";
// nullopt for any other name.
std::optional<std::string> system_program_path(std::string_view program);

// The first word of a command line, as tool_name() knows programs: the
// program cmd.exe starts for it ("netsh").
std::string command_line_program(std::string_view line);

nlohmann::json network_to_json(const SimNetwork& network);
// Fields the object lacks keep their defaults; throws nlohmann's exceptions
// on wrong types.
SimNetwork network_from_json(const nlohmann::json& object);

}  // namespace platform::sim
