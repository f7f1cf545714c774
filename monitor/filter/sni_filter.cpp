#include "monitor/filter/sni_filter.h"

#include <memory>
#include <string>
#include <utility>

namespace filter {

SniFilter::SniFilter(platform::PacketDiverter& diverter, platform::SteadyClock& clock,
                     platform::StdStreams& streams)
    : diverter_(diverter), clock_(clock), streams_(streams) {}

SniFilter::~SniFilter() {
  stop();
  end_previous_thread();
}

bool SniFilter::start(bool observe_only, Observer on_observe) {
  if (!diverter_.available()) {
    log_line("[SNI-Filter] " + diverter_.name() + " não disponível — filtro de rede desativado.");
    return false;
  }
  if (_running.load()) return true;
  end_previous_thread();
  _running.store(true);
  _thread = std::thread(&SniFilter::_capture_loop, this, observe_only, std::move(on_observe));
  return true;
}

void SniFilter::stop() { _running.store(false); }

void SniFilter::end_previous_thread() {
  if (!_thread.joinable()) return;
  {
    const std::lock_guard lock(handle_mutex_);
    if (open_handle_ != nullptr) open_handle_->shutdown();
  }
  _thread.join();
}

void SniFilter::_capture_loop(bool observe_only, Observer on_observe) {
  std::unique_ptr<platform::DivertHandle> handle;
  platform::Status failure = diverter_.open(kDivertFilter, handle);
  if (failure.is_ok()) {
    {
      const std::lock_guard lock(handle_mutex_);
      open_handle_ = handle.get();
    }
    log_line(observe_only ? "[SNI-Filter] Ligado ao WinDivert (modo observação)."
                          : "[SNI-Filter] Ligado ao WinDivert (modo bloqueio ativo).");
    CaptureSession session(*handle, clock_, blocked_, streams_, observe_only,
                           std::move(on_observe));
    while (_running.load()) {
      platform::DivertedPacket packet;
      if (!handle->receive(packet).is_ok()) continue;  // retried while running
      failure = session.handle_packet(std::move(packet));
      if (!failure.is_ok()) break;
    }
    {
      const std::lock_guard lock(handle_mutex_);
      open_handle_ = nullptr;
    }
    handle.reset();  // held packets are not re-injected; their senders retransmit
  }
  if (!failure.is_ok()) log_line("[SNI-Filter] Erro no filtro de rede: " + failure.message());
  _running.store(false);
}

void SniFilter::log_line(std::string_view text) { write_filter_line(streams_, text); }

}  // namespace filter
