// Time to read the requested name out of a connection's first bytes, one
// extraction per iteration, next to baselines over the same bytes: a copy of
// them, and the optional-returning form that allocates its result. Every case
// reports the heap allocations it made per extraction, counted by the global
// operator new (common/testing/counted_allocations.h); the reusing forms
// must make none.
//
// The packet_path cases take whole TCP segments through the filter's capture
// session, one connection's request per iteration: a 300-byte and a 1.8 KB
// ClientHello, whole, in two segments, and in two with the second first.
// Their goal: no allocation, and two segments within 4 times the whole; the
// run ends with each one's allocations and each two-segment time as a ratio
// to the whole one's, from the same run, beside the goal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "common/testing/counted_allocations.h"
#include "monitor/filter/capture_session.h"
#include "monitor/filter/request_name.h"
#include "monitor/filter/testing/client_hello_builder.h"
#include "monitor/filter/testing/fake_diverter.h"
#include "monitor/filter/testing/packets.h"

namespace {

using common::testing::counted_allocations;

// Longer than std::string's inline buffer, as many real names are, so the
// allocating form has to allocate.
constexpr const char* kName = "static.assets.example-cdn.com";

using filter::testing::ByteVector;

const ByteVector& small_hello() {
  static const ByteVector bytes = filter::testing::small_client_hello(kName).bytes();
  return bytes;
}

const ByteVector& large_hello() {
  static const ByteVector bytes = filter::testing::large_client_hello(kName).bytes();
  return bytes;
}

const ByteVector& http_request() {
  static const ByteVector bytes = [] {
    ByteVector out;
    filter::testing::put_bytes(out, std::string("GET /index.html HTTP/1.1\r\nHost: ") + kName +
                                        "\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n\r\n");
    return out;
  }();
  return bytes;
}

filter::Bytes view(const ByteVector& bytes) { return {bytes.data(), bytes.size()}; }

// Runs `extract` once per iteration and reports allocations per extraction.
template <typename Extract>
void measure(benchmark::State& state, const ByteVector& input, Extract extract) {
  if (!extract()) {
    state.SkipWithError("no name extracted");
    return;
  }
  const std::size_t before = counted_allocations.load(std::memory_order_relaxed);
  for (auto _ : state) benchmark::DoNotOptimize(extract());
  const std::size_t made = counted_allocations.load(std::memory_order_relaxed) - before;
  state.counters["allocs_per_extraction"] =
      benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
  state.counters["input_bytes"] = static_cast<double>(input.size());
  state.SetItemsProcessed(state.iterations());
}

void sni_reusing(benchmark::State& state, const ByteVector& (*input)()) {
  std::string name;
  name.reserve(64);
  measure(state, input(), [&] {
    const bool found = filter::parse_sni(view(input()), name);
    benchmark::DoNotOptimize(name.data());
    return found;
  });
}

void sni_allocating(benchmark::State& state, const ByteVector& (*input)()) {
  measure(state, input(), [&] { return filter::parse_sni(view(input())).has_value(); });
}

void copy_baseline(benchmark::State& state, const ByteVector& (*input)()) {
  std::vector<std::uint8_t> copy(input().size());
  measure(state, input(), [&] {
    std::memcpy(copy.data(), input().data(), copy.size());
    benchmark::ClobberMemory();
    return true;
  });
}

// The large hello as two TCP segments: the first one alone is not a whole
// record yet; the second completes it and the whole buffer is parsed.
void split_in_two(benchmark::State& state) {
  const filter::Bytes whole = view(large_hello());
  const filter::Bytes first_segment = whole.first(1200);
  std::string name;
  name.reserve(64);
  measure(state, large_hello(), [&] {
    const bool early = filter::_try_parse(first_segment, true, name);
    const bool found = filter::_try_parse(whole, true, name);
    benchmark::DoNotOptimize(name.data());
    return !early && found;
  });
}

void http_reusing(benchmark::State& state) {
  std::string name;
  name.reserve(64);
  measure(state, http_request(), [&] {
    const bool found = filter::_try_parse(view(http_request()), false, name);
    benchmark::DoNotOptimize(name.data());
    return found;
  });
}

// A handle and streams that keep nothing, so that only the session allocates.
class CountingHandle final : public platform::DivertHandle {
 public:
  platform::Status receive(platform::DivertedPacket&) override { return platform::Status::ok(); }
  platform::Status send(const platform::DivertedPacket&) override {
    ++sent;
    return platform::Status::ok();
  }
  void shutdown() override {}
  std::size_t sent = 0;
};

class SilentStreams final : public platform::StdStreams {
 public:
  bool is_present(platform::StdStream) override { return true; }
#ifdef PARENTAL_BENCH_BASELINE
  platform::Status redirect_to_file(platform::StdStream, const std::string&) override {
    return platform::Status::ok();
  }
#else
  platform::Status redirect_to_file(platform::StdStream, const std::string&,
                                    const platform::LogFileRotation&) override {
    return platform::Status::ok();
  }
#endif
  void write(platform::StdStream, std::string_view) override {}
};

// The small hello padded to 300 bytes, as a short browser hello is.
const ByteVector& hello_300() {
  static const ByteVector bytes = [] {
    filter::testing::ClientHello hello = filter::testing::small_client_hello(kName);
    const std::size_t size = hello.bytes().size();
    if (size + 4 <= 300) hello.extensions.push_back({0x0015, ByteVector(300 - size - 4, 0)});
    return hello.bytes();
  }();
  return bytes;
}

enum class Cut { kWhole, kTwo, kSecondFirst };

// One request per iteration, each on a new connection: a port comes round
// again only after the session has forgotten it, so the cost of watching
// and forgetting connections is in the figure.
void packet_path(benchmark::State& state, const ByteVector& (*input)(), Cut cut) {
  const ByteVector& hello = input();
  // A segment of a path MTU of 1500 with timestamps; the small hello is cut in half.
  const std::size_t split = hello.size() > 1448 ? 1448 : hello.size() / 2;
  constexpr int kConnections = 1024;
  constexpr double kSecondsApart = 4.0 / kConnections;
  std::vector<std::vector<platform::DivertedPacket>> requests;
  for (int c = 0; c < kConnections; ++c) {
    filter::testing::Segment segment{.source_port = static_cast<std::uint16_t>(30000 + c)};
    const std::string text(hello.begin(), hello.end());
    std::vector<platform::DivertedPacket> packets;
    const auto add = [&](std::size_t from, std::size_t to) {
      segment.sequence = static_cast<std::uint32_t>(1000 + from);
      segment.payload = text.substr(from, to - from);
      packets.push_back(filter::testing::make_packet(segment));
    };
    if (cut == Cut::kWhole) add(0, text.size());
    if (cut == Cut::kTwo) {
      add(0, split);
      add(split, text.size());
    }
    if (cut == Cut::kSecondFirst) {
      add(split, text.size());
      add(0, split);
    }
    requests.push_back(std::move(packets));
  }
  filter::BlockedDomains blocked;
  blocked.replace(std::vector<std::string>{"example.org", "blocked.test"});
  CountingHandle handle;
  SilentStreams streams;
  filter::testing::FakeSteadyClock clock;
  std::size_t named = 0;
  filter::CaptureSession session(handle, clock, blocked, streams, false,
                                 [&named](const std::string&, bool) { ++named; });
  const auto one = [&](std::size_t i) {
    for (const platform::DivertedPacket& packet : requests[i % kConnections]) {
      if (!session.handle_packet(packet).is_ok()) std::abort();
    }
    clock.advance(kSecondsApart);
  };
  for (std::size_t i = 0; i < 2 * kConnections; ++i) one(i);  // warmed up
  if (named != 2 * kConnections) {
    state.SkipWithError("a request was not judged");
    return;
  }
  std::size_t i = 0;
  const std::size_t before = counted_allocations.load(std::memory_order_relaxed);
  for (auto _ : state) one(i++);
  const std::size_t made = counted_allocations.load(std::memory_order_relaxed) - before;
  state.counters["allocs_per_request"] =
      benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
  state.counters["input_bytes"] = static_cast<double>(hello.size());
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(sni_reusing, small, small_hello);
BENCHMARK_CAPTURE(sni_allocating, small, small_hello);
BENCHMARK_CAPTURE(copy_baseline, small, small_hello);
BENCHMARK_CAPTURE(sni_reusing, large, large_hello);
BENCHMARK_CAPTURE(sni_allocating, large, large_hello);
BENCHMARK_CAPTURE(copy_baseline, large, large_hello);
BENCHMARK(split_in_two);
BENCHMARK(http_reusing);
BENCHMARK_CAPTURE(copy_baseline, http, http_request);
// With --benchmark_repetitions, the fastest run beside the median.
double fastest(const std::vector<double>& runs) {
  return *std::min_element(runs.begin(), runs.end());
}

BENCHMARK_CAPTURE(packet_path, whole_300, hello_300, Cut::kWhole)
    ->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(packet_path, two_segments_300, hello_300, Cut::kTwo)
    ->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(packet_path, second_first_300, hello_300, Cut::kSecondFirst)
    ->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(packet_path, whole_1800, large_hello, Cut::kWhole)
    ->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(packet_path, two_segments_1800, large_hello, Cut::kTwo)
    ->ComputeStatistics("min", fastest);
BENCHMARK_CAPTURE(packet_path, second_first_1800, large_hello, Cut::kSecondFirst)
    ->ComputeStatistics("min", fastest);

// The console's report, then the packet path's figures against their goals.
class GoalReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      // A median of repetitions, where there is one, stands for the case.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median) {
        times_[name] = run.GetAdjustedRealTime();
        const auto allocs = run.counters.find("allocs_per_request");
        if (allocs != run.counters.end()) allocs_[name] = allocs->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_goals() const {
    for (const auto& [name, allocs] : allocs_) {
      std::printf("%s: %.3g allocations per request   goal: 0\n", name.c_str(), allocs);
    }
    for (const char* size : {"300", "1800"}) {
      for (const char* cut : {"two_segments_", "second_first_"}) {
        const auto whole = times_.find(std::string("packet_path/whole_") + size);
        const auto split = times_.find(std::string("packet_path/") + cut + size);
        if (whole == times_.end() || split == times_.end() || whole->second <= 0) continue;
        std::printf("%s / %s: %.2f   goal: at most 4\n", split->first.c_str(), whole->first.c_str(),
                    split->second / whole->second);
      }
    }
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, double> allocs_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_goals();
  benchmark::Shutdown();
  return 0;
}
