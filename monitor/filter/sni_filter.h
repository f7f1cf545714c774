// The whole-PC website filter: a background thread that takes every outgoing
// TCP segment with data to ports 443, 80 and 853 out of the network stack,
// reads the name each new request asks for, and lets the request through or
// resets it. The engine fills the blocked set; every connection of the PC,
// whoever opened it, is judged against it and against the encrypted-DNS
// endpoints (encrypted_dns_endpoints.h), and every one to port 853 is reset.
// A name that cannot be read in time is let through: the filter never blocks
// on doubt.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <stop_token>
#include <string_view>
#include <utility>

#include "monitor/filter/blocked_domains.h"
#include "monitor/filter/capture_session.h"
#include "monitor/filter/website_filter.h"
#include "platform/background_thread.h"
#include "platform/packet_diverter.h"
#include "platform/std_streams.h"
#include "platform/steady_clock.h"

namespace filter {

// What the diversion takes in: outgoing TCP segments that carry data to the
// web ports and to the DNS over TLS port, IPv4 and IPv6 alike.
inline constexpr std::string_view kDivertFilter =
    "outbound and (tcp.DstPort == 443 or tcp.DstPort == 80 or tcp.DstPort == 853) and "
    "tcp.PayloadLength > 0";

// The pauses after failed receives in a row: the first, and the longest,
// each pause doubling the one before, so a receive that keeps failing costs
// no processor time while a passing error costs little delay.
inline constexpr std::chrono::milliseconds kFirstReceivePause{10};
inline constexpr std::chrono::milliseconds kLongestReceivePause{1000};

// Waits `pause` on the capture thread, or less once `stop` is requested.
using ReceivePause = std::function<void(std::chrono::milliseconds pause, std::stop_token stop)>;

// The real wait, in real time.
void wait_unless_stopped(std::chrono::milliseconds pause, std::stop_token stop);

class SniFilter final : public WebsiteFilter {
 public:
  SniFilter(platform::PacketDiverter& diverter, platform::SteadyClock& clock,
            platform::StdStreams& streams, ReceivePause pause = wait_unless_stopped);
  // Stops the capture thread, closes its diversion and waits for it to end.
  ~SniFilter();
  SniFilter(const SniFilter&) = delete;
  SniFilter& operator=(const SniFilter&) = delete;

  // Replaces the blocked set; safe from any thread.
  void set_blocked_domains(DomainSnapshot domains) override {
    blocked_.replace(std::move(domains));
  }
  template <typename Domains>
  void set_blocked_domains(const Domains& domains) {
    blocked_.replace(domains);
  }
  bool _is_blocked(std::string_view host) const { return blocked_.is_blocked(host); }

  // Starts the capture thread unless it runs. False, with the refusal line,
  // when the diverter cannot be reached; a later failure to open the
  // diversion is the thread's to report.
  bool start(bool observe_only, Observer on_observe);
  bool start() override { return start(false, nullptr); }

  // Lowers the running flag; the thread ends once its current receive
  // returns. Does not wait.
  void stop();

  // True from a successful start() until the capture loop ends.
  bool running() const { return running_.load(); }
  // True once the capture loop ended by an error (the diversion could not be
  // opened, or a packet could not be handled), until the next start().
  bool stopped_by_error() const override { return stopped_by_error_.load(); }

 private:
  void _capture_loop(bool observe_only, Observer on_observe, std::stop_token stop);
  void log_line(std::string_view text);

  platform::PacketDiverter& diverter_;
  platform::SteadyClock& clock_;
  platform::StdStreams& streams_;
  const ReceivePause pause_;
  // Read by the capture thread for every name; replaced whole from any thread.
  BlockedDomains blocked_;
  // Raised by start(), lowered by stop() or by the loop as it ends; the loop
  // goes on receiving while it is up.
  std::atomic<bool> running_{false};
  // Raised by the loop as it ends by an error, lowered by start(); read by
  // the thread that drives the filter.
  std::atomic<bool> stopped_by_error_{false};
  // The capture thread, named "SniFilter". Stopping it shuts the open
  // diversion down, so a receive under way returns and the loop ends.
  platform::BackgroundThread thread_{"SniFilter"};
};

}  // namespace filter
