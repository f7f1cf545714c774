#include "platform/linux/nfqueue_rules.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/linux/tool_process.h"

namespace platform::linux_backend {
namespace {

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

}  // namespace

FamilyRules::FamilyRules(const NfqueueOptions& options, bool ipv6)
    : tool_prefix_(ipv6 ? options.ipv6_tool_prefix : options.ipv4_tool_prefix),
      chain_("DIVERT-Q" + std::to_string(options.queue_number)),
      options_(options),
      ipv6_(ipv6) {}

Status FamilyRules::install(const std::vector<std::uint16_t>& ports) {
  std::string script;
  if (Status s = leftovers(script); !s.is_ok()) return s;
  const std::string bytecode = xt_bpf_bytecode(tcp_payload_program(ipv6_));
  script += ":" + chain_ + " - [0:0]\n";
  script += "-A " + chain_ + " -m mark --mark " + hex(options_.reinject_mark) + " -j RETURN\n";
  for (std::size_t first = 0; first < ports.size(); first += 15) {  // multiport takes 15
    std::string list;
    for (std::size_t i = first; i < std::min(ports.size(), first + 15); ++i) {
      if (!list.empty()) list += ',';
      list += std::to_string(ports[i]);
    }
    script += "-A " + chain_ + " -p tcp -m multiport --dports " + list + " -m bpf --bytecode \"" +
              bytecode + "\" -j NFQUEUE --queue-num " + std::to_string(options_.queue_number) +
              " --queue-bypass\n";
  }
  script += "-I OUTPUT 1 -p tcp -j " + chain_ + "\n";
  installed_ = true;  // a failed transaction changes nothing; removing is then harmless
  return restore(script);
}

Status FamilyRules::remove() {
  if (!installed_) return Status::ok();
  installed_ = false;
  std::string script;
  if (Status s = leftovers(script); !s.is_ok()) return s;
  return script.empty() ? Status::ok() : restore(script);
}

Status FamilyRules::leftovers(std::string& script) {
  ToolOutput saved;
  if (Status s = run_tool({tool_prefix_ + "-save", "-t", "mangle"}, {}, saved); !s.is_ok()) {
    return s;
  }
  bool chain_exists = false;
  std::size_t at = 0;
  while (at < saved.out.size()) {
    std::size_t end = saved.out.find('\n', at);
    if (end == std::string::npos) end = saved.out.size();
    const std::string_view line(saved.out.data() + at, end - at);
    at = end + 1;
    if (line.starts_with(":" + chain_ + " ")) chain_exists = true;
    const std::string_view jump_prefix = "-A OUTPUT ";
    if (line.starts_with(jump_prefix) && line.ends_with(" -j " + chain_)) {
      script += "-D OUTPUT " + std::string(line.substr(jump_prefix.size())) + "\n";
    }
  }
  if (chain_exists) script += "-F " + chain_ + "\n-X " + chain_ + "\n";
  return Status::ok();
}

Status FamilyRules::restore(const std::string& lines) {
  ToolOutput ignored;
  return run_tool({tool_prefix_ + "-restore", "-w", "--noflush"}, "*mangle\n" + lines + "COMMIT\n",
                  ignored);
}

}  // namespace platform::linux_backend
