#include "platform/sim/sim_tray_icon.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/tray_icon_retry.h"

namespace platform::sim {
namespace {

// How long an icon with nothing due waits, in real time, between looks.
constexpr std::chrono::milliseconds kIdlePoll{5};

constexpr const char* kRefusal =
    "Shell_NotifyIconW(NIM_ADD): the notification area refused the icon";

}  // namespace

SimTrayIcon::SimTrayIcon(SimState& state, SimRecorder& recorder, Clock& clock)
    : state_(state), recorder_(recorder), clock_(clock), stopped_(clock.create_event()) {}

void SimTrayIcon::run(const TrayIconSpec& spec) {
  TrayIconRetry retry;
  bool waiting = false;
  const auto remove = [&] {
    const bool shown =
        state_.run([&](SimMachine& m) { return std::erase(m.tray_icons, spec.name) > 0; });
    if (shown) recorder_.record("notify_icon_delete", {spec.name});
  };
  // An icon may already stand there from an add whose answer was lost, so
  // it is removed before each add, as Windows needs.
  const auto attempt = [&] {
    const double now = clock_.now();
    const bool added = state_.run([&](SimMachine& m) {
      std::erase(m.tray_icons, spec.name);
      if (now < m.taskbar_accepts_from) return false;
      m.tray_icons.push_back(spec.name);
      return true;
    });
    if (added) recorder_.record("notify_icon_add", {spec.name});
    switch (retry.after_attempt(added, now)) {
      case TrayIconRetry::Next::kShown:
        waiting = false;
        return;
      case TrayIconRetry::Next::kWait:
        waiting = true;
        if (retry.began_run() && spec.on_refused) spec.on_refused(kRefusal);
        return;
      case TrayIconRetry::Next::kGiveUp:
        throw std::runtime_error(kRefusal);
    }
  };

  struct Taskbar {
    int start;
    double created_at;
  };
  const auto taskbar = [&] {
    return state_.run([](SimMachine& m) {
      return Taskbar{m.taskbar_starts, m.taskbar_created_at};
    });
  };
  // The start whose broadcast the icon heard; one broadcast before the
  // icon's window existed reached no one.
  const Taskbar first = taskbar();
  int heard = clock_.now() >= first.created_at ? first.start : first.start - 1;
  attempt();
  while (!stop_.load()) {
    const double now = clock_.now();
    const Taskbar current = taskbar();
    const double broadcast = current.created_at;
    const bool broadcast_due = current.start != heard;
    if (broadcast_due && broadcast <= now) {
      heard = current.start;
      attempt();
    } else if (waiting && now >= retry.next_attempt_at()) {
      attempt();
    } else if (waiting || broadcast_due) {
      double until = waiting ? retry.next_attempt_at() : broadcast;
      if (broadcast_due) until = std::min(until, broadcast);
      stopped_->wait_for(until - now);
    } else {
      std::this_thread::sleep_for(kIdlePoll);
    }
  }
  remove();
}

void SimTrayIcon::stop() {
  stop_.store(true);
  stopped_->set();
}

}  // namespace platform::sim
