// Arbitrary bytes as a diverted packet: the header parser, the checksum
// helper and the reset builder must never read or write outside the bytes,
// and every field they give or make must equal what a separate reading of the
// same bytes, written here without the code under test, gives: the parse's
// verdict and fields, each field of the reset (addresses, ports, numbers,
// flags, lengths, the copied header bytes and options), and its checksums,
// verified by a ones'-complement sum of our own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "platform/packet_headers.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

void require(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", invariant);
  std::abort();
}

std::uint32_t be16(Bytes b, std::size_t at) { return std::uint32_t{b[at]} << 8 | b[at + 1]; }
std::uint32_t be32(Bytes b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

// The reading of RFC 791, 8200 and 9293 the filter relies on.
struct Reading {
  bool ipv6 = false;
  std::size_t tcp = 0;  // where the TCP header starts
  std::size_t end = 0;  // where the IP length says the packet ends
  bool layout = false;  // an unfragmented IP packet with room for a TCP header
  bool tcp_ok = false;  // and its TCP data offset fits
  std::size_t payload = 0;
};

Reading read_packet(Bytes b) {
  Reading r;
  if (b.empty()) return r;
  if (b[0] >> 4 == 4) {
    if (b.size() < 20) return r;
    const std::size_t header = (b[0] & 0x0Fu) * std::size_t{4};
    const std::size_t total = be16(b, 2);
    const bool more_fragments = (b[6] & 0x20) != 0;
    const std::size_t fragment_offset = be16(b, 6) & 0x1FFF;
    if (header < 20 || total < header || total > b.size() || more_fragments ||
        fragment_offset != 0 || b[9] != 6) {
      return r;
    }
    r.tcp = header;
    r.end = total;
  } else if (b[0] >> 4 == 6) {
    if (b.size() < 40) return r;
    r.ipv6 = true;
    r.end = 40 + be16(b, 4);
    if (r.end > b.size()) return r;
    std::uint8_t next = b[6];
    std::size_t at = 40;
    // Hop-by-hop options, routing, destination options: 8 bytes at least,
    // length in 8-byte units after the first 8.
    while (next == 0 || next == 43 || next == 60) {
      if (at + 8 > r.end) return r;
      next = b[at];
      at += 8 + 8 * std::size_t{b[at + 1]};
    }
    if (next != 6) return r;
    r.tcp = at;
  } else {
    return r;
  }
  if (r.tcp + 20 > r.end) return r;
  r.layout = true;
  const std::size_t header = (b[r.tcp + 12] >> 4) * std::size_t{4};
  if (header < 20 || r.tcp + header > r.end) return r;
  r.tcp_ok = true;
  r.payload = r.end - r.tcp - header;
  return r;
}

// The sum of the IPv4 header, or of the TCP segment with its pseudo-header,
// checksum included: 0xFFFF when the checksum is right.
std::uint32_t folded(std::uint64_t sum) {
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum);
}
std::uint64_t add_words(Bytes b, std::size_t from, std::size_t to) {
  std::uint64_t sum = 0;
  for (std::size_t i = from; i < to; i += 2) {
    sum += std::uint64_t{b[i]} << 8;
    if (i + 1 < to) sum += b[i + 1];
  }
  return sum;
}
bool ip_checksum_holds(Bytes b, const Reading& r) {
  return r.ipv6 || folded(add_words(b, 0, r.tcp)) == 0xFFFF;
}
bool tcp_checksum_holds(Bytes b, const Reading& r) {
  const std::size_t length = r.end - r.tcp;
  std::uint64_t sum = r.ipv6 ? add_words(b, 8, 40) : add_words(b, 12, 20);
  sum += 6 + (length & 0xFFFF) + (length >> 16);
  return folded(sum + add_words(b, r.tcp, r.end)) == 0xFFFF;
}

bool same(Bytes a, std::size_t a_at, Bytes b, std::size_t b_at, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (a[a_at + i] != b[b_at + i]) return false;
  }
  return true;
}

