#include "platform/sim/sim_network.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/utf16.h"

namespace platform::sim {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool starts_with_name(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && names_equal(text.substr(0, prefix.size()), prefix);
}

// The words of a command line: white space separates them outside double
// quotes; the quotes themselves are dropped, as netsh reads its arguments.
std::vector<std::string> split_words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

constexpr const char* kNetshOk = "Ok.\r\n\r\n";

SimCommandResult netsh(SimNetwork& network, const std::vector<std::string>& words) {
  // netsh advfirewall firewall (add|delete|show) rule KEY=VALUE...
  if (words.size() < 5 || !names_equal(words[1], "advfirewall") ||
      !names_equal(words[2], "firewall") || !names_equal(words[4], "rule")) {
    return {1, "The following command was not found: " + words.back() + ".\r\n"};
  }
  SimFirewallRule rule;
  for (std::size_t i = 5; i < words.size(); ++i) {
    const auto equals = words[i].find('=');
    if (equals == std::string::npos || equals == 0) {
      return {1, "A specified value is not valid.\r\n\r\n"};
    }
    const std::string key = lowered(std::string_view(words[i]).substr(0, equals));
    const std::string value = words[i].substr(equals + 1);
    if (key == "name") {
      rule.name = value;
    } else {
      rule.settings[key] = value;
    }
  }
  if (rule.name.empty()) return {1, "A specified value is not valid.\r\n\r\n"};
  if (names_equal(words[3], "delete")) {
    const auto removed = std::erase_if(network.firewall_rules, [&](const SimFirewallRule& r) {
      return names_equal(r.name, rule.name);
    });
    if (removed == 0) return {1, "\r\nNo rules match the specified criteria.\r\n\r\n"};
    return {0, "\r\nDeleted " + std::to_string(removed) + " rule(s).\r\n" + kNetshOk};
  }
  if (names_equal(words[3], "show")) {
    std::string listing;
    for (const SimFirewallRule& r : network.firewall_rules) {
      if (names_equal(r.name, rule.name)) listing += "\r\nRule Name: " + r.name + "\r\n";
    }
    if (listing.empty()) return {1, "\r\nNo rules match the specified criteria.\r\n\r\n"};
    return {0, listing + kNetshOk};
  }
  if (names_equal(words[3], "add")) {
    if (!rule.settings.contains("dir") || !rule.settings.contains("action")) {
      return {1, "A specified value is not valid.\r\n\r\n"};
    }
    network.firewall_rules.push_back(std::move(rule));
    return {0, kNetshOk};
  }
  return {1, "The following command was not found: " + words[3] + ".\r\n"};
}

constexpr std::string_view kPowerShellArguments = "-Command \"";
constexpr std::string_view kUpAdapters =
    "Get-NetAdapter | Where-Object {$_.Status -eq 'Up'} | Set-DnsClientServerAddress ";

// ('A','B',...) as the list of A, B, ...; nullopt when it is not one.
std::optional<std::vector<std::string>> address_list(std::string_view text) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return std::nullopt;
  text = text.substr(1, text.size() - 2);
  std::vector<std::string> addresses;
  for (;;) {
    const auto comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.size() < 3 || item.front() != '\'' || item.back() != '\'') return std::nullopt;
    addresses.emplace_back(item.substr(1, item.size() - 2));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return addresses;
}

