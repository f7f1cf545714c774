// Time to read the requested name out of a connection's first bytes, one
// extraction per iteration, next to baselines over the same bytes: a copy of
// them, and the optional-returning form that allocates its result. Every case
// reports the heap allocations it made per extraction, counted by the global
// operator new below; the reusing forms must make none.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "monitor/filter/request_name.h"
#include "monitor/filter/testing/client_hello_builder.h"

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

BENCHMARK_CAPTURE(sni_reusing, small, small_hello);
BENCHMARK_CAPTURE(sni_allocating, small, small_hello);
BENCHMARK_CAPTURE(copy_baseline, small, small_hello);
BENCHMARK_CAPTURE(sni_reusing, large, large_hello);
BENCHMARK_CAPTURE(sni_allocating, large, large_hello);
BENCHMARK_CAPTURE(copy_baseline, large, large_hello);
BENCHMARK(split_in_two);
BENCHMARK(http_reusing);
BENCHMARK_CAPTURE(copy_baseline, http, http_request);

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

BENCHMARK_MAIN();
