// The cost of one engine cycle: CPU time always, split into user space and
// kernel (where a real file's commit is mostly kernel work: journal, syncs),
// user-space instructions where the kernel grants the counter, and the
// process's peak resident memory over the case. Loads: an empty PC; 9 accounts (2 of them children
// with rules, both logged on); 4 children logged on with 100,000 blocked domains shared among
// them; and one child logged on, alone and then with 150 processes of her own and 10
// time-limited applications, so the two show what the application scan and rules add to a
// cycle (with the task lists and process reads each cycle makes, on average). Each runs on the
// simulated disk and on real files in a private temporary folder, so two runs at once never touch
// each other's database. The wait between cycles moves the simulated clock and costs nothing, so a
// cycle's figures are its work alone; the website filter's stand-in builds the real blocked set, so
// its memory counts too.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/context.h"
#include "monitor/engine/engine.h"
#include "monitor/filter/blocked_domains.h"
#include "monitor/store/schema.h"
#include "platform/linux/cpu_counters.h"
#include "platform/linux/linux_file_system.h"
#include "platform/linux/linux_folder_security.h"
#include "platform/sim/sim_pc.h"
#include "platform/testing/platform_with.h"
#include "platform/testing/temp_folder.h"

namespace {

enum class Disk { kSim, kRealFiles };
enum class Load {
  kEmpty,
  kNineAccountsTwoSessions,
  kHundredThousandDomains,
  kOneChild,
  kOneChildWithApps
};

constexpr int kManyDomains = 100000;
constexpr int kChildProcesses = 150;
constexpr int kTimeLimitedApps = 10;

// Counts the calls the cycle makes on the PC's processes and tools.
class CountingProcesses final : public platform::Processes {
 public:
  explicit CountingProcesses(platform::Processes& inner) : inner_(inner) {}
  platform::Status list_processes(std::vector<platform::ProcessEntry>& processes) override {
    ++lists;
    return inner_.list_processes(processes);
  }
  bool terminate_process(std::uint32_t pid) override { return inner_.terminate_process(pid); }
  std::optional<platform::ProcessTimes> read_process_times(std::uint32_t pid) override {
    ++reads;
    return inner_.read_process_times(pid);
  }
  platform::Status query_processes_named(
      std::string_view name, std::vector<platform::ProcessInstance>& instances) override {
    return inner_.query_processes_named(name, instances);
  }
  std::uint64_t reads = 0;
  std::uint64_t lists = 0;

 private:
  platform::Processes& inner_;
};

class CountingTools final : public platform::ToolRunner {
 public:
  explicit CountingTools(platform::ToolRunner& inner) : inner_(inner) {}
  platform::ToolRun run(const std::vector<std::string>& argv) override {
    tasklists += !argv.empty() && argv[0] == "tasklist";
    return inner_.run(argv);
  }
  platform::ToolRun run_command_line(const std::string& line) override {
    return inner_.run_command_line(line);
  }
  std::uint64_t tasklists = 0;

 private:
  platform::ToolRunner& inner_;
};

// A line of /proc/self/status in megabytes ("VmHWM", "VmRSS").
double status_megabytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return 0;
}

// Starts the kernel's peak-memory figure again from the current size, so
// each case reports its own peak.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The cloud left out of the measure; the filter's set is built as the real
// filter builds it.
class BenchPartners final : public cloud::SyncPass, public filter::WebsiteFilter {
 public:
  void sync_all(const std::string&, const common::SecondsTracker*) override {}
  bool start() override { return false; }
  bool stopped_by_error() const override { return false; }
  void set_blocked_domains(filter::DomainSnapshot domains) override {
    blocked_.replace(std::move(domains));
  }

 private:
  filter::BlockedDomains blocked_;
};

class Bench {
 public:
  Bench(Disk disk, Load load) {
    if (disk == Disk::kRealFiles) {
      folder_.emplace();
      files_ = std::make_unique<platform::linux_backend::LinuxFileSystem>(folder_->path());
    }
    platform::Platform& sim = pc_.platform();
    platform_ = std::make_unique<platform::Platform>(platform::testing::platform_with(
        sim, {.files = files_.get(),
              .folder_security = files_ ? &linux_security_ : nullptr,
              .tools = &tools_,
              .processes = &processes_}));
    // Log lines are formatted and then dropped, as with a closed stream.
    pc_.streams().set_present(platform::StdStream::kOutput, false);
    pc_.streams().set_present(platform::StdStream::kError, false);
    paths_ = std::make_unique<common::DataPaths>(platform_->files);
    log_ = std::make_unique<common::Log>(platform_->streams, platform_->clock);
    ctx_ = std::make_unique<common::Context>(common::Context{*platform_, *paths_, *log_});
    pc_.clock().set_now(pc_.clock().local_to_epoch(2026, 3, 2, 9, 0, 0));

    std::vector<std::string> children;
    if (load == Load::kEmpty) {
      for (const char* name : {"Administrator", "DefaultAccount", "Guest", "WDAGUtilityAccount"}) {
        pc_.remove_account(name);
      }
    } else if (load == Load::kNineAccountsTwoSessions) {
      for (const char* name : {"ana", "bia", "pai", "mae", "avo"}) pc_.add_account(name);
      children = {"ana", "bia"};
    } else if (load == Load::kHundredThousandDomains) {
      for (const char* name : {"ana", "bia", "caio", "duda", "pai"}) pc_.add_account(name);
      children = {"ana", "bia", "caio", "duda"};
    } else {
      for (const char* name : {"ana", "pai"}) pc_.add_account(name);
      children = {"ana"};
    }
    engine_ = std::make_unique<engine::Engine>(
        *ctx_, engine::Partners{partners_, partners_, session_watcher_, dns_, dns_});
    engine_->start();
    if (!children.empty()) add_rules(children, load == Load::kHundredThousandDomains);
    if (load == Load::kOneChildWithApps) add_applications("ana");
  }

