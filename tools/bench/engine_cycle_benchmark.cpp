// CPU time and peak memory of one engine cycle: 9 accounts (2 of them
// children with rules, both logged on) against an empty PC, on the simulated
// disk and on real files. The wait between cycles moves the simulated clock
// and costs nothing, so a cycle's time is its work alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/context.h"
#include "monitor/engine/engine.h"
#include "monitor/store/schema.h"
#include "platform/linux/linux_file_system.h"
#include "platform/sim/sim_pc.h"

namespace {

enum class Disk { kSim, kRealFiles };
enum class Load { kEmpty, kNineAccountsTwoSessions };

// Peak resident memory of the process, from the kernel's accounting.
double peak_rss_megabytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// The cloud and the website filter left out of the measure: the cycle's own
// work is what the benchmark compares.
class IdlePartners final : public cloud::SyncPass, public filter::WebsiteFilter {
 public:
  void sync_all(const std::string&, const common::SecondsTracker*) override {}
  bool start() override { return false; }
  void set_blocked_domains(const common::DomainSet&) override {}
};

class Bench {
 public:
  Bench(Disk disk, Load load) {
    if (disk == Disk::kRealFiles) {
      folder_ = std::filesystem::temp_directory_path() / "parental-bench";
      std::filesystem::remove_all(folder_);
      std::filesystem::create_directories(folder_);
      files_ = std::make_unique<platform::linux_backend::LinuxFileSystem>(folder_.string());
    }
    platform::Platform& sim = pc_.platform();
    platform_ = std::make_unique<platform::Platform>(
        platform::Platform{files_ ? *files_ : sim.files, sim.clock, sim.steady_clock, sim.streams,
                           sim.sessions, sim.accounts, sim.locale, sim.tools, sim.power,
                           sim.computer, sim.https, sim.packet_diverter, sim.setting_overrides});
    // Log lines are formatted and then dropped, as with a closed stream.
    pc_.streams().set_present(platform::StdStream::kOutput, false);
    pc_.streams().set_present(platform::StdStream::kError, false);
    paths_ = std::make_unique<common::DataPaths>(platform_->files);
    log_ = std::make_unique<common::Log>(platform_->streams, platform_->clock);
    ctx_ = std::make_unique<common::Context>(common::Context{*platform_, *paths_, *log_});
    pc_.clock().set_now(pc_.clock().local_to_epoch(2026, 3, 2, 9, 0, 0));

    if (load == Load::kEmpty) {
      for (const char* name : {"Administrator", "DefaultAccount", "Guest", "WDAGUtilityAccount"}) {
        pc_.remove_account(name);
      }
    } else {
      for (const char* name : {"ana", "bia", "pai", "mae", "avo"}) pc_.add_account(name);
    }
    engine_ = std::make_unique<engine::Engine>(
        *ctx_, engine::Partners{idle_, idle_, session_watcher_, dns_, dns_});
    engine_->start();
    if (load == Load::kNineAccountsTwoSessions) add_rules();
  }

  ~Bench() {
    engine_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  void cycle() { engine_->run_cycle(); }

 private:
  void add_rules() {
    auto db = store::_connect_db(*ctx_);
    db.execute(
        "UPDATE users SET is_monitored = 1, dns_filtering = 1, limit_0 = 100000, "
        "limit_1 = 100000, limit_2 = 100000, limit_3 = 100000, limit_4 = 100000, "
        "limit_5 = 100000, limit_6 = 100000, daily_reminder = 'Lê um livro' "
        "WHERE username IN ('ana', 'bia')");
    for (const char* child : {"ana", "bia"}) {
      const auto id =
          db.query_row("SELECT id FROM users WHERE username = ?", {child})->integer("id");
      for (std::int64_t day = 0; day < 7; ++day) {
        db.execute(
            "INSERT INTO user_schedules (user_id, day_of_week, start_time, end_time, "
            "is_enabled) VALUES (?, ?, '00:00', '23:59', 1)",
            {id, day});
        db.execute(
            "INSERT INTO school_hours (user_id, day_of_week, start_time, end_time, "
            "is_enabled) VALUES (?, ?, '23:59', '23:59', 1)",
            {id, day});
      }
      for (const char* domain : {"jogos.example", "video.example", "social.example"}) {
        db.execute("INSERT INTO blocked_sites (user_id, domain) VALUES (?, ?)", {id, domain});
      }
    }
    db.commit();
    pc_.log_on("ana");
    pc_.log_on("bia", /*remote=*/true);
  }

  platform::sim::SimPc pc_;
  std::filesystem::path folder_;
  std::unique_ptr<platform::linux_backend::LinuxFileSystem> files_;
  std::unique_ptr<platform::Platform> platform_;
  std::unique_ptr<common::DataPaths> paths_;
  std::unique_ptr<common::Log> log_;
  std::unique_ptr<common::Context> ctx_;
  IdlePartners idle_;
  sessions::NoSessionWatcher session_watcher_;
  dns::NoDnsCommands dns_;
  std::unique_ptr<engine::Engine> engine_;
};

void BM_Cycle(benchmark::State& state) {
  Bench bench(static_cast<Disk>(state.range(0)), static_cast<Load>(state.range(1)));
  for (auto _ : state) bench.cycle();
  state.counters["peak_rss_MB"] = peak_rss_megabytes();
}

BENCHMARK(BM_Cycle)
    ->ArgNames({"real_files", "load"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
