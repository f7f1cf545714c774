#include "tray/qr_window.h"

#include <exception>

#include "common/log.h"
#include "platform/background_thread.h"

namespace tray {

void CommandQueue::push(std::string command) {
  std::lock_guard<std::mutex> hold(mutex_);
  commands_.push_back(std::move(command));
}

std::optional<std::string> CommandQueue::try_pop() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (commands_.empty()) return std::nullopt;
  std::string command = std::move(commands_.front());
  commands_.pop_front();
  return command;
}

std::vector<std::string> CommandQueue::snapshot() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return {commands_.begin(), commands_.end()};
}

QrWindow::QrWindow(platform::QrWindowToolkit& toolkit,
                   std::function<platform::QrWindowContent(double dpi)> describe,
                   std::function<void(std::string_view)> log_line)
    : toolkit_(toolkit), describe_(std::move(describe)), log_line_(std::move(log_line)) {}

QrWindow::~QrWindow() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!thread_.joinable()) return;
  if (thread_ended_->load()) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

void QrWindow::show() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!thread_.joinable() || thread_ended_->load()) {
      if (thread_.joinable()) thread_.join();
      thread_ended_ = std::make_shared<std::atomic<bool>>(false);
      thread_ = std::thread([this, ended = thread_ended_] { run_(ended); });
      ++threads_started_;
    }
  }
  commands_.push("show");
}

void QrWindow::close() { commands_.push("quit"); }

bool QrWindow::poll() {
  while (auto command = commands_.try_pop()) {
    if (*command == "quit") {
      toolkit_.destroy();
      return false;
    }
    if (*command == "show") toolkit_.present();
  }
  return true;
}

int QrWindow::threads_started() const {
  std::lock_guard<std::mutex> hold(lock_);
  return threads_started_;
}

bool QrWindow::thread_running() const {
  std::lock_guard<std::mutex> hold(lock_);
  return thread_.joinable() && !thread_ended_->load();
}

void QrWindow::wait_for_thread_end() {
  std::lock_guard<std::mutex> hold(lock_);
  if (thread_.joinable()) thread_.join();
}

void QrWindow::run_(const std::shared_ptr<std::atomic<bool>>& ended) {
  platform::name_current_thread("QrWindow");
  try {
    toolkit_.run(describe_, [this] { return poll(); });
  } catch (...) {
    log_line_("[Tray] Erro na janela do QR: " + common::failure_text(std::current_exception()));
  }
  ended->store(true);
}

}  // namespace tray
