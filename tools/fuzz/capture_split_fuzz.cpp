// The filter decides a request the same way however its bytes are cut into
// segments: delivered whole, or in arbitrary pieces, the first request that
// the whole delivery names gets the same name and the same verdict.
//
// Input: byte 0 picks the IP version and port, byte 1 the number of cuts, then
// two bytes per cut (an offset), then the request's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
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

struct Run {
  std::optional<Observation> first;
  std::size_t resets = 0;
};

Run deliver(const filter::BlockedDomains& blocked, filter::testing::Segment segment,
            const std::string& payload, const std::vector<std::size_t>& cuts) {
  auto diversion = std::make_shared<filter::testing::FakeDiversion>();
  filter::testing::FakeHandle handle(diversion);
  filter::testing::FakeSteadyClock clock;
  filter::testing::RecordingStreams streams;
  Run run;
  filter::CaptureSession session(handle, clock, blocked, streams, false,
                                 [&run](const std::string& host, bool matches) {
                                   if (!run.first) run.first = Observation(host, matches);
                                 });
  std::size_t at = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t end = i < cuts.size() ? cuts[i] : payload.size();
    if (end <= at) continue;
    segment.payload = payload.substr(at, end - at);
    if (!session.handle_packet(filter::testing::make_packet(segment)).is_ok()) std::abort();
    segment.sequence += static_cast<std::uint32_t>(end - at);
    at = end;
  }
  for (const auto& sent : diversion->sent) {
    const auto view = platform::parse_tcp_packet(sent.bytes);
    if (view && (view->tcp_flags & platform::kTcpRst) != 0) ++run.resets;
  }
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  filter::testing::Segment segment;
  segment.ipv6 = (data[0] & 1) != 0;
  segment.destination_port = (data[0] & 2) != 0 ? 80 : 443;
  const std::size_t cut_count = data[1] % 8;
  const std::size_t payload_at = 2 + 2 * cut_count;
  if (size <= payload_at) return 0;
  // Beyond the size limit a request is decided by its size, not its bytes.
  const std::string payload(reinterpret_cast<const char*>(data) + payload_at,
                            std::min(size - payload_at, filter::MAX_BUFFER_BYTES));
  const std::span<const std::uint8_t> input(data, size);
  std::set<std::size_t> cut_set;
  for (std::size_t i = 0; i < cut_count; ++i) {
    cut_set.insert(platform::read16(input, 2 + 2 * i) % payload.size());
  }

  static filter::BlockedDomains blocked;
  static const bool filled = [] {
    blocked.replace(std::vector<std::string>{"example.com", "blocked.test", "a"});
    return true;
  }();
  (void)filled;
  const Run whole = deliver(blocked, segment, payload, {});
  const Run split = deliver(blocked, segment, payload, {cut_set.begin(), cut_set.end()});
  if (whole.first) {
    if (split.first != whole.first) std::abort();
    if (whole.first->second && split.resets == 0) std::abort();
  }
  return 0;
}
