// The memory a block file of domains costs once loaded, the way `sni-filter`
// loads it now ("current": each line straight into the compact set) or the
// way it did ("former": every line kept in a list of strings, handed to the
// former set, which copies them again into one string each). Prints this
// process's resident memory (VmRSS) and its peak (VmHWM) in kB, then checks
// one lookup so nothing is left out by the optimiser. Run once per figure,
// so each starts from a fresh process (tools/bench/blocked_set_memory.sh).
//
//   blocked_set_memory current|former FILE
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "monitor/filter/blocked_domains.h"
#include "tools/bench/former_blocked_domains.h"

namespace {

void print_memory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:") || line.starts_with("VmHWM:")) std::cout << line << "\n";
  }
}

template <typename Add>
bool read_lines(const std::string& path, Add add) {
  std::ifstream file(path);
  if (!file) return false;
  for (std::string line; std::getline(file, line);) {
    const std::string_view domain = common::trim(line);
    if (!domain.empty() && domain[0] != '#') add(domain);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: blocked_set_memory current|former FILE\n";
    return 2;
  }
  const std::string mode = argv[1];
  const std::string path = argv[2];
  if (mode == "current") {
    filter::DomainSnapshot::Builder builder;
    if (!read_lines(path, [&](std::string_view domain) { builder.add(domain); })) return 1;
    filter::BlockedDomains blocked;
    blocked.replace(std::move(builder).build());
    print_memory();
    return blocked.is_blocked("nothing.invalid") ? 1 : 0;
  }
  if (mode == "former") {
    std::vector<std::string> domains;
    if (!read_lines(path, [&](std::string_view domain) { domains.emplace_back(domain); })) return 1;
    former::BlockedDomains blocked;
    blocked.replace(domains);
    print_memory();
    return blocked.is_blocked("nothing.invalid") ? 1 : 0;
  }
  std::cerr << "usage: blocked_set_memory current|former FILE\n";
  return 2;
}
