// Lookups in the blocked set as it grows from a thousand to a million random
// domains, against the former set (one string per entry, a half-empty table,
// std::atomic<std::shared_ptr>) and against the copy-and-scan way of matching
// (copy the set under its lock, then test every entry). The names looked up
// are a mix of subdomains of blocked entries and names that match nothing.
// Ends with how flat each set stays: its rate with a million domains over its
// rate with a thousand, both from this run (the medians when repeated), and
// the same ratio for the set in use from rounds that alternate the sizes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "monitor/filter/blocked_domains.h"
#include "tools/bench/former_blocked_domains.h"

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

// Each lookup takes the set in force, as the filter does for every name.
template <typename Set>
void BM_SuffixLookup(benchmark::State& state) {
  const Workload& w = workload(static_cast<std::size_t>(state.range(0)));
  Set blocked;
  blocked.replace(w.entries);
  std::size_t i = 0;
  std::size_t hits = 0;
  for (auto _ : state) {
    hits += blocked.snapshot()->matches(w.names[i++ % w.names.size()]);
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations());
}

// Lookups in one held snapshot: the structure alone, without taking the set.
template <typename Set>
void BM_HeldSnapshotLookup(benchmark::State& state) {
  const Workload& w = workload(static_cast<std::size_t>(state.range(0)));
  Set blocked;
  blocked.replace(w.entries);
  const auto held = blocked.snapshot();
  std::size_t i = 0;
  std::size_t hits = 0;
  for (auto _ : state) {
    hits += held->matches(w.names[i++ % w.names.size()]);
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

// Prints the table as usual, then the flatness of each lookup.
class FlatnessReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool counted =
          run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : run.repetitions <= 1;
      const auto rate = run.counters.find("items_per_second");
      if (!counted || run.error_occurred || rate == run.counters.end()) continue;
      rates_[run.run_name.function_name][run.run_name.args] = rate->second.value;
    }
  }
  void print_flatness() const {
    for (const auto& [function, by_size] : rates_) {
      const auto small = by_size.find("1000");
      const auto large = by_size.find("1000000");
      if (small == by_size.end() || large == by_size.end()) continue;
      std::printf("%s: rate with 1,000,000 domains / rate with 1,000 = %.2f\n", function.c_str(),
                  large->second / small->second);
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> rates_;
};

// The flatness again, from rounds that alternate between the two sizes, so
// that the machine's drift over the run (other work, the clock's speed)
// weighs on both sides of each ratio alike: each round times a batch of
// lookups with 1,000 domains and a batch with 1,000,000, in turn first,
// and the ratio of their rates is taken per round.
void print_interleaved_flatness(int rounds) {
  constexpr std::size_t kBatch = 200000;
  const auto rate = [](const filter::BlockedDomains& blocked, const Workload& w) {
    std::size_t hits = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kBatch; ++i) {
      hits += blocked.snapshot()->matches(w.names[i % w.names.size()]);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(hits);
    return static_cast<double>(kBatch) / took.count();
  };
  const Workload& small_load = workload(1000);
  const Workload& large_load = workload(1000000);
  filter::BlockedDomains small;
  small.replace(small_load.entries);
  filter::BlockedDomains large;
  large.replace(large_load.entries);
  rate(small, small_load);
  rate(large, large_load);
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    double small_rate = 0;
    double large_rate = 0;
    if (round % 2 == 0) {
      small_rate = rate(small, small_load);
      large_rate = rate(large, large_load);
    } else {
      large_rate = rate(large, large_load);
      small_rate = rate(small, small_load);
    }
    ratios.push_back(large_rate / small_rate);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf(
      "interleaved, %d rounds: rate with 1,000,000 domains / rate with 1,000 = %.2f median "
      "(%.2f lowest, %.2f highest)\n",
      rounds, ratios[ratios.size() / 2], ratios.front(), ratios.back());
}

}  // namespace

BENCHMARK_TEMPLATE(BM_SuffixLookup, filter::BlockedDomains)
    ->Name("BM_SuffixLookup")
    ->RangeMultiplier(10)
    ->Range(1000, 1000000);
BENCHMARK_TEMPLATE(BM_SuffixLookup, former::BlockedDomains)
    ->Name("BM_FormerSuffixLookup")
    ->RangeMultiplier(10)
    ->Range(1000, 1000000);
BENCHMARK_TEMPLATE(BM_HeldSnapshotLookup, filter::BlockedDomains)
    ->Name("BM_HeldSnapshotLookup")
    ->RangeMultiplier(10)
    ->Range(1000, 1000000);
BENCHMARK_TEMPLATE(BM_HeldSnapshotLookup, former::BlockedDomains)
    ->Name("BM_FormerHeldSnapshotLookup")
    ->RangeMultiplier(10)
    ->Range(1000, 1000000);
BENCHMARK(BM_CopyAndScan)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FlatnessReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_flatness();
  print_interleaved_flatness(41);
  benchmark::Shutdown();
  return 0;
}
