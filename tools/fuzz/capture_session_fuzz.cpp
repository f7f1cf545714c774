// The capture session over arbitrary packet sequences: pieces of one request
// cut anyhow (overlapping, repeated with the same or other bytes, out of
// order, data from before the request), interleaved with a second connection's segments, under a
// clock that moves between packets. It holds that
//  - each packet received is answered by exactly one packet sent, at once:
//    itself, or the reset that answers it, so nothing is held, lost or sent
//    more often than it was received;
//  - when the request delivered whole gets a name, the cut delivery gets the
//    same name and verdict, by the segment that completes it at the latest,
//    provided it completes within the age limit. With the late start chosen,
//    the request's first byte may come after later pieces: the same holds
//    while those pieces could be no start themselves and fit the room kept
//    for them, and the start carries its own bytes.
//
// Input: byte 0 picks the IP version, the port and (bit 2) whether the
// start may come late, bytes 1-4 the first sequence
// number, byte 5 the number of pieces; then 6 bytes per piece (offset from
// the request's start, 2 bytes signed; length, 2 bytes; clock step in
// 1/20 s; flags, bit 0: the other connection's, bit 1: bytes already sent
// are repeated changed); the rest is the request.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "monitor/filter/capture_session.h"
#include "monitor/filter/testing/fake_diverter.h"
#include "monitor/filter/testing/packets.h"
#include "platform/big_endian.h"

