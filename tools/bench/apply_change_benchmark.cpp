// CPU time of applying a panel change whose blocked_sites list holds N
// domains (40,000 is about the most a Firestore document holds), on real
// files, against the way the application replaced the sites before: each
// domain compared by value with every domain kept so far, then every row
// deleted and inserted again, one statement prepared per row. The baseline
// is that replacement, kept here as it was; it runs alone, without the rest
// of an application (the account's row and the acknowledgement, which cost
// little beside it). Each benchmark runs several times and reports the
// minimum and median of its runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/agent_database.h"
#include "common/context.h"
#include "monitor/cloud/cloud_override.h"
#include "monitor/cloud/testing/fake_store.h"
#include "monitor/store/schema.h"
#include "platform/linux/linux_file_system.h"
#include "platform/linux/linux_folder_security.h"
#include "platform/sim/sim_pc.h"
#include "platform/testing/platform_with.h"

namespace {

constexpr const char* kPath = "pcs/pc1/accounts/ana";

// N domains as a panel sends them: blocked_sites with one in twenty a repeat
// of an earlier one, and a short blocked_social_sites list that repeats a
// few of them.
cloud::FieldMap change_with_sites(std::size_t count, std::uint64_t seed) {
  std::mt19937_64 random(count * 16 + seed);
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static constexpr const char* kTlds[] = {"com", "org", "net", "pt", "com.br", "co.uk"};
  cloud::FieldList sites;
  std::vector<std::string> made;
  while (sites.size() < count) {
    if (!made.empty() && random() % 20 == 0) {
      sites.emplace_back(made[random() % made.size()]);
      continue;
    }
    std::string label(6 + random() % 10, 'a');
    for (char& c : label) c = kLetters[random() % (sizeof(kLetters) - 1)];
    made.push_back(label + "." + kTlds[random() % 6]);
    sites.emplace_back(made.back());
  }
  cloud::FieldList social = {"tiktok.com", "instagram.com", made.front(), made.back()};
  return {{"cloud_override", true},
          {"blocked_sites", std::move(sites)},
          {"blocked_social_sites", std::move(social)}};
}

// The minimum of a benchmark's runs, beside the mean, median and spread that
// Google Benchmark gives.
double minimum(const std::vector<double>& runs) {
  return *std::min_element(runs.begin(), runs.end());
}

// A new folder of this run's own under the temporary folder, so two runs at
// once never share or delete each other's database.
std::filesystem::path private_folder() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("parental-apply-bench-" + std::to_string(random()));
    if (std::filesystem::create_directory(folder)) return folder;
  }
  std::abort();
}

// One account's database in a private temporary folder, on real files, with
// the simulated PC for the clock and the log.
class Bench {
 public:
  Bench() {
    folder_ = private_folder();
    files_ = std::make_unique<platform::linux_backend::LinuxFileSystem>(folder_.string());
    platform::Platform& sim = pc_.platform();
    platform_ = std::make_unique<platform::Platform>(platform::testing::platform_with(
        sim, {.files = files_.get(), .folder_security = &linux_security_}));
    // Log lines are formatted and then dropped, as with a closed stream.
    pc_.streams().set_present(platform::StdStream::kOutput, false);
    pc_.streams().set_present(platform::StdStream::kError, false);
    paths_ = std::make_unique<common::DataPaths>(platform_->files);
    log_ = std::make_unique<common::Log>(platform_->streams, platform_->clock);
    ctx_ = std::make_unique<common::Context>(common::Context{*platform_, *paths_, *log_});
    if (!store::_ensure_schema(*ctx_)) std::abort();
    auto db = store::_connect_db(*ctx_);
    db.execute("INSERT INTO users (username) VALUES ('ana')");
    user_id_ = db.query_row("SELECT id FROM users WHERE username = 'ana'")->integer("id");
    db.commit();
  }

  ~Bench() { std::filesystem::remove_all(folder_); }

  void apply(const cloud::FieldMap& change) {
    cloud::_apply_cloud_override(*ctx_, store_, "pc1", paths_->db_path, user_id_, "ana", change,
                                 kPath);
  }

  // The replacement of the account's sites as it was done before.
  void replace_sites_quadratically(const cloud::FieldMap& change) {
    common::Connection db = common::open_agent_database(ctx_->platform.files, paths_->db_path);
    std::vector<cloud::FieldValue> domains;
    for (const char* name : {"blocked_sites", "blocked_social_sites"}) {
      for (const cloud::FieldValue& domain : *change.find(name)->as_list()) {
        const bool repeated = std::any_of(
            domains.begin(), domains.end(),
            [&domain](const cloud::FieldValue& seen) { return cloud::same_value(seen, domain); });
        if (!repeated) domains.push_back(domain);
      }
    }
    db.execute("DELETE FROM blocked_sites WHERE user_id = ?", {user_id_});
    for (const cloud::FieldValue& domain : domains) {
      db.execute("INSERT OR IGNORE INTO blocked_sites (user_id, domain) VALUES (?, ?)",
                 {user_id_, *domain.as_text()});
    }
    db.commit();
  }

  // The account's sites gone; a sibling's stay.
  void remove_sites() {
    auto db = store::_connect_db(*ctx_);
    db.execute("DELETE FROM blocked_sites WHERE user_id = ?", {user_id_});
    db.commit();
  }

