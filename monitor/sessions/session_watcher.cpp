#include "monitor/sessions/session_watcher.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

namespace sessions {
namespace {

bool wakes_the_cycle(std::uint32_t event) {
  using platform::SessionEvent;
  switch (static_cast<SessionEvent>(event)) {
    case SessionEvent::kSessionLogon:
    case SessionEvent::kSessionUnlock:
    case SessionEvent::kConsoleConnect:
    case SessionEvent::kRemoteConnect:
      return true;
    default:
      return false;
  }
}

std::string recovery_line(int attempt) {
  return "Notificações de sessão registadas à " + std::to_string(attempt) +
         ".ª tentativa — vigilante de sessões ativo, reage a logins/desbloqueios quase de "
         "imediato.";
}

std::string start_failure_line(const std::string& error) {
  return "Aviso: vigilante de sessões não arrancou (" + error +
         ") — bloqueio continua a funcionar, só reage até 10s mais devagar.";
}

}  // namespace

void NotificationSessionWatcher::start(platform::WaitableEvent& wake_event) {
  if (wake_event_ != nullptr) return;
  wake_event_ = &wake_event;
  thread_.start([this](std::stop_token stop) { watch(std::move(stop)); });
}

void NotificationSessionWatcher::stop() {
  {
    std::lock_guard lock(bursts_mutex_);
    stopping_ = true;
  }
  thread_.stop();
  std::list<platform::BackgroundThread> bursts;
  {
    std::lock_guard lock(bursts_mutex_);
    bursts.swap(bursts_);
  }
  // Each burst is stopped and waited for as it goes.
  bursts.clear();
}

void NotificationSessionWatcher::watch(std::stop_token stop) {
  std::unique_ptr<platform::SessionNotificationWindow> window;
  const platform::Status created = notifications_.create_window(
      [this](std::uint32_t event, std::uint32_t /*session_id*/) { on_session_change(event); },
      &window);
  if (!created.is_ok()) {
    log_.line(start_failure_line(created.message()));
    return;
  }
  const std::stop_callback end_loop(stop, [&window] { window->end_message_loop(); });
  int attempt = 1;
  for (;; ++attempt) {
    window->wait_for_session_services(kLongestServicesWait);
    if (stop.stop_requested()) return;
    if (window->register_for_all_sessions()) break;
    if (attempt == 1) {
      log_.line(
          "Aviso: não foi possível registar notificações de sessão (bloqueio continua a "
          "funcionar, só reage até 10s mais devagar).");
    }
    const std::size_t last = std::size(kRetryPauses) - 1;
    if (!window->pause(kRetryPauses[std::min<std::size_t>(attempt - 1, last)])) return;
  }
  log_.line(attempt == 1
                ? "Vigilante de sessões ativo — reage a logins/desbloqueios quase de imediato."
                : recovery_line(attempt));
  const platform::Status looped = window->run_message_loop();
  if (!looped.is_ok()) log_.line(start_failure_line(looped.message()));
}

void NotificationSessionWatcher::on_session_change(std::uint32_t event) {
  if (!wakes_the_cycle(event)) return;
  wake_event_->set();
  std::lock_guard lock(bursts_mutex_);
  if (stopping_) return;
  bursts_.remove_if([](const platform::BackgroundThread& burst) { return !burst.running(); });
  bursts_.emplace_back("WakeBurst");
  bursts_.back().start([this](std::stop_token stop) { wake_burst(std::move(stop)); });
}

void NotificationSessionWatcher::wake_burst(std::stop_token stop) {
  // Never set but by a stop, which cuts the burst short.
  const std::unique_ptr<platform::WaitableEvent> pause = clock_.create_event();
  const std::stop_callback cut_short(stop, [&pause] { pause->set(); });
  for (const double seconds : kBurstPauses) {
    if (pause->wait_for(seconds)) return;
    wake_event_->set();
  }
}

}  // namespace sessions
