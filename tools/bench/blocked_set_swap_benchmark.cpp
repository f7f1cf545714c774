// The pause a lookup suffers while the whole blocked set is replaced under
// it: one thread looks names up without a break, timing each lookup, while
// another replaces a set of a million domains with another of a million
// several times over, building each as the engine does. Measured for the
// blocked set and, in the same run, for the former one (std::atomic
// std::shared_ptr, whose last holder frees the set it drops). Prints, for
// each, the longest lookup and the 99.9th percentile of every run, then the
// minimum and the median over the runs. A third line, "unswapped", builds and
// frees the same sets beside the lookups without putting them in force: the
// pauses this machine gives any lookup meanwhile (preemption, the memory the
// builds use), so what the swap itself adds is the difference.
//
//   blocked_set_swap_benchmark [RUNS] [SWAPS] [DOMAINS]   (5, 4, 1000000)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "monitor/filter/blocked_domains.h"
#include "tools/bench/former_blocked_domains.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> numbered_domains(const char* family, std::size_t count) {
  std::vector<std::string> domains;
  domains.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    domains.push_back("site" + std::to_string(i) + "." + family + "-example.com");
  }
  return domains;
}

// Lookup times to the nanosecond up to 1 ms; longer ones count in the last.
class Histogram {
 public:
  void add(std::uint64_t nanoseconds) {
    ++counts_[std::min<std::uint64_t>(nanoseconds, counts_.size() - 1)];
    longest_ = std::max(longest_, nanoseconds);
    ++total_;
  }
  std::uint64_t longest() const { return longest_; }
  std::uint64_t total() const { return total_; }
  std::uint64_t percentile(double fraction) const {
    const auto wanted = static_cast<std::uint64_t>(fraction * static_cast<double>(total_));
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < counts_.size(); ++i) {
      seen += counts_[i];
      if (seen > wanted) return i;
    }
    return longest_;
  }

 private:
  std::vector<std::uint64_t> counts_ = std::vector<std::uint64_t>(1'000'000);
  std::uint64_t longest_ = 0;
  std::uint64_t total_ = 0;
};

struct RunResult {
  std::uint64_t longest_ns;
  std::uint64_t p999_ns;
  std::uint64_t lookups;
};

template <typename Set>
RunResult run_once(const std::vector<std::string>& first, const std::vector<std::string>& second,
                   const std::vector<std::string>& names, int swaps, bool swapped = true) {
  Set blocked;
  blocked.replace(first);
  std::atomic<bool> reading = false;
  std::atomic<bool> done = false;
  Histogram times;
  std::thread reader([&] {
    std::size_t i = 0;
    std::size_t hits = 0;
    reading = true;
    while (!done.load(std::memory_order_relaxed)) {
      const std::string& name = names[i++ % names.size()];
      const Clock::time_point start = Clock::now();
      hits += blocked.snapshot()->matches(name);
      const Clock::time_point end = Clock::now();
      times.add(static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()));
    }
    if (hits == 0) std::fprintf(stderr, "no name matched\n");
  });
  while (!reading) std::this_thread::yield();
  for (int swap = 0; swap < swaps; ++swap) {
    const std::vector<std::string>& next = swap % 2 == 0 ? second : first;
    if (swapped) {
      blocked.replace(next);
    } else {
      const filter::DomainSnapshot unused = filter::DomainSnapshot::of(next);
      if (unused.size() == 0) std::fprintf(stderr, "empty set\n");
    }
  }
  done = true;
  reader.join();
  return {times.longest(), times.percentile(0.999), times.total()};
}

void report(const char* label, std::vector<RunResult> runs) {
  for (std::size_t i = 0; i < runs.size(); ++i) {
    std::printf("%-9s run %zu: longest lookup %9.3f us, p99.9 %7.3f us, %llu lookups\n", label,
                i + 1, static_cast<double>(runs[i].longest_ns) / 1000.0,
                static_cast<double>(runs[i].p999_ns) / 1000.0,
                static_cast<unsigned long long>(runs[i].lookups));
  }
  const auto summary = [&](const char* what, auto field) {
    std::vector<std::uint64_t> values;
    for (const RunResult& run : runs) values.push_back(field(run));
    std::sort(values.begin(), values.end());
    std::printf("%-9s %-15s min %9.3f us, median %9.3f us\n", label, what,
                static_cast<double>(values.front()) / 1000.0,
                static_cast<double>(values[values.size() / 2]) / 1000.0);
  };
  summary("longest lookup", [](const RunResult& run) { return run.longest_ns; });
  summary("p99.9 lookup", [](const RunResult& run) { return run.p999_ns; });
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const int swaps = argc > 2 ? std::atoi(argv[2]) : 4;
  const std::size_t domains = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1'000'000;
  if (runs < 1 || swaps < 1 || domains < 1) {
    std::fprintf(stderr, "usage: blocked_set_swap_benchmark [RUNS] [SWAPS] [DOMAINS]\n");
    return 2;
  }
  const std::vector<std::string> first = numbered_domains("first", domains);
  const std::vector<std::string> second = numbered_domains("second", domains);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < 4096; ++i) {
    const std::size_t n = (i * 7919) % domains;
    names.push_back("www.site" + std::to_string(n) + (i % 2 == 0 ? ".first" : ".second") +
                    "-example.com");
    names.push_back("cdn.site" + std::to_string(n) + ".other-example.com");
  }
  std::printf("%zu domains replaced by %zu others %d times under lookups, %d runs each\n", domains,
              domains, swaps, runs);
  // The two sets take turns run by run, so neither always meets a warmer machine.
  std::vector<RunResult> current;
  std::vector<RunResult> former;
  std::vector<RunResult> unswapped;
  for (int run = 0; run < runs; ++run) {
    current.push_back(run_once<filter::BlockedDomains>(first, second, names, swaps));
    former.push_back(run_once<former::BlockedDomains>(first, second, names, swaps));
    unswapped.push_back(run_once<filter::BlockedDomains>(first, second, names, swaps, false));
  }
  report("current", current);
  report("former", former);
  report("unswapped", unswapped);
  return 0;
}
