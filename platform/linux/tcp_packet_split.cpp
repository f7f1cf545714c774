// Cutting a packet taken before segmentation offload into packets the route
// lets through, as the stack would have sent them.
#include <algorithm>
#include <utility>

#include "platform/big_endian.h"
#include "platform/linux/nfqueue_diverter.h"
#include "platform/packet_headers.h"

namespace platform::linux_backend {

std::vector<std::vector<std::uint8_t>> split_tcp_packet(std::span<const std::uint8_t> bytes,
                                                        std::size_t mtu) {
  const auto view = parse_tcp_packet(bytes);
  if (!view || mtu <= view->payload_offset) return {};
  const std::size_t headers = view->payload_offset;
  const std::size_t room = mtu - headers;
  const auto payload = view->payload(bytes);
  const std::size_t count = std::max<std::size_t>(1, (payload.size() + room - 1) / room);
  const std::size_t flags_at = view->tcp_offset + 13;
  std::vector<std::vector<std::uint8_t>> pieces;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t from = i * room;
    const std::size_t length = std::min(room, payload.size() - from);
    std::vector<std::uint8_t> piece(bytes.begin(), bytes.begin() + headers);
    piece.insert(piece.end(), payload.begin() + from, payload.begin() + from + length);
    write32(piece, view->tcp_offset + 4, view->sequence_number + static_cast<std::uint32_t>(from));
    if (view->ipv6) {
      write16(piece, 4, static_cast<std::uint16_t>(piece.size() - 40));
    } else {
      write16(piece, 2, static_cast<std::uint16_t>(piece.size()));
      write16(piece, 4, static_cast<std::uint16_t>(read16(bytes, 4) + i));
    }
    if (i + 1 < count) piece[flags_at] &= static_cast<std::uint8_t>(~(kTcpFin | kTcpPsh));
    if (i > 0) piece[flags_at] &= static_cast<std::uint8_t>(~0x80u);  // CWR
    calc_checksums(piece);
    pieces.push_back(std::move(piece));
  }
  return pieces;
}
}  // namespace platform::linux_backend
