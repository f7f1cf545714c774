// Time to read the requested name out of a connection's first bytes, one
// extraction per iteration, next to baselines over the same bytes: a copy of
// them, and the optional-returning form that allocates its result. Then the
// filter's whole packet path (CaptureSession::handle_packet: headers, the
// pending copy, the name, the verdict and the send) for a 300-byte and a
// 1.8 KB ClientHello of an allowed name, whole in one segment and in two.
// Every case reports the heap allocations it made per extraction or per
// ClientHello, counted by the global operator new below; the reusing forms
// and the packet path must make none. The run ends with each two-segment
// ClientHello's time as a ratio to the whole one's, beside its goal.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "monitor/filter/blocked_domains.h"
#include "monitor/filter/capture_session.h"
#include "monitor/filter/request_name.h"
#include "monitor/filter/testing/client_hello_builder.h"
#include "monitor/filter/testing/fake_diverter.h"
#include "monitor/filter/testing/packets.h"

namespace {

std::atomic<std::size_t> allocations{0};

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
  const std::size_t before = allocations.load(std::memory_order_relaxed);
  for (auto _ : state) benchmark::DoNotOptimize(extract());
  const std::size_t made = allocations.load(std::memory_order_relaxed) - before;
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

// A handle that takes every packet sent and keeps none, so the packet path's
// own allocations are all that is counted.
class PassingHandle final : public platform::DivertHandle {
 public:
  platform::Status receive(platform::DivertedPacket&) override {
    return platform::Status::failure("nothing to receive");
  }
  platform::Status send(const platform::DivertedPacket&) override {
    ++sent;
    return platform::Status::ok();
  }
  void shutdown() override {}
  std::size_t sent = 0;
};

// The command-line client's hello padded to 300 bytes, or the browser's.
filter::testing::ByteVector hello_of(std::size_t size) {
  if (size > 1000) return large_hello();
  filter::testing::ClientHello hello = filter::testing::small_client_hello(kName);
  const std::size_t unpadded = hello.bytes().size();
  if (unpadded + 4 <= size) {
    hello.extensions.push_back({0x0015, filter::testing::ByteVector(size - unpadded - 4, 0)});
  }
  return hello.bytes();
}

// The ClientHello of `size` bytes through the packet path of a filter that
// blocks other names, in `segments` segments (the first as long as a full
// segment of a 1500-byte link, or half of a shorter hello). Every segment
// passes, and none waits in the pending table afterwards.
void packet_path(benchmark::State& state, std::size_t size, int segments) {
  const filter::testing::ByteVector bytes = hello_of(size);
  const std::string payload = filter::testing::as_text(bytes);
  std::vector<platform::DivertedPacket> packets;
  filter::testing::Segment segment;
  const std::size_t first =
      segments == 1 ? payload.size() : std::min<std::size_t>(1448, payload.size() / 2);
  segment.payload = payload.substr(0, first);
  packets.push_back(filter::testing::make_packet(segment));
  if (segments > 1) {
    segment.sequence += static_cast<std::uint32_t>(first);
    segment.payload = payload.substr(first);
    packets.push_back(filter::testing::make_packet(segment));
  }

  PassingHandle handle;
  filter::testing::FakeSteadyClock clock;
  filter::testing::RecordingStreams streams;
  filter::BlockedDomains blocked;
  blocked.replace(std::vector<std::string>{"jogos.example", "video.example"});
  filter::CaptureSession session(handle, clock, blocked, streams, false, nullptr);
  const auto one_hello = [&] {
    for (const platform::DivertedPacket& packet : packets) {
      if (!session.handle_packet(packet).is_ok()) return false;
    }
    return session.pending_count() == 0;
  };
  if (!one_hello() || handle.sent != packets.size()) {
    state.SkipWithError("the ClientHello did not pass whole through the filter");
    return;
  }
  one_hello();  // the session's buffers grown once, as on a running filter
  const std::size_t before = allocations.load(std::memory_order_relaxed);
  for (auto _ : state) benchmark::DoNotOptimize(one_hello());
  const std::size_t made = allocations.load(std::memory_order_relaxed) - before;
  state.counters["allocs_per_hello"] =
      benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
  state.counters["input_bytes"] = static_cast<double>(bytes.size());
  state.SetLabel(segments == 1 ? "goal: 0 allocs" : "goal: 0 allocs, at most 4x whole");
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
BENCHMARK_CAPTURE(packet_path, hello_300_whole, 300, 1);
BENCHMARK_CAPTURE(packet_path, hello_300_two_segments, 300, 2);
BENCHMARK_CAPTURE(packet_path, hello_1800_whole, 1800, 1);
BENCHMARK_CAPTURE(packet_path, hello_1800_two_segments, 1800, 2);

// The console's report, and each two-segment packet path's time over the
// whole one's from the same run.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratios() const {
    for (const char* size : {"300", "1800"}) {
      const std::string stem = std::string("packet_path/hello_") + size;
      const auto whole = times_.find(stem + "_whole");
      const auto split = times_.find(stem + "_two_segments");
      if (whole == times_.end() || split == times_.end() || whole->second <= 0) continue;
      std::printf(
          "packet path, %s-byte ClientHello in two segments / whole: %.2f   goal: at most 4\n",
          size, split->second / whole->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

// Kept out of line so the compiler does not pair the inlined malloc and free
// of these replacements with the new and delete expressions that call them.
[[gnu::noinline]] void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
