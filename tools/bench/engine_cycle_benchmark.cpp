// The cost of the engine's cycle, over a fixed number of cycles that all fall
// inside the children's allowed hours, so every measured cycle enforces on
// logged-on children (checked at the end by the minutes they were counted).
//
// One case per process, so its peak resident memory is its own:
//
//   engine_cycle_benchmark --case DISK/LOAD [--cycles N] [--warmup N] [--changes N] [--cloud]
//
// prints one "figure NAME VALUE UNIT" line per figure: the process's CPU time
// per steady cycle in user space and in the kernel (every thread, so a sync
// beside the cycle counts too), user-space instructions where the kernel grants
// the counter, the task lists and process reads, the peak resident memory, and
// the cycle right after the blocked set changed, on its own (the median of
// --changes such cycles). --cloud makes the engine's sync real, with the cloud
// named by PARENTAL_*_ENDPOINT and PARENTAL_CA_FILE
// (tools/cloud/local_cloud.sh's env). Without --case, every case runs RUNS
// times (--runs, 3 unless given), each run in a process of its own, and the
// minimum and median of each figure are printed, then the goals. Under
// callgrind, tools/bench/cycle_instructions.sh takes the difference of two
// cycle counts.
//
// DISK is "sim" (the simulated disk) or "real" (real files in a private
// temporary folder). LOAD is one of: empty (no account at all); nine_accounts
// (2 children logged on, with schedules, a reminder and 3 blocked sites each);
// domains_1k and domains_1m (nine_accounts with 1,000 or 1,000,000 blocked
// domains shared between the children); one_child; one_child_apps (one child
// with 150 processes of her own and 10 time-limited applications).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/context.h"
#include "monitor/cloud/cloud_settings.h"
#include "monitor/cloud/cloud_sync.h"
#include "monitor/cloud/firebase_rest.h"
#include "monitor/cloud/pc_identity.h"
#include "monitor/engine/engine.h"
#include "monitor/filter/blocked_domains.h"
#include "monitor/store/schema.h"
#include "platform/linux/cpu_counters.h"
#include "platform/linux/curl_https_client.h"
#include "platform/linux/linux_file_system.h"
#include "platform/linux/linux_folder_security.h"
#include "platform/linux/process_usage.h"
#include "platform/sim/sim_pc.h"
#include "platform/testing/platform_with.h"
#include "platform/testing/temp_folder.h"

namespace {

// The children's allowed hours, every day; the run starts at kStartHour and
// must end before kEndHour.
constexpr int kStartHour = 9;
constexpr int kEndHour = 20;
constexpr int kCycleSeconds = 10;
constexpr int kChildProcesses = 150;
constexpr int kTimeLimitedApps = 10;

struct Options {
  std::string disk = "real";
  std::string load = "nine_accounts";
  int cycles = 300;
  int warmup = 10;
  int changes = 5;
  bool cloud = false;
};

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

// The set the engine hands the filter, as the filter's interface takes it, so
// the stand-in below fits the code it is built against.
template <typename Method>
struct HandedParameter;
template <typename Class, typename Set>
struct HandedParameter<void (Class::*)(Set)> {
  using type = Set;
};
using HandedSet = HandedParameter<decltype(&filter::WebsiteFilter::set_blocked_domains)>::type;

// The filter's stand-in builds the real blocked set, so its memory and its
// building count, and counts the sets handed to it.
class BenchFilter final : public filter::WebsiteFilter {
 public:
  bool start() override { return false; }
  bool stopped_by_error() const override { return false; }
  void set_blocked_domains(HandedSet domains) override {
    blocked_.replace(std::forward<HandedSet>(domains));
    ++handed;
  }
  std::uint64_t handed = 0;

 private:
  filter::BlockedDomains blocked_;
};

class NoSync final : public cloud::SyncPass {
 public:
  void sync_all(const std::string&, const common::SecondsTracker*) override {}
};

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

// The real sync over HTTPS, against the cloud the environment names.
class CloudPartner {
 public:
  CloudPartner(const common::Context& ctx, platform::sim::SimPc& pc)
      : https_(https_options()),
        client_(cloud::apply_overrides(cloud::compiled_settings(), overrides()), https_,
                pc.clock()),
        pc_id_(cloud::settle_pc_code(ctx, pc.computer())),
        sync_(ctx, client_, pc_id_, "BENCH-PC") {}

  cloud::SyncPass& sync() { return sync_; }
  // Whether the syncs reached the cloud: the account's document is there.
  bool holds_account(const std::string& username) {
    try {
      return client_.get_document(pc_id_, cloud::account_document_path(pc_id_, username)).first;
    } catch (const std::exception&) {
      return false;
    }
  }

