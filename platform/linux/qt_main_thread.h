// Qt keeps every widget on the thread of its QApplication, the program's
// main thread, whose loop the tray icon runs. This is the channel through
// which another thread (the QR window's) has work done there and waits for
// it. Once the loop has ended, pending and later calls fail at once, so a
// waiting thread is never left blocked and nothing reaches a QApplication
// that is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace platform::linux_backend {

class QtMainThread : public std::enable_shared_from_this<QtMainThread> {
 public:
  // Main thread, from the icon's run(): the QApplication exists and its loop
  // is about to start.
  void loop_starting();
  // Main thread, after the loop returned and before the QApplication goes:
  // runs the end hooks, then fails every pending call.
  void loop_ended();

  // Main thread, while the loop is starting: `hook` runs in loop_ended(),
  // with the QApplication still there (to release widgets).
  void at_loop_end(std::function<void()> hook);

  // Any other thread: runs `work` on the main thread and waits for it; its
  // exception is rethrown here. Throws std::runtime_error when the loop is
  // not running or ends before `work` ran. On the main thread itself,
  // `work` runs at once.
  void call(const std::function<void()>& work);
  template <typename F>
  auto call_for(F&& work) -> decltype(work()) {
    std::optional<decltype(work())> result;
    call([&] { result.emplace(work()); });
    return std::move(*result);
  }

  bool ended() const;
  // Waits `period`, or less when the loop ends meanwhile; true when it ended.
  bool wait_for_end(std::chrono::milliseconds period);

 private:
  struct Pending {
    std::function<void()> work;
    bool done = false;
    std::exception_ptr error;
  };

  void run_pending_(const std::shared_ptr<Pending>& pending);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;
  bool ended_ = false;
  std::vector<std::shared_ptr<Pending>> pending_;
  std::vector<std::function<void()>> end_hooks_;
};

}  // namespace platform::linux_backend