// `arguments_text`: the line after the program's name and its space.
SimCommandResult powershell(SimNetwork& network, std::string_view arguments_text) {
  if (!starts_with_name(arguments_text, kPowerShellArguments) || !arguments_text.ends_with('"')) {
    return {};
  }
  std::string_view script = arguments_text.substr(kPowerShellArguments.size());
  script.remove_suffix(1);
  if (!script.starts_with(kUpAdapters)) return {};
  const std::string_view arguments = script.substr(kUpAdapters.size());
  std::optional<std::vector<std::string>> servers;
  if (arguments == "-ResetServerAddresses") {
    servers = std::nullopt;
  } else if (arguments.starts_with("-ServerAddresses ")) {
    servers = address_list(arguments.substr(std::string_view("-ServerAddresses ").size()));
    if (!servers) {
      return {1,
              "Set-DnsClientServerAddress : Cannot validate argument on parameter "
              "'ServerAddresses'.\r\n"};
    }
  } else {
    return {1, "Set-DnsClientServerAddress : A parameter cannot be found that matches.\r\n"};
  }
  for (SimNetworkAdapter& adapter : network.adapters) {
    if (adapter.status == "Up") adapter.static_dns = servers;
  }
  return {};
}

SimCommandResult ipconfig(SimNetwork& network, const std::vector<std::string>& words) {
  if (words.size() == 2 && names_equal(words[1], "/flushdns")) {
    ++network.dns_cache_flushes;
    return {0,
            "\r\nWindows IP Configuration\r\n\r\nSuccessfully flushed the DNS Resolver "
            "Cache.\r\n"};
  }
  return {};
}

std::string hex(std::string_view bytes) {
  std::string out;
  char pair[3];
  for (unsigned char c : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(c));
    out += pair;
  }
  return out;
}

std::string from_hex(const std::string& text) {
  if (text.size() % 2 != 0) throw std::runtime_error("hosts_file_hex has an odd length");
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

}  // namespace

bool NameCaseLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(lower(x)) < static_cast<unsigned char>(lower(y));
  });
}

bool names_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

const char kDefaultHostsFile[] =
    "# The hosts file of this PC: one address and its names a line.\r\n"
    "#\r\n"
    "# localhost name resolution is handled within DNS itself.\r\n"
    "#\t127.0.0.1       localhost\r\n"
    "#\t::1             localhost\r\n";

SimNetwork::SimNetwork()
    : adapters{{"Ethernet", "Up", {"192.168.1.1"}, std::nullopt},
               {"Wi-Fi", "Disconnected", {"192.168.1.1"}, std::nullopt}},
      hosts_file(kDefaultHostsFile) {}

SimNetworkAdapter* SimNetwork::find_adapter(std::string_view name) {
  for (SimNetworkAdapter& adapter : adapters) {
    if (names_equal(adapter.name, name)) return &adapter;
  }
  return nullptr;
}

std::vector<SimFirewallRule> SimNetwork::rules_named(std::string_view name) const {
  std::vector<SimFirewallRule> rules;
  for (const SimFirewallRule& rule : firewall_rules) {
    if (names_equal(rule.name, name)) rules.push_back(rule);
  }
  return rules;
}

