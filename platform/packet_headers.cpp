#include "platform/packet_headers.h"

#include <algorithm>

#include "platform/big_endian.h"

namespace platform {
namespace {

constexpr std::uint8_t kProtocolTcp = 6;
constexpr std::size_t kIpv6HeaderLength = 40;
constexpr std::size_t kMinTcpHeaderLength = 20;

// Where the TCP header starts and where the packet ends, for a packet of
// either IP version; nothing when it carries no whole TCP header.
struct Layout {
  bool ipv6;
  std::size_t tcp_offset;
  std::size_t end;
};

std::optional<Layout> layout_of(std::span<const std::uint8_t> b) {
  if (b.empty()) return std::nullopt;
  const int version = b[0] >> 4;
  Layout layout{};
  if (version == 4) {
    if (b.size() < 20) return std::nullopt;
    const std::size_t header_length = std::size_t{b[0] & 0x0Fu} * 4;
    const std::size_t total_length = read16(b, 2);
    const bool fragment = (read16(b, 6) & 0x3FFF) != 0;  // more-fragments or an offset
    if (header_length < 20 || total_length < header_length || total_length > b.size() || fragment ||
        b[9] != kProtocolTcp) {
      return std::nullopt;
    }
    layout = {false, header_length, total_length};
  } else if (version == 6) {
    if (b.size() < kIpv6HeaderLength) return std::nullopt;
    const std::size_t end = kIpv6HeaderLength + read16(b, 4);
    if (end > b.size()) return std::nullopt;
    std::uint8_t next = b[6];
    std::size_t at = kIpv6HeaderLength;
    // Hop-by-hop, routing and destination options precede the TCP header;
    // a fragment header or any other means no TCP header here.
    while (next == 0 || next == 43 || next == 60) {
      if (at + 8 > end) return std::nullopt;
      next = b[at];
      at += (std::size_t{b[at + 1]} + 1) * 8;
    }
    if (next != kProtocolTcp) return std::nullopt;
    layout = {true, at, end};
  } else {
    return std::nullopt;
  }
  if (layout.tcp_offset + kMinTcpHeaderLength > layout.end) return std::nullopt;
  return layout;
}

// The ones'-complement sum of `b` as 16-bit words, not yet folded.
std::uint64_t sum_words(std::span<const std::uint8_t> b, std::uint64_t sum = 0) {
  std::size_t i = 0;
  for (; i + 1 < b.size(); i += 2) sum += read16(b, i);
  if (i < b.size()) sum += std::uint64_t{b[i]} << 8;
  return sum;
}

std::uint16_t fold(std::uint64_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

}  // namespace

std::optional<TcpPacketView> parse_tcp_packet(std::span<const std::uint8_t> bytes) {
  const auto layout = layout_of(bytes);
  if (!layout) return std::nullopt;
  const std::size_t tcp = layout->tcp_offset;
  const std::size_t tcp_header_length = std::size_t{bytes[tcp + 12]} / 16 * 4;
  if (tcp_header_length < kMinTcpHeaderLength || tcp + tcp_header_length > layout->end) {
    return std::nullopt;
  }
  TcpPacketView view;
  view.ipv6 = layout->ipv6;
  if (view.ipv6) {
    std::copy_n(bytes.begin() + 8, 16, view.source_address.begin());
    std::copy_n(bytes.begin() + 24, 16, view.destination_address.begin());
  } else {
    std::copy_n(bytes.begin() + 12, 4, view.source_address.begin());
    std::copy_n(bytes.begin() + 16, 4, view.destination_address.begin());
  }
  view.tcp_offset = tcp;
  view.payload_offset = tcp + tcp_header_length;
  view.payload_length = layout->end - view.payload_offset;
  view.source_port = read16(bytes, tcp);
  view.destination_port = read16(bytes, tcp + 2);
  view.sequence_number = read32(bytes, tcp + 4);
  view.acknowledgement_number = read32(bytes, tcp + 8);
  view.tcp_flags = bytes[tcp + 13];
  return view;
}

bool calc_checksums(std::span<std::uint8_t> bytes) {
  const auto layout = layout_of(bytes);
  if (!layout) return false;
  const std::size_t tcp = layout->tcp_offset;
  const std::size_t tcp_length = layout->end - tcp;
  std::uint64_t pseudo = 0;
  if (layout->ipv6) {
    pseudo = sum_words(bytes.subspan(8, 32));
  } else {
    write16(bytes, 10, 0);
    write16(bytes, 10, fold(sum_words(bytes.first(tcp))));
    pseudo = sum_words(bytes.subspan(12, 8));
  }
  pseudo += kProtocolTcp + tcp_length;
  write16(bytes, tcp + 16, 0);
  write16(bytes, tcp + 16, fold(sum_words(bytes.subspan(tcp, tcp_length), pseudo)));
  return true;
}

}  // namespace platform

namespace platform {

std::optional<std::vector<std::uint8_t>> reset_answering(std::span<const std::uint8_t> sample) {
  const auto view = parse_tcp_packet(sample);
  if (!view) return std::nullopt;
  // Unsigned arithmetic wraps past 2^32 as TCP's sequence space does.
  return reset_answering(sample,
                         view->sequence_number + static_cast<std::uint32_t>(view->payload_length));
}

std::optional<std::vector<std::uint8_t>> reset_answering(std::span<const std::uint8_t> sample,
                                                         std::uint32_t acknowledgement) {
  std::vector<std::uint8_t> b;
  if (!reset_answering(sample, acknowledgement, b)) return std::nullopt;
  return b;
}

bool reset_answering(std::span<const std::uint8_t> sample, std::uint32_t acknowledgement,
                     std::vector<std::uint8_t>& b) {
  const auto view = parse_tcp_packet(sample);
  if (!view) return false;
  b.assign(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(view->payload_offset));
  const std::size_t address_at = view->ipv6 ? 8 : 12;
  const std::size_t address_length = view->ipv6 ? 16 : 4;
  std::swap_ranges(b.begin() + static_cast<std::ptrdiff_t>(address_at),
                   b.begin() + static_cast<std::ptrdiff_t>(address_at + address_length),
                   b.begin() + static_cast<std::ptrdiff_t>(address_at + address_length));
  if (view->ipv6) {
    write16(b, 4, static_cast<std::uint16_t>(b.size() - kIpv6HeaderLength));
  } else {
    write16(b, 2, static_cast<std::uint16_t>(b.size()));
  }
  const std::size_t tcp = view->tcp_offset;
  write16(b, tcp, view->destination_port);
  write16(b, tcp + 2, view->source_port);
  write32(b, tcp + 4, view->acknowledgement_number);
  write32(b, tcp + 8, acknowledgement);
  b[tcp + 13] = static_cast<std::uint8_t>((b[tcp + 13] & ~(kTcpSyn | kTcpFin | kTcpPsh | kTcpUrg)) |
                                          kTcpRst | kTcpAck);
  calc_checksums(b);
  return true;
}

}  // namespace platform
