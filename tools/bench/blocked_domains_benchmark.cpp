// Lookups in the blocked set, against the copy-and-scan way of matching (copy
// the set under its lock, then test every entry), as the set grows from a
// thousand to a million random domains. The names looked up are a mix of
// subdomains of blocked entries and names that match nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "monitor/filter/blocked_domains.h"

namespace {

std::string random_label(std::mt19937_64& random, std::size_t length) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string label(length, 'a');
  for (char& c : label) c = kLetters[random() % (sizeof(kLetters) - 1)];
  return label;
}

struct Workload {
  std::vector<std::string> entries;
  std::vector<std::string> names;  // half blocked subdomains, half unrelated names
};

const Workload& workload(std::size_t size) {
  static std::map<std::size_t, Workload> made;
  Workload& w = made[size];
  if (!w.entries.empty()) return w;
  std::mt19937_64 random(size);
  static constexpr const char* kTlds[] = {"com", "org", "net", "pt", "com.br", "co.uk"};
  for (std::size_t i = 0; i < size; ++i) {
    w.entries.push_back(random_label(random, 6 + random() % 10) + "." + kTlds[random() % 6]);
  }
  for (std::size_t i = 0; i < 4096; ++i) {
    if (i % 2 == 0) {
      w.names.push_back("www." + w.entries[random() % size]);
    } else {
      w.names.push_back("cdn." + random_label(random, 12) + "." + kTlds[random() % 6]);
    }
  }
  return w;
}

void BM_SuffixLookup(benchmark::State& state) {
  const Workload& w = workload(static_cast<std::size_t>(state.range(0)));
  filter::BlockedDomains blocked;
  blocked.replace(w.entries);
  std::size_t i = 0;
  std::size_t hits = 0;
  for (auto _ : state) {
    hits += blocked.snapshot()->matches(w.names[i++ % w.names.size()]);
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations());
}

// The baseline: a std::set guarded by a mutex, copied for each lookup and
// scanned for an entry the name equals or ends with after a dot.
void BM_CopyAndScan(benchmark::State& state) {
  const Workload& w = workload(static_cast<std::size_t>(state.range(0)));
  const std::set<std::string> domains(w.entries.begin(), w.entries.end());
  std::mutex lock;
  std::size_t i = 0;
  std::size_t hits = 0;
  for (auto _ : state) {
    const std::string& name = w.names[i++ % w.names.size()];
    std::set<std::string> copy;
    {
      const std::lock_guard guard(lock);
      copy = domains;
    }
    hits += std::any_of(copy.begin(), copy.end(), [&name](const std::string& d) {
      return name == d || (name.size() > d.size() && name.ends_with(d) &&
                           name[name.size() - d.size() - 1] == '.');
    });
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_SuffixLookup)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_CopyAndScan)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