std::string command_line_program(std::string_view line) {
  const auto words = split_words(line);
  if (words.empty()) return "";
  std::string name = words[0];
  const auto slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  name = lowered(name);
  if (name.size() > 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
  return name;
}

std::optional<std::string> system_program_path(std::string_view program) {
  if (program == "netsh" || program == "ipconfig") {
    return "C:\\Windows\\System32\\" + std::string(program) + ".exe";
  }
  if (program == "powershell") {
    return "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
  }
  return std::nullopt;
}

SimCommandResult run_sim_command_line(SimNetwork& network, std::string_view line) {
  const std::string program = command_line_program(line);
  const std::optional<std::string> path = system_program_path(program);
  if (!path) return {};
  const std::size_t name_end = std::min(line.find(' '), line.size());
  std::string named(line.substr(0, name_end));
  // cmd.exe expands the variable; SystemRoot is the machine's C:\Windows.
  if (starts_with_name(named, "%SystemRoot%")) {
    named.replace(0, std::string_view("%SystemRoot%").size(), "C:\\Windows");
  }
  if (!names_equal(named, *path)) {
    // A name the search order would resolve, perhaps to a planted program.
    return {1, "'" + named +
                   "' is not recognized as an internal or external command,\r\n"
                   "operable program or batch file.\r\n"};
  }
  if (program == "netsh") return netsh(network, split_words(line));
  if (program == "powershell") {
    return powershell(network, line.substr(std::min(name_end + 1, line.size())));
  }
  return ipconfig(network, split_words(line));
}

nlohmann::json network_to_json(const SimNetwork& network) {
  using nlohmann::json;
  json registry = json::object();
  for (const auto& [path, values] : network.registry) {
    json key = json::object();
    for (const auto& [name, value] : values) {
      if (const auto* text = std::get_if<std::string>(&value)) {
        key[name] = {{"type", "REG_SZ"}, {"data", *text}};
      } else {
        key[name] = {{"type", "REG_DWORD"}, {"data", std::get<std::uint32_t>(value)}};
      }
    }
    registry[path] = key;
  }
  json rules = json::array();
  for (const SimFirewallRule& rule : network.firewall_rules) {
    rules.push_back({{"name", rule.name}, {"settings", rule.settings}});
  }
  json adapters = json::array();
  for (const SimNetworkAdapter& a : network.adapters) {
    adapters.push_back({{"name", a.name},
                        {"status", a.status},
                        {"automatic_dns", a.automatic_dns},
                        {"static_dns", a.static_dns ? json(*a.static_dns) : json(nullptr)}});
  }
  json object = {{"registry", registry},
                 {"firewall_rules", rules},
                 {"adapters", adapters},
                 {"dns_cache_flushes", network.dns_cache_flushes}};
  // machine.json is UTF-8 text: a hosts file that is not goes in hexadecimal.
  if (!network.hosts_file) {
    object["hosts_file"] = nullptr;
  } else if (is_well_formed_utf8(*network.hosts_file)) {
    object["hosts_file"] = *network.hosts_file;
  } else {
    object["hosts_file_hex"] = hex(*network.hosts_file);
  }
  return object;
}

SimNetwork network_from_json(const nlohmann::json& object) {
  SimNetwork network;
  if (const auto registry = object.find("registry"); registry != object.end()) {
    network.registry.clear();
    for (const auto& [path, values] : registry->items()) {
      SimRegistryKey& key = network.registry[path];
      for (const auto& [name, value] : values.items()) {
        const std::string type = value.at("type").get<std::string>();
        if (type == "REG_SZ") {
          key[name] = value.at("data").get<std::string>();
        } else if (type == "REG_DWORD") {
          key[name] = value.at("data").get<std::uint32_t>();
        } else {
          throw std::runtime_error("not a simulated machine: registry type \"" + type + "\"");
        }
      }
    }
  }
  if (const auto rules = object.find("firewall_rules"); rules != object.end()) {
    for (const auto& r : *rules) {
      network.firewall_rules.push_back({r.at("name").get<std::string>(),
                                        r.value("settings", std::map<std::string, std::string>())});
    }
  }
  if (const auto adapters = object.find("adapters"); adapters != object.end()) {
    network.adapters.clear();
    for (const auto& a : *adapters) {
      SimNetworkAdapter adapter;
      adapter.name = a.at("name").get<std::string>();
      adapter.status = a.value("status", adapter.status);
      adapter.automatic_dns = a.value("automatic_dns", std::vector<std::string>());
      if (const auto s = a.find("static_dns"); s != a.end() && !s->is_null()) {
        adapter.static_dns = s->get<std::vector<std::string>>();
      }
      network.adapters.push_back(std::move(adapter));
    }
  }
  if (const auto hex_text = object.find("hosts_file_hex"); hex_text != object.end()) {
    network.hosts_file = from_hex(hex_text->get<std::string>());
  } else if (const auto hosts = object.find("hosts_file"); hosts != object.end()) {
    network.hosts_file =
        hosts->is_null() ? std::nullopt : std::optional<std::string>(hosts->get<std::string>());
  }
  network.dns_cache_flushes = object.value("dns_cache_flushes", 0);
  return network;
}

}  // namespace platform::sim
