#include "platform/background_thread.h"

namespace platform {

void BackgroundThread::start(Body body) {
  stop();
  running_.store(true);
  thread_ = std::jthread([this, body = std::move(body)](std::stop_token stop) {
    name_current_thread(name_);
    body(std::move(stop));
    running_.store(false);
  });
}

void BackgroundThread::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

}  // namespace platform
