#include "platform/sim/sim_recorder.h"

#include <cstdio>
#include <utility>

#include "platform/sim/sim_shared_state.h"

namespace platform::sim {

std::string hex_arg(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
  return text;
}

void SimRecorder::record(std::string kind, std::vector<std::string> args) {
  SimAction action{clock_.now(), std::move(kind), std::move(args)};
  if (log_ != nullptr) {
    log_->append_action(action, format_local_time(clock_.local_time(action.time)));
    return;
  }
  std::lock_guard lock(mutex_);
  actions_.push_back(std::move(action));
}

std::vector<SimAction> SimRecorder::actions() const {
  if (log_ != nullptr) return log_->actions();
  std::lock_guard lock(mutex_);
  return actions_;
}

std::vector<std::vector<std::string>> SimRecorder::args_of(const std::string& kind) const {
  std::vector<std::vector<std::string>> result;
  if (log_ != nullptr) {
    for (SimAction& action : log_->actions()) {
      if (action.kind == kind) result.push_back(std::move(action.args));
    }
    return result;
  }
  std::lock_guard lock(mutex_);
  for (const SimAction& action : actions_) {
    if (action.kind == kind) result.push_back(action.args);
  }
  return result;
}

}  // namespace platform::sim
