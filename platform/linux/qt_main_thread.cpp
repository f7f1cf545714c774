#include "platform/linux/qt_main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <algorithm>

namespace platform::linux_backend {

void QtMainThread::loop_starting() {
  std::lock_guard hold(mutex_);
  running_ = true;
}

void QtMainThread::at_loop_end(std::function<void()> hook) {
  std::lock_guard hold(mutex_);
  end_hooks_.push_back(std::move(hook));
}

void QtMainThread::loop_ended() {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard hold(mutex_);
    hooks.swap(end_hooks_);
  }
  for (const auto& hook : hooks) hook();
  std::lock_guard hold(mutex_);
  running_ = false;
  ended_ = true;
  for (const auto& pending : pending_) {
    pending->done = true;
    pending->error = std::make_exception_ptr(std::runtime_error("the tray's main loop has ended"));
  }
  pending_.clear();
  changed_.notify_all();
}

void QtMainThread::run_pending_(const std::shared_ptr<Pending>& pending) {
  {
    std::lock_guard hold(mutex_);
    if (pending->done) return;
  }
  std::exception_ptr error;
  try {
    pending->work();
  } catch (...) {
    error = std::current_exception();
  }
  std::lock_guard hold(mutex_);
  pending->done = true;
  pending->error = error;
  pending_.erase(std::remove(pending_.begin(), pending_.end(), pending), pending_.end());
  changed_.notify_all();
}

void QtMainThread::call(const std::function<void()>& work) {
  std::unique_lock hold(mutex_);
  if (ended_) throw std::runtime_error("the tray's main loop has ended");
  if (!running_) throw std::runtime_error("the tray's main loop is not running");
  QCoreApplication* app = QCoreApplication::instance();
  if (QThread::currentThread() == app->thread()) {
    hold.unlock();
    work();
    return;
  }
  auto pending = std::make_shared<Pending>();
  pending->work = work;
  pending_.push_back(pending);
  // Posted under the lock: loop_ended() takes it before the QApplication
  // can go, so `app` is alive here.
  QMetaObject::invokeMethod(
      app, [self = shared_from_this(), pending] { self->run_pending_(pending); },
      Qt::QueuedConnection);
  changed_.wait(hold, [&] { return pending->done; });
  if (pending->error) std::rethrow_exception(pending->error);
}

bool QtMainThread::ended() const {
  std::lock_guard hold(mutex_);
  return ended_;
}

bool QtMainThread::wait_for_end(std::chrono::milliseconds period) {
  std::unique_lock hold(mutex_);
  return changed_.wait_for(hold, period, [&] { return ended_; });
}

}  // namespace platform::linux_backend
