#include "tray/qr_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tray {
namespace {

using namespace std::chrono_literals;

// A toolkit without a display: run() polls as the event loop would, every
// millisecond instead of 200, until destroy(); each run waits at the gate
// until the test opens it, and the first `failing_runs` runs fail.
class FakeToolkit final : public platform::QrWindowToolkit {
 public:
  void run(const std::function<platform::QrWindowContent(double)>& describe,
           const std::function<bool()>& poll) override {
    {
      std::unique_lock<std::mutex> hold(mutex_);
      ++runs_;
      gate_changed_.wait(hold, [&] { return gate_open_; });
      if (failing_runs_ > 0) {
        --failing_runs_;
        throw std::runtime_error("no display");
      }
      alive_ = true;
      titles_.push_back(describe(96).title);
    }
    while (poll()) std::this_thread::sleep_for(1ms);
  }
  void present() override {
    std::lock_guard<std::mutex> hold(mutex_);
    ++presents_;
  }
  void destroy() override {
    std::lock_guard<std::mutex> hold(mutex_);
    alive_ = false;
  }

  void open_gate() {
    std::lock_guard<std::mutex> hold(mutex_);
    gate_open_ = true;
    gate_changed_.notify_all();
  }
  void fail_runs(int n) {
    std::lock_guard<std::mutex> hold(mutex_);
    failing_runs_ = n;
  }
  int presents() {
    std::lock_guard<std::mutex> hold(mutex_);
    return presents_;
  }
  bool alive() {
    std::lock_guard<std::mutex> hold(mutex_);
    return alive_;
  }
  std::vector<std::string> titles() {
    std::lock_guard<std::mutex> hold(mutex_);
    return titles_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable gate_changed_;
  bool gate_open_ = false;
  int failing_runs_ = 0;
  int runs_ = 0;
  int presents_ = 0;
  bool alive_ = false;
  std::vector<std::string> titles_;  // one per window built
};

// Each window built gets a title that tells which build it was.
std::function<platform::QrWindowContent(double)> numbered_windows() {
  return [n = 0](double) mutable {
    platform::QrWindowContent content;
    content.title = "window " + std::to_string(++n);
    return content;
  };
}

// Waits (up to 5 s) until `done` holds.
template <typename Done>
bool eventually(Done done) {
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return done();
}

struct QrWindowFixture : ::testing::Test {
  FakeToolkit toolkit;
  std::mutex log_mutex;
  std::vector<std::string> log;
  QrWindow window{toolkit, numbered_windows(), [this](std::string_view line) {
                    std::lock_guard<std::mutex> hold(log_mutex);
                    log.emplace_back(line);
                  }};

  void TearDown() override {
    toolkit.open_gate();
    window.close();
    window.wait_for_thread_end();
  }
};

TEST_F(QrWindowFixture, TwoQuickShowsStartOneThreadThatPresentsTwice) {
  window.show();
  window.show();
  EXPECT_EQ(window.threads_started(), 1);
  EXPECT_EQ(window.queued_commands(), (std::vector<std::string>{"show", "show"}));
  toolkit.open_gate();
  EXPECT_TRUE(eventually([&] { return toolkit.presents() == 2; }));
  window.show();
  EXPECT_TRUE(eventually([&] { return toolkit.presents() == 3; })) << "the hidden window again";
  EXPECT_EQ(window.threads_started(), 1);
}

TEST_F(QrWindowFixture, QuitEndsTheThreadAndLeavesLaterCommandsQueued) {
  window.show();
  window.close();
  window.show();
  toolkit.open_gate();
  window.wait_for_thread_end();
  EXPECT_FALSE(toolkit.alive()) << "the root window destroyed";
  EXPECT_EQ(window.queued_commands(), (std::vector<std::string>{"show"}));
  window.show();
  EXPECT_EQ(window.threads_started(), 2) << "an ended thread is replaced";
  EXPECT_TRUE(eventually([&] { return toolkit.presents() == 3; }))
      << "the new thread takes the left command and its own";
  EXPECT_EQ(toolkit.titles(), (std::vector<std::string>{"window 1", "window 2"}))
      << "each thread builds its window anew";
  EXPECT_TRUE(log.empty());
}

TEST_F(QrWindowFixture, AFailedThreadLogsAndItsShowIsTakenByTheNext) {
  toolkit.fail_runs(1);
  window.show();
  window.show();
  toolkit.open_gate();
  window.wait_for_thread_end();
  {
    std::lock_guard<std::mutex> hold(log_mutex);
    EXPECT_EQ(log, (std::vector<std::string>{"[Tray] Erro na janela do QR: no display"}));
  }
  EXPECT_EQ(toolkit.presents(), 0);
  EXPECT_EQ(window.queued_commands(), (std::vector<std::string>{"show", "show"}));
  window.show();
  EXPECT_EQ(window.threads_started(), 2);
  EXPECT_TRUE(eventually([&] { return toolkit.presents() == 3; }));
}

TEST(QrWindowPoll, QuitStopsThePollingAndAnEmptyQueueKeepsIt) {
  FakeToolkit toolkit;
  QrWindow window(toolkit, numbered_windows(), [](std::string_view) {});
  window.close();
  EXPECT_FALSE(window.poll()) << "quit: no further poll";
  EXPECT_TRUE(window.poll()) << "an empty queue: poll again later";
  EXPECT_EQ(toolkit.presents(), 0);
}

}  // namespace
}  // namespace tray
