#include "monitor/filter/sni_filter.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace filter {

void wait_unless_stopped(std::chrono::milliseconds pause, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_for(lock, stop, pause, [] { return false; });
}

SniFilter::SniFilter(platform::PacketDiverter& diverter, platform::SteadyClock& clock,
                     platform::StdStreams& streams, ReceivePause pause)
    : diverter_(diverter), clock_(clock), streams_(streams), pause_(std::move(pause)) {}

SniFilter::~SniFilter() {
  stop();
  thread_.stop();
}

bool SniFilter::start(bool observe_only, Observer on_observe) {
  if (!diverter_.available()) {
    log_line("[SNI-Filter] " + diverter_.name() + " não disponível — filtro de rede desativado.");
    return false;
  }
  if (running_.load()) return true;
  // An earlier loop lowers the flag as it ends, so it is waited for first.
  thread_.stop();
  stopped_by_error_.store(false);
  running_.store(true);
  thread_.start(
      [this, observe_only, on_observe = std::move(on_observe)](std::stop_token stop) mutable {
        _capture_loop(observe_only, std::move(on_observe), std::move(stop));
      });
  return true;
}

void SniFilter::stop() { running_.store(false); }

void SniFilter::_capture_loop(bool observe_only, Observer on_observe, std::stop_token stop) {
  std::unique_ptr<platform::DivertHandle> handle;
  platform::Status failure = diverter_.open(kDivertFilter, handle);
  if (failure.is_ok()) {
    log_line(observe_only ? "[SNI-Filter] Ligado ao WinDivert (modo observação)."
                          : "[SNI-Filter] Ligado ao WinDivert (modo bloqueio ativo).");
    {
      // Shuts the diversion down from the thread that stops this one, or here
      // if stop came first; leaving the scope waits for a shutdown under way.
      const std::stop_callback shut_down(stop, [&handle] { handle->shutdown(); });
      CaptureSession session(*handle, clock_, blocked_, streams_, observe_only,
                             std::move(on_observe));
      // One packet's buffer serves every packet, so none costs an allocation.
      platform::DivertedPacket packet;
      std::chrono::milliseconds next_pause = kFirstReceivePause;
      while (running_.load() && !stop.stop_requested()) {
        if (!handle->receive(packet).is_ok()) {  // retried while running, after a pause
          if (!running_.load() || stop.stop_requested()) break;
          pause_(next_pause, stop);
          next_pause = std::min(next_pause * 2, kLongestReceivePause);
          continue;
        }
        next_pause = kFirstReceivePause;
        failure = session.handle_packet(packet);
        if (!failure.is_ok()) break;
      }
    }
    handle.reset();  // a packet received but not yet sent on is retransmitted by its sender
  }
  if (!failure.is_ok()) log_line("[SNI-Filter] Erro no filtro de rede: " + failure.message());
  running_.store(false);
  // Raised last, so whoever sees it finds the loop no longer running.
  if (!failure.is_ok()) stopped_by_error_.store(true);
}

void SniFilter::log_line(std::string_view text) { write_filter_line(streams_, text); }

}  // namespace filter
