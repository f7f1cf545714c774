// A named background thread that its owner starts and stops, for the
// agent's long-running loops (the website filter's capture, the session
// watcher). The body runs on a new thread carrying the given name, so the
// system's tools tell the agent's threads apart. Stopping asks the body to
// end through its std::stop_token and waits for it to return; the destructor
// stops, so no thread outlives the object, and there is no way to detach one.
//
// Thread-safety: start() and stop() are the owner's, called one at a time and
// never from the body itself (a thread cannot wait for its own end).
// running() may be read from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace platform {

// Names the calling thread as the system's tools show it, cut to what the
// system can hold. Naming is for diagnosis only: a name the system refuses
// leaves the thread as it was. Each system's backend implements it.
void name_current_thread(std::string_view name);

class BackgroundThread {
 public:
  // What the thread runs. It returns soon after stop is requested on its
  // token; a wait the token cannot reach (a blocking receive) is woken by a
  // std::stop_callback the body registers. An exception leaving it ends the
  // process.
  using Body = std::function<void(std::stop_token stop)>;

  explicit BackgroundThread(std::string name) : name_(std::move(name)) {}
  // Stops the thread and waits for it, so the body never outlives what it uses.
  ~BackgroundThread() { stop(); }
  BackgroundThread(const BackgroundThread&) = delete;
  BackgroundThread& operator=(const BackgroundThread&) = delete;

  // Runs `body` on a new thread named name(). A thread left from an earlier
  // start() is stopped and waited for first, so at most one runs at a time.
  void start(Body body);

  // Requests stop on the body's token, running its stop callbacks on this
  // thread, then waits for the body to return. Does nothing when no thread
  // was started or it was already stopped.
  void stop();

  // True from start() until the body returns, whether it ended on its own or
  // was stopped.
  bool running() const { return running_.load(); }

  const std::string& name() const { return name_; }

 private:
  // Read by the thread as it begins; never changes.
  const std::string name_;
  // Raised by start() before the thread exists; lowered by the thread as its
  // body returns.
  std::atomic<bool> running_{false};
  // Started, stopped and joined by the owner alone; the stop token it hands
  // the body is the one part both threads use, and is safe to share.
  std::jthread thread_;
};

}  // namespace platform