 private:
  static platform::linux_backend::CurlHttpsOptions https_options() {
    platform::linux_backend::CurlHttpsOptions options;
    options.extra_ca_file = environment("PARENTAL_CA_FILE");
    return options;
  }
  static std::map<std::string, std::string> overrides() {
    std::map<std::string, std::string> out;
    for (const char* name : {"PARENTAL_FUNCTIONS_ENDPOINT", "PARENTAL_AUTH_ENDPOINT",
                             "PARENTAL_SECURE_TOKEN_ENDPOINT", "PARENTAL_FIRESTORE_ENDPOINT"}) {
      if (!environment(name).empty()) out[name] = environment(name);
    }
    return out;
  }

  platform::linux_backend::CurlHttpsClient https_;
  cloud::FirestoreClient client_;
  const std::string pc_id_;
  cloud::CloudSync sync_;
};

int domains_of(const std::string& load) {
  if (load == "domains_1k") return 1000;
  if (load == "domains_1m") return 1000000;
  return 0;
}

class Bench {
 public:
  explicit Bench(const Options& options) {
    if (options.disk == "real") {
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
    pc_.clock().set_now(pc_.clock().local_to_epoch(2026, 3, 2, kStartHour, 0, 0));

    const std::string& load = options.load;
    if (load == "empty") {
      for (const char* name : {"Administrator", "DefaultAccount", "Guest", "WDAGUtilityAccount"}) {
        pc_.remove_account(name);
      }
    } else if (load == "nine_accounts" || domains_of(load) > 0) {
      for (const char* name : {"ana", "bia", "pai", "mae", "avo"}) pc_.add_account(name);
      children_ = {"ana", "bia"};
    } else {
      for (const char* name : {"ana", "pai"}) pc_.add_account(name);
      children_ = {"ana"};
    }
    if (options.cloud) cloud_.emplace(*ctx_, pc_);
    engine_ = std::make_unique<engine::Engine>(
        *ctx_, engine::Partners{cloud_ ? cloud_->sync() : no_sync_, filter_, session_watcher_, dns_,
                                dns_});
    engine_->start();
    if (!children_.empty()) add_rules(domains_of(load));
    if (load == "one_child_apps") add_applications("ana");
  }

  ~Bench() { engine_.reset(); }

  void cycle() { engine_->run_cycle(); }

  // The panel's kind of change to the first child's blocked sites: a row
  // deleted and another inserted, committed by a connection of its own.
  void change_blocked_sites(int round) {
    auto db = store::_connect_db(*ctx_);
    const auto id = child_id(db, children_.front());
    db.execute(
        "DELETE FROM blocked_sites WHERE id = (SELECT MIN(id) FROM blocked_sites WHERE "
        "user_id = ?)",
        {id});
    db.execute("INSERT INTO blocked_sites (user_id, domain) VALUES (?, ?)",
               {id, "changed" + std::to_string(round) + ".blocked-example.com"});
    db.commit();
  }

  // The minutes counted today for the child counted least.
  std::int64_t least_minutes_counted() {
    if (children_.empty()) return 0;
    auto db = store::_connect_db(*ctx_);
    std::int64_t least = -1;
    for (const std::string& child : children_) {
      const auto row = db.query_row(
          "SELECT COALESCE(SUM(used_minutes), 0) AS minutes FROM daily_usage JOIN users ON "
          "users.id = user_id WHERE username = ?",
          {child});
      const std::int64_t minutes = row ? row->integer("minutes") : 0;
      least = least < 0 ? minutes : std::min(least, minutes);
    }
    return least;
  }

  bool has_children() const { return !children_.empty(); }
  // False when the cloud is in the measure and the syncs did not reach it.
  bool synced() { return !cloud_ || children_.empty() || cloud_->holds_account(children_.front()); }
  std::uint64_t sets_handed() const { return filter_.handed; }
  std::uint64_t process_reads() const { return processes_.reads; }
  std::uint64_t process_lists() const { return processes_.lists; }
  std::uint64_t tasklists() const { return tools_.tasklists; }

 private:
  static std::int64_t child_id(common::Connection& db, const std::string& child) {
    return db.query_row("SELECT id FROM users WHERE username = ?", {child})->integer("id");
  }

  // Every child monitored, allowed from 08:00 to 21:00 with school hours and
  // a reminder that never bite, with blocked sites, and logged on: the first
  // at the console, the rest remotely.
  void add_rules(int domains) {
    auto db = store::_connect_db(*ctx_);
    std::int64_t index = 0;
    for (const std::string& child : children_) {
      db.execute(
          "UPDATE users SET is_monitored = 1, dns_filtering = 1, limit_0 = 100000, "
          "limit_1 = 100000, limit_2 = 100000, limit_3 = 100000, limit_4 = 100000, "
          "limit_5 = 100000, limit_6 = 100000, daily_reminder = 'Lê um livro' "
          "WHERE username = ?",
          {child});
      const auto id = child_id(db, child);
      for (std::int64_t day = 0; day < 7; ++day) {
        db.execute(
            "INSERT INTO user_schedules (user_id, day_of_week, start_time, end_time, "
            "is_enabled) VALUES (?, ?, '08:00', '21:00', 1)",
            {id, day});
        db.execute(
            "INSERT INTO school_hours (user_id, day_of_week, start_time, end_time, "
            "is_enabled) VALUES (?, ?, '23:59', '23:59', 1)",
            {id, day});
      }
      for (const char* domain : {"jogos.example", "video.example", "social.example"}) {
        db.execute("INSERT INTO blocked_sites (user_id, domain) VALUES (?, ?)", {id, domain});
      }
      if (domains > 0) {
        const auto share = static_cast<std::int64_t>(domains / children_.size());
        db.execute(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
            "INSERT INTO blocked_sites (user_id, domain) "
            "SELECT ?, 'site' || (? * ? + i) || '.blocked-example.com' FROM n",
            {share, id, index, share});
      }
      ++index;
    }
    db.commit();
    bool console_taken = false;
    for (const std::string& child : children_) {
      pc_.log_on(child, /*remote=*/console_taken);
      console_taken = true;
    }
  }

  // Ten time-limited games, five of them running and busy, among the child's
  // 150 processes; the limits are never reached.
  void add_applications(const std::string& child) {
    auto db = store::_connect_db(*ctx_);
    const auto id = child_id(db, child);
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
  std::vector<std::string> children_;
  NoSync no_sync_;
  std::optional<CloudPartner> cloud_;
  BenchFilter filter_;
  sessions::NoSessionWatcher session_watcher_;
  dns::NoDnsCommands dns_;
  std::unique_ptr<engine::Engine> engine_;
};

using CpuTimes = platform::linux_backend::ProcessCpuTimes;
CpuTimes process_cpu() { return platform::linux_backend::process_cpu_times(); }

void figure(const std::string& name, double value, const std::string& unit) {
  std::printf("figure %s %.6g %s\n", name.c_str(), value, unit.c_str());
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

int run_case(const Options& options) {
  const int total_cycles = options.warmup + options.cycles + options.changes * 3;
  if (total_cycles * kCycleSeconds > (kEndHour - kStartHour) * 3600) {
    std::cerr << "too many cycles: they would run past the allowed hours\n";
    return 2;
  }
  Bench bench(options);
  for (int i = 0; i < options.warmup; ++i) bench.cycle();
  const std::int64_t minutes_before = bench.least_minutes_counted();

  const platform::linux_backend::InstructionCounter instructions;
  const std::uint64_t reads_before = bench.process_reads();
  const std::uint64_t lists_before = bench.process_lists();
  const std::uint64_t tasklists_before = bench.tasklists();
  const std::uint64_t instructions_before = instructions.read();
  const CpuTimes before = process_cpu();
  for (int i = 0; i < options.cycles; ++i) bench.cycle();
  const CpuTimes after = process_cpu();
  const std::uint64_t instructions_after = instructions.read();
  const double n = std::max(1, options.cycles);

  // A changed set, each time followed by two steady cycles.
  std::vector<double> changed;
  const std::uint64_t handed_before = bench.sets_handed();
  for (int i = 0; i < options.changes && bench.has_children(); ++i) {
    bench.change_blocked_sites(i);
    const CpuTimes start = process_cpu();
    bench.cycle();
    changed.push_back(process_cpu().total_seconds - start.total_seconds);
    bench.cycle();
    bench.cycle();
  }
  const std::uint64_t handed = bench.sets_handed() - handed_before;

  // Every child counted through the measured cycles: nothing measured an
  // empty PC or one whose children had been locked out.
  if (bench.has_children()) {
    const std::int64_t counted = bench.least_minutes_counted() - minutes_before;
    const std::int64_t expected = options.cycles * kCycleSeconds / 60;
    if (counted + 1 < expected) {
      std::cerr << "a child was counted " << counted << " minutes over " << options.cycles
                << " cycles, not " << expected << ": the cycles did not enforce on her\n";
      return 1;
    }
  }
  if (!bench.synced()) {
    std::cerr << "the cloud holds no document of the first child: the syncs failed\n";
    return 1;
  }
  if (!changed.empty() && handed != changed.size()) {
    std::cerr << "the filter got " << handed << " sets for " << changed.size()
              << " changes of the blocked sites\n";
    return 1;
  }

  figure("cpu_us", (after.total_seconds - before.total_seconds) * 1e6 / n, "us/cycle");
  figure("user_us", (after.user_seconds - before.user_seconds) * 1e6 / n, "us/cycle");
  figure("kernel_us", (after.kernel_seconds - before.kernel_seconds) * 1e6 / n, "us/cycle");
  if (instructions.available()) {
    figure("instructions", static_cast<double>(instructions_after - instructions_before) / n,
           "/cycle");
  }
  if (!changed.empty()) figure("changed_set_cpu_us", median(changed) * 1e6, "us/cycle");
  figure("process_reads", static_cast<double>(bench.process_reads() - reads_before) / n, "/cycle");
  figure("process_lists", static_cast<double>(bench.process_lists() - lists_before) / n, "/cycle");
  figure("tasklists", static_cast<double>(bench.tasklists() - tasklists_before) / n, "/cycle");
  figure("peak_rss_MB", platform::linux_backend::peak_resident_megabytes(), "MB");
  return 0;
}

// Each case RUNS times in processes of their own; the minimum and the median
// of each figure.
int run_all(const std::string& self, const Options& options, int runs) {
  std::vector<std::string> cases;
  for (const char* disk : {"sim", "real"}) {
    for (const char* load :
         {"empty", "nine_accounts", "domains_1k", "domains_1m", "one_child", "one_child_apps"}) {
      cases.push_back(std::string(disk) + "/" + load);
    }
  }
  std::map<std::string, std::map<std::string, std::vector<double>>> results;
  std::map<std::string, std::string> units;
  for (int run = 0; run < runs; ++run) {
    for (const std::string& name : cases) {
      std::ostringstream command;
      command << "'" << self << "' --case " << name << " --cycles " << options.cycles
              << " --warmup " << options.warmup << " --changes " << options.changes
              << (options.cloud ? " --cloud" : "");
      FILE* out = ::popen(command.str().c_str(), "r");
      if (out == nullptr) return 1;
      char line[256];
      while (std::fgets(line, sizeof line, out) != nullptr) {
        char key[64];
        char unit[32];
        double value = 0;
        if (std::sscanf(line, "figure %63s %lf %31s", key, &value, unit) == 3) {
          results[name][key].push_back(value);
          units[key] = unit;
        }
      }
      if (::pclose(out) != 0) {
        std::cerr << name << " failed\n";
        return 1;
      }
    }
  }
  std::printf("%d cycles per case (after %d), %d runs of each, a process per run%s\n",
              options.cycles, options.warmup, runs, options.cloud ? ", cloud sync included" : "");
  for (const std::string& name : cases) {
    std::printf("%s\n", name.c_str());
    for (const auto& [key, values] : results[name]) {
      std::printf("  %-20s min %10.1f  median %10.1f %s\n", key.c_str(),
                  *std::min_element(values.begin(), values.end()), median(values),
                  units[key].c_str());
    }
  }
  for (const char* disk : {"sim", "real"}) {
    const auto& small = results[std::string(disk) + "/domains_1k"]["cpu_us"];
    const auto& large = results[std::string(disk) + "/domains_1m"]["cpu_us"];
    if (!small.empty() && !large.empty()) {
      std::printf("%s: cycle at 1,000,000 domains / at 1,000: %.2f (median)   goal: at most 1.2\n",
                  disk, median(large) / median(small));
    }
  }
  std::printf(
      "goal: real/nine_accounts at most 1/4 of the baseline's instructions per cycle "
      "(tools/bench/compare.sh)\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::optional<std::string> name;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--case" && has_value) {
      name = argv[++i];
    } else if (arg == "--cycles" && has_value) {
      options.cycles = std::stoi(argv[++i]);
    } else if (arg == "--warmup" && has_value) {
      options.warmup = std::stoi(argv[++i]);
    } else if (arg == "--changes" && has_value) {
      options.changes = std::stoi(argv[++i]);
    } else if (arg == "--runs" && has_value) {
      runs = std::stoi(argv[++i]);
    } else if (arg == "--cloud") {
      options.cloud = true;
    } else {
      std::cerr << "usage: engine_cycle_benchmark [--case DISK/LOAD] [--cycles N] [--warmup N] "
                   "[--changes N] [--runs N] [--cloud]\n";
      return 2;
    }
  }
  if (!name) {
    const std::string self = platform::linux_backend::own_executable();
    if (self.empty()) return 1;
    return run_all(self, options, runs);
  }
  const auto slash = name->find('/');
  options.disk = name->substr(0, slash);
  options.load = slash == std::string::npos ? "" : name->substr(slash + 1);
  static const std::vector<std::string> loads = {"empty",      "nine_accounts", "domains_1k",
                                                 "domains_1m", "one_child",     "one_child_apps"};
  if ((options.disk != "sim" && options.disk != "real") ||
      std::find(loads.begin(), loads.end(), options.load) == loads.end()) {
    std::cerr << "unknown case " << *name << "\n";
    return 2;
  }
  return run_case(options);
}
