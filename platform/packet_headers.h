// The header fields of a raw IPv4 or IPv6 packet that carries TCP, and the
// checksums of such a packet: the work of WinDivert's parse and checksum
// helpers, as portable byte code that every backend and the filter share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform {

inline constexpr std::uint8_t kTcpFin = 0x01;
inline constexpr std::uint8_t kTcpSyn = 0x02;
inline constexpr std::uint8_t kTcpRst = 0x04;
inline constexpr std::uint8_t kTcpPsh = 0x08;
inline constexpr std::uint8_t kTcpAck = 0x10;
inline constexpr std::uint8_t kTcpUrg = 0x20;

struct TcpPacketView {
  bool ipv6 = false;
  // IPv4 uses the first 4 bytes; the rest stay zero.
  std::array<std::uint8_t, 16> source_address{};
  std::array<std::uint8_t, 16> destination_address{};
  std::size_t tcp_offset = 0;      // where the TCP header starts
  std::size_t payload_offset = 0;  // where the TCP payload starts
  std::size_t payload_length = 0;  // ends where the IP length field says
  std::uint16_t source_port = 0;
  std::uint16_t destination_port = 0;
  std::uint32_t sequence_number = 0;
  std::uint32_t acknowledgement_number = 0;
  std::uint8_t tcp_flags = 0;

  std::span<const std::uint8_t> payload(std::span<const std::uint8_t> bytes) const {
    return bytes.subspan(payload_offset, payload_length);
  }
};

// The view of `bytes`, or nothing when they are not one whole, unfragmented
// IPv4 or IPv6 packet carrying a TCP header (IPv6 extension headers are
// walked). Bytes after the length the IP header gives are ignored.
std::optional<TcpPacketView> parse_tcp_packet(std::span<const std::uint8_t> bytes);

// Recomputes the IPv4 header checksum (IPv6 has none) and the TCP checksum in
// place. False, with nothing changed, when `bytes` is no such packet.
bool calc_checksums(std::span<std::uint8_t> bytes);

// The reset that the other end of `sample`'s connection would send in answer
// to it: the IP and TCP headers of `sample` with all their options and every
// other field as copied, addresses and ports swapped, no payload, sequence
// number = the sample's acknowledgement, acknowledgement = the sample's
// sequence number plus its payload length (modulo 2^32), RST and ACK set,
// SYN, FIN, PSH and URG cleared, lengths and checksums made anew. Nothing
// when `sample` is no TCP packet.
std::optional<std::vector<std::uint8_t>> reset_answering(std::span<const std::uint8_t> sample);
// The same reset with `acknowledgement` in place of the sample's end, for a
// sample that is not the furthest segment its client has sent.
std::optional<std::vector<std::uint8_t>> reset_answering(std::span<const std::uint8_t> sample,
                                                         std::uint32_t acknowledgement);
// The same reset written into `out`, whose storage is reused, so that a
// caller keeping `out` allocates nothing; false, `out` unchanged, when
// `sample` is no TCP packet.
bool reset_answering(std::span<const std::uint8_t> sample, std::uint32_t acknowledgement,
                     std::vector<std::uint8_t>& out);

}  // namespace platform
