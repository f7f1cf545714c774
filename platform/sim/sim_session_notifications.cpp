#include "platform/sim/sim_session_notifications.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <utility>

namespace platform::sim {
namespace {

// How long a loop in memory goes without looking at the machine when no
// control wakes it, and a loop on a shared machine when its watch sees nothing
// (or could not be set up, in which case it looks as often as in memory).
constexpr double kMemoryPollSeconds = 0.02;
constexpr double kFolderPollSeconds = 1.0;

class MemorySignal final : public SimNoticeSignal {
 public:
  void clear() override {
    std::lock_guard lock(mutex_);
    woken_ = false;
  }
  void wait(double seconds) override {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return woken_; });
  }
  void wake() override {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool woken_ = false;
};

// An inotify watch on the shared folder, which sees machine.json replaced
// (renamed into place) or written, and an eventfd for wake().
class FolderSignal final : public SimNoticeSignal {
 public:
  explicit FolderSignal(const std::string& folder)
      : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
        wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (inotify_ >= 0 &&
        ::inotify_add_watch(inotify_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
      ::close(inotify_);
      inotify_ = -1;
    }
  }
  ~FolderSignal() override {
    if (inotify_ >= 0) ::close(inotify_);
    if (wake_ >= 0) ::close(wake_);
  }
  FolderSignal(const FolderSignal&) = delete;
  FolderSignal& operator=(const FolderSignal&) = delete;

  void clear() override {
    drain(inotify_);
    drain(wake_);
  }
  void wait(double seconds) override {
    if (inotify_ < 0) seconds = std::min(seconds, kMemoryPollSeconds);
    pollfd fds[] = {{wake_, POLLIN, 0}, {inotify_, POLLIN, 0}};
    const int count = inotify_ >= 0 ? 2 : 1;
    const int timeout_ms = static_cast<int>(seconds * 1000);
    while (::poll(fds, static_cast<nfds_t>(count), timeout_ms) < 0 && errno == EINTR) {
    }
  }
  void wake() override {
    const std::uint64_t one = 1;
    while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

 private:
  static void drain(int fd) {
    if (fd < 0) return;
    alignas(inotify_event) char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
  }

  int inotify_;
  int wake_;
};

}  // namespace

class SimSessionNotifications::Window final : public SessionNotificationWindow {
 public:
  Window(SimSessionNotifications& owner, Handler on_change)
      : owner_(owner), on_change_(std::move(on_change)), signal_(owner.make_signal()) {}
  ~Window() override { owner_.forget(signal_.get()); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  bool wait_for_session_services(double seconds) override {
    return wait_until(seconds, [this] {
      return owner_.state_.run([](SimMachine& m) { return m.session_services_ready; });
    });
  }

  bool register_for_all_sessions() override {
    return owner_.state_.run([this](SimMachine& m) {
      if (m.take_failure(SimOp::kRegisterSessionNotification)) return false;
      if (!m.session_services_ready) return false;
      if (!registered_) seen_ = m.notices_raised;
      registered_ = true;
      return true;
    });
  }

  Status run_message_loop() override {
    for (;;) {
      signal_->clear();
      if (ended_.load()) return Status::ok();
      if (registered_) {
        const std::vector<SimSessionNotice> notices = owner_.state_.run([this](SimMachine& m) {
          std::vector<SimSessionNotice> fresh;
          for (const SimSessionNotice& n : m.session_notices) {
            if (n.sequence > seen_) fresh.push_back(n);
          }
          seen_ = std::max(seen_, m.notices_raised);
          return fresh;
        });
        for (const SimSessionNotice& n : notices) {
          if (ended_.load()) return Status::ok();
          on_change_(n.event, n.session_id);
        }
      }
      if (ended_.load()) return Status::ok();
      signal_->wait(owner_.shared_folder_.empty() ? kMemoryPollSeconds : kFolderPollSeconds);
    }
  }

  bool pause(double seconds) override {
    wait_until(seconds, [] { return false; });
    return !ended_.load();
  }

  void end_message_loop() override {
    ended_.store(true);
    signal_->wake();
  }

 private:
  // Looks at `done` whenever the machine changes, until it holds (true), or
  // `seconds` of real time passed or the loop was ended (false).
  template <typename Done>
  bool wait_until(double seconds, Done done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      signal_->clear();
      if (ended_.load()) return false;
      if (done()) return true;
      const double left =
          std::chrono::duration<double>(give_up - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      signal_->wait(
          std::min(left, owner_.shared_folder_.empty() ? kMemoryPollSeconds : kFolderPollSeconds));
    }
  }

  SimSessionNotifications& owner_;
  const Handler on_change_;
  const std::unique_ptr<SimNoticeSignal> signal_;
  // The window's thread alone uses these two.
  bool registered_ = false;
  std::uint64_t seen_ = 0;  // the last notice delivered, or passed over before registration
  std::atomic<bool> ended_{false};
};

SimSessionNotifications::SimSessionNotifications(SimState& state, std::string shared_folder)
    : state_(state), shared_folder_(std::move(shared_folder)) {}

SimSessionNotifications::~SimSessionNotifications() = default;

Status SimSessionNotifications::create_window(Handler on_change,
                                              std::unique_ptr<SessionNotificationWindow>* window) {
  window->reset();
  if (state_.run([](SimMachine& m) { return m.take_failure(SimOp::kCreateSessionWindow); })) {
    return Status::failure(
        "CreateWindowExW: Not enough memory resources are available to process this command. "
        "(8)");
  }
  *window = std::make_unique<Window>(*this, std::move(on_change));
  return Status::ok();
}

void SimSessionNotifications::machine_changed() {
  std::lock_guard lock(mutex_);
  for (SimNoticeSignal* signal : signals_) signal->wake();
}

std::unique_ptr<SimNoticeSignal> SimSessionNotifications::make_signal() {
  std::unique_ptr<SimNoticeSignal> signal;
  if (shared_folder_.empty()) {
    signal = std::make_unique<MemorySignal>();
  } else {
    signal = std::make_unique<FolderSignal>(shared_folder_);
  }
  std::lock_guard lock(mutex_);
  signals_.push_back(signal.get());
  return signal;
}

void SimSessionNotifications::forget(SimNoticeSignal* signal) {
  std::lock_guard lock(mutex_);
  std::erase(signals_, signal);
}

}  // namespace platform::sim
