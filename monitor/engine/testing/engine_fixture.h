// The engine on a fresh simulated PC with a stepped clock, for scenario
// tests: accounts and rules are written straight into the database, cycles
// run in microseconds, and what the child would see (message boxes,
// disconnections) is read back from the PC's record.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "monitor/engine/engine.h"
#include "monitor/store/schema.h"
#include "monitor/store/testing/store_context.h"

namespace engine::testing {

// Records what the engine's start-up and cycle hand to the other subsystems.
class RecordingSubsystems final : public cloud::SyncPass,
                                  public filter::WebsiteFilter,
                                  public sessions::SessionWatcher,
                                  public dns::DnsHardening,
                                  public dns::FamilyDns {
 public:
  Partners partners() { return {*this, *this, *this, *this, *this}; }

  void start(platform::WaitableEvent&) override { calls.push_back("start_session_watcher"); }
  void _remove_legacy_stubborn_ip_rule() override {
    calls.push_back("_remove_legacy_stubborn_ip_rule");
  }
  void cleanup_hosts_file_once() override { calls.push_back("cleanup_hosts_file_once"); }
  bool start() override {
    calls.push_back("start_sni_filter");
    filter_stopped_by_error = false;
    return true;
  }
  bool stopped_by_error() const override { return filter_stopped_by_error; }
  void sync_all(const std::string&, const common::SecondsTracker*) override {
    ++sync_calls;
    {
      std::unique_lock lock(sync_mutex_);
      sync_changed_.wait(lock, [this] { return !sync_held_; });
    }
    if (on_sync) on_sync();
    {
      const std::lock_guard lock(sync_mutex_);
      ++syncs_returned_;
      sync_changed_.notify_all();
    }
    if (fail_sync) throw std::runtime_error("sem rede");
  }
  // Passes wait from hold_sync() until release_sync(), as on a stalled network.
  void hold_sync() {
    const std::lock_guard lock(sync_mutex_);
    sync_held_ = true;
  }
  void release_sync() {
    const std::lock_guard lock(sync_mutex_);
    sync_held_ = false;
    sync_changed_.notify_all();
  }
  // Waits until `count` passes have got past their hold and on_sync.
  void wait_for_syncs_returned(int count) {
    std::unique_lock lock(sync_mutex_);
    sync_changed_.wait(lock, [&] { return syncs_returned_ >= count; });
  }
  void disable_secure_dns_policy() override { calls.push_back("disable_secure_dns_policy"); }
  void block_public_dns_resolvers() override { calls.push_back("block_public_dns_resolvers"); }
  void switch_to_family_dns() override { calls.push_back("switch_to_family_dns"); }
  void reset_dns_to_automatic() override { calls.push_back("reset_dns_to_automatic"); }
  void flush_dns_cache() override { calls.push_back("flush_dns_cache"); }
  void set_blocked_domains(filter::DomainSnapshot domains) override {
    std::vector<std::string> entries = domains.entries();
    std::sort(entries.begin(), entries.end());
    handed_over.push_back(std::move(entries));
  }

  std::atomic<int> sync_calls{0};
  bool fail_sync = false;
  // Run by each pass after its hold, on the pass's thread.
  std::function<void()> on_sync;
  bool filter_stopped_by_error = false;  // what the filter answers until started again
  std::vector<std::string> calls;
  // Each set handed over, its entries in order.
  std::vector<std::vector<std::string>> handed_over;

 private:
  std::mutex sync_mutex_;
  std::condition_variable sync_changed_;
  bool sync_held_ = false;
  int syncs_returned_ = 0;
};

// A shown message box: its session, title and text.
struct Shown {
  std::uint32_t session_id;
  std::string title;
  std::string message;
  bool operator==(const Shown&) const = default;
};

inline void PrintTo(const Shown& shown, std::ostream* out) {
  *out << "{" << shown.session_id << ", \"" << shown.title << "\", \"" << shown.message << "\"}";
}

class EngineTest : public ::testing::Test, protected store::testing::StoreContext {
 protected:
  EngineTest() : engine(ctx, subsystems.partners()) {
    set_local_time(2026, 3, 2, 10, 0);  // a Monday
    // The recording switch changes nothing on the PC: its adapters are on
    // family DNS already, so only an adapter a test brings up differs.
    pc.state().run([](platform::sim::SimMachine& m) {
      for (auto& adapter : m.network.adapters) {
        adapter.static_dns = std::vector<std::string>(std::begin(dns::kFamilyServers),
                                                      std::end(dns::kFamilyServers));
      }
    });
  }