void check_parse(Bytes in, const Reading& r) {
  const auto view = platform::parse_tcp_packet(in);
  require(view.has_value() == r.tcp_ok, "parse accepts exactly the whole TCP packets");
  if (!view) return;
  const std::size_t address_at = r.ipv6 ? 8 : 12;
  const std::size_t address_length = r.ipv6 ? 16 : 4;
  require(view->ipv6 == r.ipv6, "parse: IP version");
  require(same(view->source_address, 0, in, address_at, address_length), "parse: source");
  require(same(view->destination_address, 0, in, address_at + address_length, address_length),
          "parse: destination");
  require(view->tcp_offset == r.tcp, "parse: TCP offset");
  require(view->payload_length == r.payload, "parse: payload length");
  require(view->payload_offset + view->payload_length == r.end, "parse: payload ends at IP end");
  require(view->source_port == be16(in, r.tcp), "parse: source port");
  require(view->destination_port == be16(in, r.tcp + 2), "parse: destination port");
  require(view->sequence_number == be32(in, r.tcp + 4), "parse: sequence number");
  require(view->acknowledgement_number == be32(in, r.tcp + 8), "parse: acknowledgement");
  require(view->tcp_flags == in[r.tcp + 13], "parse: flags");
}

void check_checksums(Bytes in, const Reading& r) {
  std::vector<std::uint8_t> bytes(in.begin(), in.end());
  require(platform::calc_checksums(bytes) == r.layout, "checksums made for IP layouts only");
  if (!r.layout) {
    require(same(bytes, 0, in, 0, in.size()), "a refused packet is left as it was");
    return;
  }
  require(ip_checksum_holds(bytes, r), "calc_checksums: IPv4 header checksum");
  require(tcp_checksum_holds(bytes, r), "calc_checksums: TCP checksum");
  for (std::size_t i = 0; i < in.size(); ++i) {
    const bool field = (!r.ipv6 && (i == 10 || i == 11)) || i == r.tcp + 16 || i == r.tcp + 17;
    require(field || bytes[i] == in[i], "calc_checksums changes the checksum fields only");
  }
}

void check_reset(Bytes in, const Reading& r) {
  const auto made = platform::reset_answering(in);
  require(made.has_value() == r.tcp_ok, "a reset answers exactly the whole TCP packets");
  if (!made) return;
  const Bytes out(*made);
  const std::size_t headers = r.end - r.payload;
  require(out.size() == headers, "reset: the headers with all options, no payload");
  Reading o = r;
  o.end = out.size();
  o.payload = 0;
  const std::size_t tcp = r.tcp;
  if (r.ipv6) {
    require(same(out, 0, in, 0, 4), "reset: version, class and flow label copied");
    require(be16(out, 4) == out.size() - 40, "reset: IPv6 payload length");
    require(same(out, 6, in, 6, 2), "reset: next header and hop limit copied");
    require(same(out, 8, in, 24, 16) && same(out, 24, in, 8, 16), "reset: addresses swapped");
    require(same(out, 40, in, 40, tcp - 40), "reset: extension headers copied");
  } else {
    require(same(out, 0, in, 0, 2), "reset: version, header length and TOS copied");
    require(be16(out, 2) == out.size(), "reset: IPv4 total length");
    require(same(out, 4, in, 4, 6), "reset: identification, fragment field, TTL, protocol");
    require(same(out, 12, in, 16, 4) && same(out, 16, in, 12, 4), "reset: addresses swapped");
    require(same(out, 20, in, 20, tcp - 20), "reset: IP options copied");
    require(ip_checksum_holds(out, o), "reset: IPv4 header checksum");
  }
  require(be16(out, tcp) == be16(in, tcp + 2) && be16(out, tcp + 2) == be16(in, tcp),
          "reset: ports swapped");
  require(be32(out, tcp + 4) == be32(in, tcp + 8), "reset: sequence = sample's acknowledgement");
  const std::uint64_t acknowledgement =
      (std::uint64_t{be32(in, tcp + 4)} + r.payload) % (1ull << 32);
  require(be32(out, tcp + 8) == acknowledgement,
          "reset: acknowledgement = sample's sequence + payload length, mod 2^32");
  require(out[tcp + 12] == in[tcp + 12], "reset: data offset and reserved bits copied");
  const std::uint8_t cleared =
      platform::kTcpSyn | platform::kTcpFin | platform::kTcpPsh | platform::kTcpUrg;
  require(
      out[tcp + 13] == ((in[tcp + 13] & ~cleared & 0xFF) | platform::kTcpRst | platform::kTcpAck),
      "reset: RST and ACK set, SYN FIN PSH URG cleared, other flags copied");
  require(same(out, tcp + 14, in, tcp + 14, 2), "reset: window copied");
  require(same(out, tcp + 18, in, tcp + 18, headers - tcp - 18), "reset: urgent, options copied");
  require(tcp_checksum_holds(out, o), "reset: TCP checksum");

  const auto view = platform::parse_tcp_packet(out);
  require(view && view->payload_length == 0, "the reset parses, without payload");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes in(data, size);
  const Reading r = read_packet(in);
  check_parse(in, r);
  check_checksums(in, r);
  check_reset(in, r);
  return 0;
}
