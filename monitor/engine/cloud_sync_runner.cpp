#include "monitor/engine/cloud_sync_runner.h"

#include <exception>
#include <utility>

namespace engine {

bool CloudSyncRunner::request(const std::string& db_path, const common::SecondsTracker& seconds) {
  const bool in_line = clock_.stepped();
  {
    const std::lock_guard lock(mutex_);
    if (busy_) return false;
    if (!in_line) {
      busy_ = true;
      waiting_ = Job{db_path, seconds};
      changed_.notify_all();
    }
  }
  if (in_line) {
    // The thread, the only other runner of passes, is idle.
    run_contained(Job{db_path, seconds});
  } else if (!thread_.running()) {
    try {
      thread_.start([this](std::stop_token stop) { serve(stop); });
    } catch (...) {
      // No thread (out of resources): no pass this time, and a later cycle
      // asks again; the cycle itself goes on.
      log_.line("Erro no cloud_sync: " + common::failure_text(std::current_exception()));
      const std::lock_guard lock(mutex_);
      busy_ = false;
      waiting_.reset();
      return false;
    }
  }
  return true;
}

bool CloudSyncRunner::running() const {
  const std::lock_guard lock(mutex_);
  return busy_;
}

void CloudSyncRunner::run_contained(const Job& job) noexcept {
  try {
    pass_.sync_all(job.db_path, &job.seconds);
  } catch (...) {
    log_.line("Erro no cloud_sync: " + common::failure_text(std::current_exception()));
  }
}

void CloudSyncRunner::serve(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, stop, [this] { return waiting_.has_value(); });
    if (stop.stop_requested()) return;
    const Job job = std::move(*waiting_);
    waiting_.reset();
    lock.unlock();
    run_contained(job);
    lock.lock();
    busy_ = false;
  }
}

}  // namespace engine