  // Starts the engine; log_lines() leaves out what the start-up logged. The
  // day's reset has been done already, so it leaves the tests' grants alone.
  void SetUp() override {
    engine.start();
    sql("INSERT INTO global_settings (key, value) VALUES ('last_reset_date', '2026-03-02')");
    start_offset_ = console().size();
  }
  // A pass still held would keep the engine from going.
  void TearDown() override { subsystems.release_sync(); }

  common::Row user_row(const std::string& username) {
    auto row = db().query_row("SELECT * FROM users WHERE username = ?", {username});
    if (!row) throw std::runtime_error("no user " + username);
    return *row;
  }
  std::int64_t user_id(const std::string& username) { return user_row(username).integer("id"); }

  // A monitored account with every weekday's limit `limit` and the rest at
  // their defaults; `dns_filtering` off unless a test turns it on.
  std::int64_t add_child(const std::string& username, std::int64_t limit = 120) {
    sql("INSERT INTO users (username, is_monitored, dns_filtering, limit_0, limit_1, limit_2, "
        "limit_3, limit_4, limit_5, limit_6) VALUES (?, 1, 0, ?, ?, ?, ?, ?, ?, ?)",
        {username, limit, limit, limit, limit, limit, limit, limit});
    return user_id(username);
  }
  // Sets columns of the account's row: "extra_time_minutes = 15, block_type = 'today'".
  void set_user(const std::string& username, std::string_view assignments) {
    sql("UPDATE users SET " + std::string(assignments) + " WHERE username = ?", {username});
  }
  void set_used_minutes(std::int64_t id, std::int64_t minutes,
                        const std::string& date = "2026-03-02") {
    sql("INSERT OR REPLACE INTO daily_usage (user_id, usage_date, used_minutes) VALUES (?, ?, ?)",
        {id, date, minutes});
  }
  std::optional<std::int64_t> used_minutes(std::int64_t id,
                                           const std::string& date = "2026-03-02") {
    auto row = db().query_row(
        "SELECT used_minutes FROM daily_usage WHERE user_id = ? AND usage_date = ?", {id, date});
    if (!row) return std::nullopt;
    return row->integer("used_minutes");
  }
  void set_window(std::string_view table, std::int64_t id, int weekday, const std::string& start,
                  const std::string& end) {
    sql("INSERT OR REPLACE INTO " + std::string(table) +
            " (user_id, day_of_week, start_time, end_time, is_enabled) VALUES (?, ?, ?, ?, 1)",
        {id, std::int64_t{weekday}, start, end});
  }

  void run_cycles(int count) {
    for (int i = 0; i < count; ++i) engine.run_cycle();
  }
  // A cycle that follows a wait which the wake event ended.
  void run_woken_cycle() {
    engine.wake_event().set();
    engine.run_cycle();  // its wait returns at once: the next cycle is woken
  }

  std::string console() { return pc.streams().console_text(platform::StdStream::kOutput); }
  // The log lines since the start-up, without their time prefixes.
  std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    std::istringstream in(console().substr(start_offset_));
    for (std::string line; std::getline(in, line);) {
      if (line.size() > 11 && line[0] == '[' && line[9] == ']' && line[10] == ' ') {
        line = line.substr(11);
      }
      lines.push_back(line);
    }
    return lines;
  }
  int count_lines(std::string_view text) {
    int count = 0;
    for (const auto& line : log_lines()) count += line == text;
    return count;
  }
  int count_lines_starting(std::string_view text) {
    int count = 0;
    for (const auto& line : log_lines()) count += line.rfind(text, 0) == 0;
    return count;
  }

  std::vector<Shown> shown() {
    std::vector<Shown> result;
    for (const auto& args : pc.recorder().args_of("send_message")) {
      result.push_back(
          {static_cast<std::uint32_t>(std::stoul(args.at(0))), args.at(1), args.at(3)});
    }
    return result;
  }
  std::vector<std::string> shown_texts() {
    std::vector<std::string> texts;
    for (const auto& s : shown()) texts.push_back(s.message);
    return texts;
  }
  int disconnects(std::uint32_t session_id) {
    int count = 0;
    for (const auto& args : pc.recorder().args_of("disconnect_session")) {
      count += args.at(0) == std::to_string(session_id);
    }
    return count;
  }

  RecordingSubsystems subsystems;
  Engine engine;

 private:
  std::size_t start_offset_ = 0;
};

}  // namespace engine::testing
