#include "monitor/dns/dns_hardening.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

#include "platform/utf16.h"

namespace dns {
namespace {

constexpr const char* kEdge = "SOFTWARE\\Policies\\Microsoft\\Edge";
constexpr const char* kChrome = "SOFTWARE\\Policies\\Google\\Chrome";
constexpr const char* kFirefoxDoh = "SOFTWARE\\Policies\\Mozilla\\Firefox\\DNSOverHTTPS";
constexpr const char* kBrave = "SOFTWARE\\Policies\\BraveSoftware\\Brave";

// In the order they are written. The first five switch off DNS over HTTPS
// and Edge's own resolver; the rest keep Chrome and Edge off QUIC, whose
// names the filter cannot read, and off Encrypted Client Hello, which hides
// the real name, and Chrome off its own resolver. Brave reads Chrome's
// policies under its own key.
const PolicyValue kPolicies[] = {
    {kEdge, "DnsOverHttpsMode", "off"},
    {kChrome, "DnsOverHttpsMode", "off"},
    {kEdge, "BuiltInDnsClientEnabled", 0u},
    {kFirefoxDoh, "Enabled", 0u},
    {kFirefoxDoh, "Locked", 1u},
    {kEdge, "QuicAllowed", 0u},
    {kEdge, "EncryptedClientHelloEnabled", 0u},
    {kChrome, "QuicAllowed", 0u},
    {kChrome, "EncryptedClientHelloEnabled", 0u},
    {kChrome, "BuiltInDnsClientEnabled", 0u},
    {kBrave, "DnsOverHttpsMode", "off"},
    {kBrave, "BuiltInDnsClientEnabled", 0u},
    {kBrave, "QuicAllowed", 0u},
    {kBrave, "EncryptedClientHelloEnabled", 0u},
};

// Each program by its absolute path, which cmd.exe completes from the
// system's own SystemRoot: SYSTEM's search order never chooses the program.
constexpr std::string_view kFlushDns = "%SystemRoot%\\System32\\ipconfig.exe /flushdns";
constexpr std::string_view kDeleteResolverRule =
    "%SystemRoot%\\System32\\netsh.exe advfirewall firewall delete rule "
    "name=\"ParentalControl_BlockPublicDNS\"";
constexpr std::string_view kAddResolverRuleTcp =
    "%SystemRoot%\\System32\\netsh.exe advfirewall firewall add rule "
    "name=\"ParentalControl_BlockPublicDNS\" dir=out "
    "action=block protocol=TCP "
    "remoteip=1.1.1.1,1.0.0.1,8.8.8.8,8.8.4.4,9.9.9.9,149.112.112.112,208.67.222.222,"
    "208.67.220.220,94.140.14.14,94.140.15.15 remoteport=53,443,853 enable=yes";
constexpr std::string_view kAddResolverRuleUdp =
    "%SystemRoot%\\System32\\netsh.exe advfirewall firewall add rule "
    "name=\"ParentalControl_BlockPublicDNS\" dir=out "
    "action=block protocol=UDP "
    "remoteip=1.1.1.1,1.0.0.1,8.8.8.8,8.8.4.4,9.9.9.9,149.112.112.112,208.67.222.222,"
    "208.67.220.220,94.140.14.14,94.140.15.15 remoteport=53,443,853 enable=yes";
// The same services' IPv6 addresses, in a rule of their own.
constexpr std::string_view kDeleteResolverRule6 =
    "%SystemRoot%\\System32\\netsh.exe advfirewall firewall delete rule "
    "name=\"ParentalControl_BlockPublicDNS6\"";
constexpr std::string_view kAddResolverRule6Tcp =
    "%SystemRoot%\\System32\\netsh.exe advfirewall firewall add rule "
    "name=\"ParentalControl_BlockPublicDNS6\" dir=out "
    "action=block protocol=TCP "
    "remoteip=2606:4700:4700::1111,2606:4700:4700::1001,2001:4860:4860::8888,"
    "2001:4860:4860::8844,2620:fe::fe,2620:fe::9,2620:119:35::35,2620:119:53::53,"
    "2a10:50c0::ad1:ff,2a10:50c0::ad2:ff remoteport=53,443,853 enable=yes";
constexpr std::string_view kAddResolverRule6Udp =
    "%SystemRoot%\\System32\\netsh.exe advfirewall firewall add rule "
    "name=\"ParentalControl_BlockPublicDNS6\" dir=out "
    "action=block protocol=UDP "
    "remoteip=2606:4700:4700::1111,2606:4700:4700::1001,2001:4860:4860::8888,"
    "2001:4860:4860::8844,2620:fe::fe,2620:fe::9,2620:119:35::35,2620:119:53::53,"
    "2a10:50c0::ad1:ff,2a10:50c0::ad2:ff remoteport=53,443,853 enable=yes";
constexpr std::string_view kDeleteQuicRule =
    "%SystemRoot%\\System32\\netsh.exe advfirewall firewall delete rule "
    "name=\"ParentalControl_BlockQUIC\"";
constexpr std::string_view kAddQuicRule =
    "%SystemRoot%\\System32\\netsh.exe advfirewall firewall add rule "
    "name=\"ParentalControl_BlockQUIC\" dir=out "
    "action=block protocol=UDP remoteport=443 enable=yes";
constexpr std::string_view kDeleteLegacyRule =
    "%SystemRoot%\\System32\\netsh.exe advfirewall firewall delete rule "
    "name=\"ParentalControl_BlockStubbornSiteIPs\"";
// The servers of kFamilyServers, which the check for late adapters compares.
constexpr std::string_view kSwitchToFamilyDns =
    "%SystemRoot%\\System32\\WindowsPowerShell\\v1.0\\powershell.exe -Command \"Get-NetAdapter | "
    "Where-Object {$_.Status -eq 'Up'} | "
    "Set-DnsClientServerAddress -ServerAddresses "
    "('1.1.1.3','1.0.0.3','2606:4700:4700::1113','2606:4700:4700::1003')\"";
constexpr std::string_view kResetDns =
    "%SystemRoot%\\System32\\WindowsPowerShell\\v1.0\\powershell.exe -Command \"Get-NetAdapter | "
    "Where-Object {$_.Status -eq 'Up'} | "
    "Set-DnsClientServerAddress -ResetServerAddresses\"";

// The lines of `text`: CR LF, LF and a lone CR each end one; a line end at
// the very end starts no further line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\v\f") == std::string_view::npos;
}

// Why `text` is not UTF-8, or nullopt when it is.
std::optional<std::string> utf8_fault(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const platform::Utf8Char c = platform::decode_utf8(text, pos);
    if (!c.well_formed) {
      char message[96];
      std::snprintf(message, sizeof message,
                    "o ficheiro não é texto UTF-8 válido (byte 0x%02x na posição %zu)",
                    static_cast<unsigned>(static_cast<unsigned char>(text[pos])), pos);
      return message;
    }
    pos += c.length;
  }
  return std::nullopt;
}

}  // namespace