namespace {

using Observation = std::pair<std::string, bool>;

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

struct Sent {
  filter::testing::Segment segment;
  double clock_step = 0;
};

struct Run {
  std::vector<platform::DivertedPacket> received;
  std::vector<platform::DivertedPacket> sent;
  // Each name read, with the index of the packet that completed it.
  std::vector<std::pair<std::size_t, Observation>> observed;
};

Run deliver(const filter::BlockedDomains& blocked, const std::vector<Sent>& packets) {
  auto diversion = std::make_shared<filter::testing::FakeDiversion>();
  filter::testing::FakeHandle handle(diversion);
  filter::testing::FakeSteadyClock clock;
  filter::testing::RecordingStreams streams;
  Run run;
  filter::CaptureSession session(
      handle, clock, blocked, streams, false, [&run](const std::string& host, bool matches) {
        run.observed.emplace_back(run.received.size() - 1, Observation(host, matches));
      });
  for (const Sent& packet : packets) {
    clock.advance(packet.clock_step);
    run.received.push_back(filter::testing::make_packet(packet.segment));
    const std::size_t before = diversion->sent.size();
    if (!session.handle_packet(platform::DivertedPacket(run.received.back())).is_ok()) {
      broken("a send failed without an injected failure");
    }
    if (diversion->sent.size() != before + 1) broken("a packet was not answered by one send");
  }
  run.sent = diversion->sent;
  return run;
}

// `reset` is the answer the server would give to `sample`.
bool answers(const platform::DivertedPacket& reset, const platform::DivertedPacket& sample) {
  const auto r = platform::parse_tcp_packet(reset.bytes);
  const auto s = platform::parse_tcp_packet(sample.bytes);
  return r && s && !reset.address.outbound && r->payload_length == 0 &&
         r->tcp_flags == (platform::kTcpRst | platform::kTcpAck) &&
         r->source_address == s->destination_address &&
         r->destination_address == s->source_address && r->source_port == s->destination_port &&
         r->destination_port == s->source_port && r->sequence_number == s->acknowledgement_number;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 6;
  constexpr std::size_t kPieceBytes = 6;
  if (size < kHeader) return 0;
  const std::span<const std::uint8_t> input(data, size);
  filter::testing::Segment base;
  base.ipv6 = (data[0] & 1) != 0;
  base.destination_port = (data[0] & 2) != 0 ? 80 : 443;
  base.sequence = platform::read32(input, 1);
  const bool late_start = (data[0] & 4) != 0;
  const std::size_t piece_count = data[5] % 48;
  const std::size_t request_at = kHeader + kPieceBytes * piece_count;
  if (size <= request_at) return 0;
  const std::string request(reinterpret_cast<const char*>(data) + request_at,
                            std::min(size - request_at, filter::MAX_BUFFER_BYTES));
  const auto n = static_cast<std::int64_t>(request.size());

  static filter::BlockedDomains blocked;
  static const bool filled = [] {
    blocked.replace(std::vector<std::string>{"example.com", "blocked.test", "a"});
    return true;
  }();
  (void)filled;

  Sent whole_packet{base, 0};
  whole_packet.segment.payload = request;
  const Run whole = deliver(blocked, {whole_packet});
  if (whole.sent.size() != 1) broken("the whole request was not answered once");

  // The cut delivery: the opening piece at the request's first byte, then the
  // pieces as given, then what is still missing, in order.
  std::vector<Sent> cut;
  std::vector<bool> arrived(request.size());
  std::size_t completing = 0;
  bool complete = false;
  double clock = 0;
  double opened_at = 0;
  double completed_at = 0;
  // What came of the request's own connection before the segment that
  // carries its first byte, and whether that segment starts exactly there.
  std::optional<std::size_t> start;
  bool start_is_clean = true;
  std::size_t early_pieces = 0;
  std::size_t early_bytes = 0;
  bool early_piece_looks_like_a_start = false;
  const auto add = [&](std::int64_t from, std::int64_t to, double step, bool other, bool altered) {
    Sent packet{base, step};
    clock += step;
    if (other) {
      packet.segment.source_port = static_cast<std::uint16_t>(base.source_port + 1);
      packet.segment.sequence = base.sequence ^ 0x5A5A5A5Au;
    }
    packet.segment.sequence += static_cast<std::uint32_t>(from);
    for (std::int64_t at = from; at < to; ++at) {
      if (at < 0) {
        packet.segment.payload += 'z';
        continue;
      }
      const auto i = static_cast<std::size_t>(at);
      // A repeat may carry other bytes where the first copy already arrived.
      const bool changed = altered && !other && arrived[i];
      packet.segment.payload += static_cast<char>(request[i] ^ (changed ? 0x20 : 0));
      if (!other) arrived[i] = true;
    }
    if (!other && !start) {
      const filter::Bytes payload = filter::as_bytes(packet.segment.payload);
      if (from <= 0 && to > 0) {
        start = cut.size();
        start_is_clean = from == 0 && !altered;
      } else {
        ++early_pieces;
        early_bytes += payload.size();
        early_piece_looks_like_a_start |= filter::_is_tls_client_hello_start(payload) ||
                                          filter::_is_http_request_start(payload) ||
                                          filter::_is_split_http_request_start(payload);
      }
    }
    cut.push_back(std::move(packet));
    if (cut.size() == 1) opened_at = clock;
    if (!complete) {
      complete = std::all_of(arrived.begin(), arrived.end(), [](bool b) { return b; });
      if (complete) {
        completing = cut.size() - 1;
        completed_at = clock;
      }
    }
  };
  for (std::size_t i = 0; i < piece_count; ++i) {
    const std::size_t at = kHeader + kPieceBytes * i;
    const auto offset = static_cast<std::int16_t>(platform::read16(input, at));
    std::int64_t from = std::clamp<std::int64_t>(offset, -64, n - 1);
    const std::int64_t length = 1 + platform::read16(input, at + 2) % 1500;
    if (i == 0 && !late_start) from = 0;
    add(from, std::min(from + length, n), data[at + 4] / 20.0, i > 0 && (data[at + 5] & 1) != 0,
        (data[at + 5] & 2) != 0);
  }
  if (piece_count == 0) add(0, 1, 0, false, false);
  for (std::int64_t at = 0; at < n;) {
    if (arrived[static_cast<std::size_t>(at)]) {
      ++at;
      continue;
    }
    std::int64_t to = at;
    while (to < n && !arrived[static_cast<std::size_t>(to)]) ++to;
    add(at, to, 0, false, false);
    at = to;
  }
  const Run split = deliver(blocked, cut);

  for (const Run* run : {&whole, &split}) {
    for (std::size_t i = 0; i < run->received.size(); ++i) {
      if (run->sent[i].bytes == run->received[i].bytes) continue;
      if (!answers(run->sent[i], run->received[i])) broken("a packet sent was never received");
    }
  }
  if (whole.observed.empty() || completed_at - opened_at > filter::CONNECTION_TIMEOUT_SECONDS) {
    return 0;
  }
  if (!start_is_clean || early_piece_looks_like_a_start ||
      early_pieces > filter::MAX_EARLY_PIECES || early_bytes > filter::MAX_BUFFER_BYTES) {
    return 0;
  }
  const Observation& verdict = whole.observed.front().second;
  const auto first = std::find_if(split.observed.begin(), split.observed.end(), [&](const auto& o) {
    return cut[o.first].segment.source_port == base.source_port;
  });
  if (first == split.observed.end()) broken("the cut request was never named");
  if (first->second != verdict) broken("the cut request got another name or verdict");
  // A name can be readable before the last byte (a ClientHello record followed by more).
  if (first->first > completing) broken("the cut request was decided after its last byte");
  const bool reset = split.sent[first->first].bytes != split.received[first->first].bytes;
  if (reset != verdict.second) broken("the completing segment's fate differs from the verdict");
  return 0;
}
