// The background thread on the system's own threads, whose names the
// system's tools show.
#include "platform/background_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/testing/thread_names.h"

namespace platform {
namespace {

using testing::has_thread_named;
using testing::no_thread_named_soon;

// What a body did, as the test thread sees it.
struct Trace {
  std::mutex mutex;
  std::condition_variable_any changed;
  bool began = false;
  bool returned = false;
  int runs = 0;

  void wait_until_began() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return began; });
  }
  void mark(bool Trace::*field) {
    const std::lock_guard lock(mutex);
    this->*field = true;
    changed.notify_all();
  }
};

// A body that reports its start, then waits for stop the way a blocking
// receive does: only a stop callback wakes it. It lingers before returning,
// so a stop that did not wait for it would be seen.
BackgroundThread::Body blocking_body(Trace& trace) {
  return [&trace](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable woken;
    bool wake = false;
    const std::stop_callback on_stop(stop, [&] {
      const std::lock_guard lock(mutex);
      wake = true;
      woken.notify_all();
    });
    {
      const std::lock_guard lock(trace.mutex);
      ++trace.runs;
    }
    trace.mark(&Trace::began);
    {
      std::unique_lock lock(mutex);
      woken.wait(lock, [&] { return wake; });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    trace.mark(&Trace::returned);
  };
}

TEST(BackgroundThreadTest, RunsTheBodyOnItsOwnNamedThreadAndStopWaitsForItToReturn) {
  Trace trace;
  BackgroundThread thread("SessionWatcher");
  std::thread::id body_thread;
  thread.start([&](std::stop_token stop) {
    body_thread = std::this_thread::get_id();
    blocking_body(trace)(std::move(stop));
  });
  EXPECT_TRUE(thread.running());
  trace.wait_until_began();
  EXPECT_TRUE(has_thread_named("SessionWatcher"));

  thread.stop();
  EXPECT_TRUE(trace.returned);
  EXPECT_FALSE(thread.running());
  EXPECT_NE(body_thread, std::this_thread::get_id());
  EXPECT_TRUE(no_thread_named_soon("SessionWatcher"));
}

TEST(BackgroundThreadTest, StopBeforeStartAndStopTwiceDoNothing) {
  Trace trace;
  BackgroundThread thread("Idle");
  thread.stop();
  EXPECT_FALSE(thread.running());

  thread.start(blocking_body(trace));
  trace.wait_until_began();
  thread.stop();
  thread.stop();
  EXPECT_FALSE(thread.running());
  EXPECT_EQ(trace.runs, 1);
}

TEST(BackgroundThreadTest, DestructionWhileRunningStopsAndWaitsForTheBody) {
  Trace trace;
  auto thread = std::make_unique<BackgroundThread>("Doomed");
  thread->start(blocking_body(trace));
  trace.wait_until_began();
  thread.reset();
  EXPECT_TRUE(trace.returned);
  EXPECT_TRUE(no_thread_named_soon("Doomed"));
}

TEST(BackgroundThreadTest, ABodyThatReturnsOnItsOwnEndsRunning) {
  BackgroundThread thread("Brief");
  thread.start([](std::stop_token) {});
  while (thread.running()) std::this_thread::yield();
  thread.stop();  // joins the thread that already ended
  EXPECT_FALSE(thread.running());
}

TEST(BackgroundThreadTest, StartingAgainEndsTheEarlierBodyBeforeTheNextBegins) {
  Trace first;
  Trace second;
  bool first_had_returned = false;
  BackgroundThread thread("Restarted");
  thread.start(blocking_body(first));
  first.wait_until_began();
  thread.start([&](std::stop_token stop) {
    first_had_returned = first.returned;
    blocking_body(second)(std::move(stop));
  });
  second.wait_until_began();
  EXPECT_TRUE(first_had_returned);
  EXPECT_TRUE(thread.running());
  thread.stop();
  EXPECT_EQ(first.runs, 1);
  EXPECT_EQ(second.runs, 1);
}

}  // namespace
}  // namespace platform