std::span<const PolicyValue> browser_policy_values() { return kPolicies; }

std::optional<std::string> hosts_without_blocks(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  bool has_block = false;
  for (std::string_view line : lines) has_block = has_block || line.find(kMarkerStart) != line.npos;
  if (!has_block) return std::nullopt;

  std::vector<std::string_view> kept;
  bool in_block = false;
  for (std::string_view line : lines) {
    if (line.find(kMarkerStart) != line.npos) {
      in_block = true;
    } else if (line.find(kMarkerEnd) != line.npos) {
      in_block = false;
    } else if (!in_block) {
      kept.push_back(line);
    }
  }
  while (!kept.empty() && is_blank(kept.back())) kept.pop_back();
  if (!kept.empty()) kept.push_back("");

  std::string cleaned;
  for (std::string_view line : kept) {
    cleaned.append(line);
    cleaned.append("\r\n");
  }
  return cleaned;
}

bool DnsCommands::run(std::string_view line, std::string* error) {
  const platform::ToolRun result = tools_.run_command_line(std::string(line));
  if (!result.started) {
    *error = result.error.empty() ? "o comando não pôde ser iniciado" : result.error;
    return false;
  }
  return true;
}

void DnsCommands::run_or_throw(std::string_view line) {
  std::string error;
  if (!run(line, &error)) throw std::runtime_error(error);
}

void DnsCommands::disable_secure_dns_policy() {
  for (const PolicyValue& policy : kPolicies) {
    std::unique_ptr<platform::RegistryKey> key;
    platform::Status status = registry_.create_key(policy.key, &key);
    if (status.is_ok()) {
      if (const auto* text = std::get_if<const char*>(&policy.data)) {
        status = key->set_string(policy.name, *text);
      } else {
        status = key->set_dword(policy.name, std::get<std::uint32_t>(policy.data));
      }
    }
    if (!status.is_ok()) {
      log_.line(std::string("Aviso: não foi possível aplicar política de Secure DNS em '") +
                policy.key + "': " + status.message());
    }
  }
}

void DnsCommands::block_public_dns_resolvers() {
  std::string error;
  if (run(kDeleteResolverRule, &error) && run(kAddResolverRuleTcp, &error) &&
      run(kAddResolverRuleUdp, &error) && run(kDeleteResolverRule6, &error) &&
      run(kAddResolverRule6Tcp, &error) && run(kAddResolverRule6Udp, &error)) {
    log_.timed("Firewall: bloqueado acesso direto a resolvers DNS públicos conhecidos.");
  } else {
    log_.line("Aviso: não foi possível aplicar regras de firewall para DNS públicos: " + error);
  }
  if (run(kDeleteQuicRule, &error) && run(kAddQuicRule, &error)) {
    log_.timed("Firewall: bloqueado o QUIC (HTTP/3 por UDP, porta 443) para todos os programas.");
  } else {
    log_.line("Aviso: não foi possível aplicar a regra de firewall contra o QUIC: " + error);
  }
}

void DnsCommands::_remove_legacy_stubborn_ip_rule() {
  std::string ignored;
  (void)run(kDeleteLegacyRule, &ignored);
}

void DnsCommands::cleanup_hosts_file_once() {
  const auto warn = [this](const std::string& error) {
    log_.line("Aviso: não foi possível limpar o ficheiro hosts (executar como Administrador?): " +
              error);
  };
  std::optional<std::string> content;
  if (const platform::Status read = hosts_file_.read(&content); !read.is_ok()) {
    return warn(read.message());
  }
  if (!content) return;
  if (const auto fault = utf8_fault(*content)) return warn(*fault);
  const std::optional<std::string> cleaned = hosts_without_blocks(*content);
  if (!cleaned) return;
  if (const platform::Status written = hosts_file_.write(*cleaned); !written.is_ok()) {
    return warn(written.message());
  }
  std::string error;
  if (!run(kFlushDns, &error)) return warn(error);
  log_.timed("Ficheiro hosts limpo (bloqueio de sites passou a ser feito pela ligação de rede).");
}

void DnsCommands::switch_to_family_dns() { run_or_throw(kSwitchToFamilyDns); }

void DnsCommands::reset_dns_to_automatic() { run_or_throw(kResetDns); }

void DnsCommands::flush_dns_cache() { run_or_throw(kFlushDns); }

}  // namespace dns
