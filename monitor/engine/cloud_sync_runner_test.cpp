// The cloud sync beside the cycle: a request never waits for the pass it
// starts, the pass reads the seconds as they stood at the request, a running
// pass refuses further requests, and a stepped clock keeps the pass in line.
#include "monitor/engine/cloud_sync_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/sim_pc.h"

namespace engine {
namespace {

// A pass that records each call and returns only once its gate is open.
class GatedPass final : public cloud::SyncPass {
 public:
  struct Call {
    std::string db_path;
    common::SecondsTracker seconds;
    std::thread::id thread;
  };

  void sync_all(const std::string& db_path, const common::SecondsTracker* seconds) override {
    std::unique_lock lock(mutex_);
    calls_.push_back({db_path, seconds != nullptr ? *seconds : common::SecondsTracker{},
                      std::this_thread::get_id()});
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    if (fail) throw std::runtime_error("sem rede");
  }

  void open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void wait_for_calls(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return calls_.size() >= count; });
  }
  std::vector<Call> calls() {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

  std::atomic<bool> fail{false};

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  std::vector<Call> calls_;
};

void wait_until_idle(const CloudSyncRunner& runner) {
  while (runner.running()) std::this_thread::yield();
}

class CloudSyncRunnerTest : public ::testing::Test {
 protected:
  CloudSyncRunnerTest() { pc.clock().set_rate(1); }
  // The gate opens before the runner goes, so no test leaves a pass waiting.
  ~CloudSyncRunnerTest() override {
    pass.open();
    runner.reset();
  }

  std::string console() { return pc.streams().console_text(platform::StdStream::kOutput); }

  platform::sim::SimPc pc;
  common::Log log{pc.streams(), pc.clock()};
  GatedPass pass;
  std::unique_ptr<CloudSyncRunner> runner =
      std::make_unique<CloudSyncRunner>(pass, pc.clock(), log);
};

TEST_F(CloudSyncRunnerTest, ARequestReturnsWhileItsPassRunsAndStartsNoOtherUntilItHasReturned) {
  common::SecondsTracker seconds{{"ana", 30}};
  ASSERT_TRUE(runner->request("db-a", seconds));
  pass.wait_for_calls(1);
  seconds["ana"] = 40;  // the cycle counts on while the pass reads its copy
  EXPECT_TRUE(runner->running());
  EXPECT_FALSE(runner->request("db-b", seconds)) << "a pass is running";

  pass.open();
  wait_until_idle(*runner);
  ASSERT_TRUE(runner->request("db-c", seconds));
  pass.wait_for_calls(2);
  wait_until_idle(*runner);

  const auto calls = pass.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].db_path, "db-a");
  EXPECT_EQ(calls[0].seconds, (common::SecondsTracker{{"ana", 30}}));
  EXPECT_EQ(calls[1].db_path, "db-c");
  EXPECT_EQ(calls[1].seconds, (common::SecondsTracker{{"ana", 40}}));
  EXPECT_NE(calls[0].thread, std::this_thread::get_id());
  EXPECT_EQ(calls[0].thread, calls[1].thread) << "one thread serves every pass";
}

TEST_F(CloudSyncRunnerTest, AFailedPassIsLoggedAndTheNextRequestStartsAnother) {
  pass.fail = true;
  pass.open();
  ASSERT_TRUE(runner->request("db", {}));
  wait_until_idle(*runner);
  EXPECT_EQ(console(), "Erro no cloud_sync: sem rede\n");
  EXPECT_TRUE(runner->request("db", {}));
  pass.wait_for_calls(2);
}

TEST_F(CloudSyncRunnerTest, OnASteppedClockThePassRunsInTheCallerBeforeTheRequestReturns) {
  pc.clock().set_rate(0);
  pass.open();
  ASSERT_TRUE(runner->request("db", {{"ana", 20}}));
  const auto calls = pass.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
  EXPECT_EQ(calls[0].seconds, (common::SecondsTracker{{"ana", 20}}));
  EXPECT_FALSE(runner->running());
}

TEST_F(CloudSyncRunnerTest, TheRunnerGoesOnlyAfterThePassInFlightHasReturned) {
  ASSERT_TRUE(runner->request("db", {}));
  pass.wait_for_calls(1);
  std::atomic<bool> gone{false};
  std::thread owner([&] {
    runner.reset();
    gone = true;
  });
  EXPECT_FALSE(gone.load()) << "the pass is still held";
  pass.open();
  owner.join();
  EXPECT_TRUE(gone.load());
}

}  // namespace
}  // namespace engine
