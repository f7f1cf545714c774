// The filter's packet path allocates nothing once its session has warmed up:
// every packet below, whole requests and split ones, in order and not,
// allowed and blocked, of connections new and old, goes through without a
// call of operator new, which this binary replaces with one that counts.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/testing/counted_allocations.h"
#include "monitor/filter/capture_session.h"
#include "monitor/filter/testing/fake_diverter.h"
#include "monitor/filter/testing/packets.h"

namespace filter {
namespace {

using common::testing::counted_allocations;
using platform::DivertedPacket;
using testing::Segment;

// Counts what is sent and written, keeping nothing, so the fakes allocate nothing.
class CountingHandle final : public platform::DivertHandle {
 public:
  platform::Status receive(DivertedPacket&) override { return platform::Status::ok(); }
  platform::Status send(const DivertedPacket& packet) override {
    ++sent;
    const auto view = platform::parse_tcp_packet(packet.bytes);
    if (view && (view->tcp_flags & platform::kTcpRst) != 0) ++resets;
    return platform::Status::ok();
  }
  void shutdown() override {}
  std::size_t sent = 0;
  std::size_t resets = 0;
};

class CountingStreams final : public platform::StdStreams {
 public:
  bool is_present(platform::StdStream) override { return true; }
  platform::Status redirect_to_file(platform::StdStream, const std::string&,
                                    const platform::LogFileRotation&) override {
    return platform::Status::ok();
  }
  void write(platform::StdStream, std::string_view) override { ++lines; }
  std::size_t lines = 0;
};

// The packets of one round, made beforehand: each case on a connection of its own.
std::vector<DivertedPacket> round_of_packets(std::uint16_t port) {
  const std::string small = testing::client_hello("www.allowed-site.org");
  const std::string blocked = testing::client_hello("static.example.com");
  const std::string large = testing::large_hello("static.assets.example-cdn.com");
  const std::string large_blocked = testing::large_hello("a.example.com");
  const std::string http = testing::http_request("allowed.org");
  std::vector<DivertedPacket> packets;
  const auto add = [&](std::uint16_t offset, bool ipv6, const std::string& payload,
                       std::size_t from, std::size_t to) {
    Segment segment{.ipv6 = ipv6,
                    .source_port = static_cast<std::uint16_t>(port + offset),
                    .destination_port = static_cast<std::uint16_t>(payload[0] == 22 ? 443 : 80),
                    .sequence = static_cast<std::uint32_t>(7000 + from)};
    segment.payload = payload.substr(from, to - from);
    packets.push_back(testing::make_packet(segment));
  };
  const std::size_t n = large.size();
  add(0, false, small, 0, small.size());     // whole, allowed
  add(1, true, blocked, 0, blocked.size());  // whole, blocked
  add(2, false, large, 0, 1200);             // two segments
  add(2, false, large, 1200, n);
  add(3, true, large_blocked, 0, 1200);  // two segments, blocked
  add(3, true, large_blocked, 1200, large_blocked.size());
  add(4, false, large, 1200, n);  // second first
  add(4, false, large, 0, 1200);
  add(5, false, large, 900, n);  // second first, overlapping
  add(5, false, large, 0, 1200);
  add(5, false, std::string(3000, 'd'), n, n + 1400);  // its data follows
  add(6, false, http, 0, 20);                          // HTTP in two
  add(6, false, http, 20, http.size());
  for (std::size_t at = 0; at < 20 * 1400; at += 1400) {  // first seen mid-stream
    add(7, false, std::string(20 * 1400, 'x'), at, at + 1400);
  }
  return packets;
}

TEST(CaptureSessionAllocations, AWarmedUpSessionAllocatesNothingPerPacket) {
  testing::FakeSteadyClock clock;
  CountingHandle handle;
  CountingStreams streams;
  BlockedDomains blocked;
  blocked.replace(std::vector<std::string>{"example.com", "blocked.test"});
  std::size_t observed = 0;
  CaptureSession session(handle, clock, blocked, streams, false,
                         [&observed](const std::string&, bool) { ++observed; });

  // Enough rounds on enough connections that the sweep forgets some while
  // others are new, with the clock moving on.
  constexpr int kPorts = 40;
  std::vector<std::vector<DivertedPacket>> rounds;
  for (int i = 0; i < kPorts; ++i) {
    rounds.push_back(round_of_packets(static_cast<std::uint16_t>(20000 + 10 * i)));
  }
  const auto run = [&](int count) {
    for (int r = 0; r < count; ++r) {
      for (const DivertedPacket& packet : rounds[static_cast<std::size_t>(r % kPorts)]) {
        if (!session.handle_packet(packet).is_ok()) std::abort();
      }
      clock.advance(0.1);
    }
  };
  run(3 * kPorts);
  const std::size_t sent_before = handle.sent;
  const std::size_t resets_before = handle.resets;
  const std::size_t observed_before = observed;
  const std::size_t before = counted_allocations.load();
  run(3 * kPorts);
  const std::size_t made = counted_allocations.load() - before;

  EXPECT_EQ(made, 0u);
  // The rounds did what they claim: every packet answered, two blocked per round.
  const std::size_t packets = 3 * kPorts * rounds[0].size();
  EXPECT_EQ(handle.sent - sent_before, packets);
  EXPECT_EQ(handle.resets - resets_before, 2u * 3 * kPorts);
  EXPECT_EQ(observed - observed_before, 7u * 3 * kPorts);
}

}  // namespace
}  // namespace filter
