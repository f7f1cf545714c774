// What a clock reading costs on the simulated PC shared through a folder, as
// `monitor` on Linux reads it, with 9 and with 1,000 accounts on the machine:
//   - ClockReading: the machine unchanged since the last reading;
//   - ClockReadingAfterAnotherChange: another state changed the machine
//     first (its write is not timed), so the reading parses the file again;
//   - ParseMachineFile, the baseline: reading machine.json, parsing it and
//     writing it back to text for the comparison, which every reading cost
//     while each one parsed the file afresh.
// Each runs in a private temporary folder.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/sim/sim_pc.h"
#include "platform/testing/temp_folder.h"

namespace {

using platform::sim::SharedSimPc;
using platform::sim::SharedSimState;
using platform::sim::SimMachine;

// Adds accounts to the machine until it has `accounts`.
void fill(SharedSimPc& pc, std::int64_t accounts) {
  pc.state().run([accounts](SimMachine& m) {
    for (std::int64_t i = static_cast<std::int64_t>(m.accounts.size()); i < accounts; ++i) {
      m.add_account("conta" + std::to_string(i), "Conta número " + std::to_string(i));
    }
  });
}

void BM_ClockReading(benchmark::State& state) {
  platform::testing::TempFolder folder;
  SharedSimPc pc(folder.path());
  fill(pc, state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(pc.clock().now());
  state.counters["machine_reads"] = static_cast<double>(pc.state().machine_reads());
}

void BM_ClockReadingAfterAnotherChange(benchmark::State& state) {
  platform::testing::TempFolder folder;
  SharedSimPc pc(folder.path());
  fill(pc, state.range(0));
  SharedSimState other(folder.path());
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    other.run([&round](SimMachine& m) { m.clock.utc_offset_minutes = ++round % 60; });
    state.ResumeTiming();
    benchmark::DoNotOptimize(pc.clock().now());
  }
}

void BM_ParseMachineFile(benchmark::State& state) {
  platform::testing::TempFolder folder;
  SharedSimPc pc(folder.path());
  fill(pc, state.range(0));
  for (auto _ : state) {
    std::ifstream in(pc.state().machine_path());
    std::ostringstream text;
    text << in.rdbuf();
    const SimMachine machine = platform::sim::machine_from_json(text.str());
    benchmark::DoNotOptimize(platform::sim::machine_to_json(machine) != text.str());
  }
}

BENCHMARK(BM_ClockReading)->ArgName("accounts")->Arg(9)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClockReadingAfterAnotherChange)
    ->ArgName("accounts")
    ->Arg(9)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseMachineFile)
    ->ArgName("accounts")
    ->Arg(9)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