  // A second account, "rui", with sites of its own.
  void add_sibling(const cloud::FieldMap& change) {
    auto db = store::_connect_db(*ctx_);
    db.execute("INSERT INTO users (username) VALUES ('rui')");
    const std::int64_t sibling =
        db.query_row("SELECT id FROM users WHERE username = 'rui'")->integer("id");
    db.commit();
    db.close();
    cloud::_apply_cloud_override(*ctx_, store_, "pc1", paths_->db_path, sibling, "rui", change,
                                 "pcs/pc1/accounts/rui");
  }

  std::int64_t site_rows() {
    auto db = store::_connect_db(*ctx_);
    return db.query_row("SELECT COUNT(*) AS n FROM blocked_sites WHERE user_id = ?", {user_id_})
        ->integer("n");
  }

 private:
  platform::sim::SimPc pc_;
  std::filesystem::path folder_;
  std::unique_ptr<platform::linux_backend::LinuxFileSystem> files_;
  platform::linux_backend::LinuxFolderSecurity linux_security_;
  std::unique_ptr<platform::Platform> platform_;
  std::unique_ptr<common::DataPaths> paths_;
  std::unique_ptr<common::Log> log_;
  std::unique_ptr<common::Context> ctx_;
  cloud::testing::FakeStore store_;
  std::int64_t user_id_ = 0;
};

// What the change does to the account's list. Each run starts from the
// list before the change, which is set up outside the measured time.
enum class Edit {
  kFirst,                 // the account had no blocked site
  kSame,                  // the list as it stands (another field changed)
  kOneAdded,              // one domain more at the end
  kOneRemoved,            // one of its first domains gone (one the list holds once)
  kAnother,               // a list that shares no domain with the one stored
  kAnotherBesideSibling,  // the same, while another account holds a list as long
};

struct Change {
  cloud::FieldMap before;  // empty: no site stored
  cloud::FieldMap after;
};

Change change_for(Edit edit, std::size_t count) {
  const cloud::FieldMap list = change_with_sites(count, 1);
  const auto with_sites = [&list](const std::function<void(cloud::FieldList&)>& edit_sites) {
    cloud::FieldMap changed = list;
    cloud::FieldList sites = *list.find("blocked_sites")->as_list();
    edit_sites(sites);
    changed.set("blocked_sites", std::move(sites));
    return changed;
  };
  switch (edit) {
    case Edit::kFirst:
      return {{}, list};
    case Edit::kSame:
      return {list, list};
    case Edit::kOneAdded:
      return {list, with_sites([](cloud::FieldList& sites) { sites.emplace_back("one.example"); })};
    case Edit::kOneRemoved:
      return {list, with_sites([](cloud::FieldList& sites) {
                auto once = sites.begin() + 1;
                while (std::count_if(sites.begin(), sites.end(), [&once](const auto& site) {
                         return cloud::same_value(site, *once);
                       }) > 1) {
                  ++once;
                }
                sites.erase(once);
              })};
    case Edit::kAnother:
    case Edit::kAnotherBesideSibling:
      return {list, change_with_sites(count, 2)};
  }
  std::abort();
}

void BM_ApplyChange(benchmark::State& state) {
  const Change change =
      change_for(static_cast<Edit>(state.range(1)), static_cast<std::size_t>(state.range(0)));
  Bench bench;
  if (static_cast<Edit>(state.range(1)) == Edit::kAnotherBesideSibling) {
    bench.add_sibling(change_with_sites(static_cast<std::size_t>(state.range(0)), 3));
  }
  for (auto _ : state) {
    state.PauseTiming();
    bench.remove_sites();
    if (!change.before.empty()) bench.apply(change.before);
    state.ResumeTiming();
    bench.apply(change.after);
  }
  state.counters["site_rows"] = static_cast<double>(bench.site_rows());
}

// The former replacement did the same work whatever the edit, so one edit
// stands for all: a list replaced by another.
void BM_QuadraticBaseline(benchmark::State& state) {
  const Change change = change_for(Edit::kAnother, static_cast<std::size_t>(state.range(0)));
  Bench bench;
  for (auto _ : state) {
    state.PauseTiming();
    bench.remove_sites();
    bench.apply(change.before);
    state.ResumeTiming();
    bench.replace_sites_quadratically(change.after);
  }
  state.counters["site_rows"] = static_cast<double>(bench.site_rows());
}

void edits(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"domains", "edit"});
  for (const std::int64_t count : {1000, 40000}) {
    for (const Edit edit : {Edit::kFirst, Edit::kSame, Edit::kOneAdded, Edit::kOneRemoved,
                            Edit::kAnother, Edit::kAnotherBesideSibling}) {
      benchmark->Args({count, static_cast<std::int64_t>(edit)});
    }
  }
  benchmark->Args({100000, static_cast<std::int64_t>(Edit::kAnother)});
}

BENCHMARK(BM_ApplyChange)
    ->Apply(edits)
    ->Repetitions(7)
    ->ComputeStatistics("min", minimum)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_QuadraticBaseline)
    ->ArgName("domains")
    ->Arg(1000)
    ->Repetitions(7)
    ->ComputeStatistics("min", minimum)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
// At 40,000 domains one run takes seconds, so each repetition is one run.
BENCHMARK(BM_QuadraticBaseline)
    ->ArgName("domains")
    ->Arg(40000)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", minimum)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