  ~Bench() { engine_.reset(); }

  void cycle() { engine_->run_cycle(); }
  std::uint64_t process_reads() const { return processes_.reads; }
  std::uint64_t process_lists() const { return processes_.lists; }
  std::uint64_t tasklists() const { return tools_.tasklists; }

 private:
  // Every child monitored, with allowed hours, school hours, a reminder and
  // blocked sites, and logged on: the first at the console, the rest remotely.
  void add_rules(const std::vector<std::string>& children, bool many_domains) {
    auto db = store::_connect_db(*ctx_);
    for (const std::string& child : children) {
      db.execute(
          "UPDATE users SET is_monitored = 1, dns_filtering = 1, limit_0 = 100000, "
          "limit_1 = 100000, limit_2 = 100000, limit_3 = 100000, limit_4 = 100000, "
          "limit_5 = 100000, limit_6 = 100000, daily_reminder = 'Lê um livro' "
          "WHERE username = ?",
          {child});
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
      if (many_domains) {
        const auto share = static_cast<std::int64_t>(kManyDomains / children.size());
        db.execute(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
            "INSERT INTO blocked_sites (user_id, domain) "
            "SELECT ?, 'site' || (? * ? + i) || '.blocked-example.com' FROM n",
            {share, id, id, share});
      }
    }
    db.commit();
    bool console_taken = false;
    for (const std::string& child : children) {
      pc_.log_on(child, /*remote=*/console_taken);
      console_taken = true;
    }
  }

  // Ten time-limited games, five of them running and busy, among the child's
  // 150 processes; the limits are never reached.
  void add_applications(const std::string& child) {
    auto db = store::_connect_db(*ctx_);
    const auto id = db.query_row("SELECT id FROM users WHERE username = ?", {child})->integer("id");
    for (int i = 0; i < kTimeLimitedApps; ++i) {
      db.execute("INSERT INTO app_rules (user_id, app_name, limit_minutes) VALUES (?, ?, 100000)",
                 {id, "game" + std::to_string(i) + ".exe"});
    }
    db.commit();
    int own = 0;
    for (const auto& process : pc_.processes_snapshot()) own += process.user == child;
    for (int i = 0; own < kChildProcesses; ++i, ++own) {
      const bool game = i < kTimeLimitedApps / 2;
      const std::string image =
          game ? "game" + std::to_string(i) + ".exe" : "app" + std::to_string(i % 60) + ".exe";
      pc_.start_process(child, image, game ? 0.5 : (i % 7 == 0 ? 0.05 : 0.0));
    }
  }

  platform::sim::SimPc pc_;
  CountingTools tools_{pc_.tools()};
  CountingProcesses processes_{pc_.processes()};
  std::optional<platform::testing::TempFolder> folder_;
  std::unique_ptr<platform::linux_backend::LinuxFileSystem> files_;
  platform::linux_backend::LinuxFolderSecurity linux_security_;
  std::unique_ptr<platform::Platform> platform_;
  std::unique_ptr<common::DataPaths> paths_;
  std::unique_ptr<common::Log> log_;
  std::unique_ptr<common::Context> ctx_;
  BenchPartners partners_;
  sessions::NoSessionWatcher session_watcher_;
  dns::NoDnsCommands dns_;
  std::unique_ptr<engine::Engine> engine_;
};

void BM_Cycle(benchmark::State& state) {
  reset_peak_rss();
  Bench bench(static_cast<Disk>(state.range(0)), static_cast<Load>(state.range(1)));
  const platform::linux_backend::InstructionCounter instructions;
  const std::uint64_t before = instructions.read();
  const std::uint64_t reads_before = bench.process_reads();
  const std::uint64_t lists_before = bench.process_lists();
  const std::uint64_t tasklists_before = bench.tasklists();
  const auto times_before = platform::linux_backend::thread_cpu_times();
  for (auto _ : state) bench.cycle();
  const auto times_after = platform::linux_backend::thread_cpu_times();
  state.counters["process_reads"] =
      benchmark::Counter(static_cast<double>(bench.process_reads() - reads_before),
                         benchmark::Counter::kAvgIterations);
  state.counters["process_lists"] =
      benchmark::Counter(static_cast<double>(bench.process_lists() - lists_before),
                         benchmark::Counter::kAvgIterations);
  state.counters["tasklists"] =
      benchmark::Counter(static_cast<double>(bench.tasklists() - tasklists_before),
                         benchmark::Counter::kAvgIterations);
  const auto per_cycle_us = [&](double seconds) {
    return benchmark::Counter(seconds * 1e6, benchmark::Counter::kAvgIterations);
  };
  state.counters["user_us"] = per_cycle_us(times_after.user_seconds - times_before.user_seconds);
  state.counters["kernel_us"] =
      per_cycle_us(times_after.kernel_seconds - times_before.kernel_seconds);
  if (instructions.available()) {
    state.counters["instructions"] = benchmark::Counter(
        static_cast<double>(instructions.read() - before), benchmark::Counter::kAvgIterations);
  } else {
    state.SetLabel("no instruction counter");
  }
  state.counters["peak_rss_MB"] = status_megabytes("VmHWM");
}

BENCHMARK(BM_Cycle)
    ->ArgNames({"real_files", "load"})
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
